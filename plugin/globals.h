// The plug-in's two records in host memory: Globals, kept in the host handle
// that AllocateGlobals makes on the first call other than about, and
// ScriptParams, kept in the filter record's parameters handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clustering/cluster_image_colors.h"
#include "platform/host/plugin_utilities.h"

struct Globals {
  int16_t* result;             // the current call's result cell (stored by AllocateGlobals)
  FilterRecord* filterRecord;  // the current call's filter record (stored by AllocateGlobals)
  Rect proxyRect;              // template preview: the preview rectangle
  Boolean useMergedChannels;   // template preview: read the merged channels
  int16_t layerIndex;          // template preview: 0 document channels, n the n-th layer
  ReadImageDocumentDesc* documentInfo;
  float proxyScale;            // template preview scale
  PSChannelPortsSuite1* channelPortsSuite;  // "Photoshop ChannelPorts Suite for Plug-ins" version 3
  PSBufferSuite2* bufferSuite;              // "Photoshop Buffer Suite for Plug-ins" version 2
  Ptr proxyPixels;             // host buffers of the template preview
  Ptr proxyMask;
  Ptr proxySelection;
  Ptr proxyTextMask;
  // Bytes each preview buffer was made with, so a later call that needs more
  // makes it anew; read only while the buffer exists.
  uint32_t proxyPixelsBytes;
  uint32_t proxyMaskBytes;
  uint32_t proxySelectionBytes;
  uint32_t proxyTextMaskBytes;
};
typedef Globals* GPtr;

// AllocateGlobals writes the result cell and the record through the common header.
static_assert(offsetof(Globals, result) == offsetof(PIGlobalsHeader, result), "Globals header");
static_assert(offsetof(Globals, filterRecord) == offsetof(PIGlobalsHeader, paramBlock), "Globals header");

struct ScriptParams {
  int16_t textTop;      // template effect: top of the text stamp
  int16_t textLeft;     // template effect: left of the text stamp
  int32_t textScale;    // template effect: scale of the text stamp
  Boolean applyBlur;    // template effect: blur the stamped channel
  Boolean showDialog;   // 1 when the host asks for the dialog; nothing acts on it
  int32_t mode;         // "MODE": a colour space, kColourSpaceAsIs, kColourSpaceRgb or kColourSpaceLab
  int32_t outputMode;   // "OPMD": an output kind, kOutputBands, kOutputPaletteFile or kOutputBandsAndFile
  int32_t method;       // "MTHD": stored and replayed, no effect
  int32_t numClusters;  // "NUMC": number of clusters
};

// Defaults of a new parameter record.
constexpr int32_t kDefaultMode = kColourSpaceRgb;
constexpr int32_t kDefaultOutputMode = kOutputBandsAndFile;
constexpr int32_t kDefaultMethod = 1;
constexpr int32_t kDefaultNumClusters = 5;

// Scripting keys of the four parameters.
constexpr DescriptorKeyID keyMode = FourCC("MODE");
constexpr DescriptorKeyID keyOutputMode = FourCC("OPMD");
constexpr DescriptorKeyID keyMethod = FourCC("MTHD");
constexpr DescriptorKeyID keyNumClusters = FourCC("NUMC");
