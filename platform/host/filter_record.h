// The records the host passes to a filter plug-in: FilterRecord for every
// selector but about, AboutRecord for about; the handle procedures, the
// big-document record and the entry point's signature.
//
// How a run goes: the host calls PluginMain with parameters, prepare, start,
// then continue for as long as the plug-in leaves a non-empty inRect, outRect
// or maskRect, then finish. Inside start (or continue) the plug-in asks for
// pixels by setting the rectangles and plane ranges and calling advanceState:
// the host then fills inData (planes inLoPlane..inHiPlane interleaved, of
// inRect), outData (outLoPlane..outHiPlane of outRect, holding the document's
// current samples), and maskData (the selection over maskRect, 8-bit, only
// when haveMask is 1). What the plug-in leaves in outData is written back into
// the document at the next advanceState and after each selector call.
// Rows are inRowBytes / outRowBytes / maskRowBytes apart and may be padded.
//
// Samples: depth 8 uint8 0..255, depth 16 uint16 0..32768, depth 32 float 0..1.
#pragma once

#include "platform/host/host_descriptors.h"
#include "platform/host/host_suites.h"
#include "platform/host/host_types.h"

// Handle procedures. A handle's data pointer (*handle) is valid while it is locked.
typedef Handle (*NewPIHandleProc)(int32_t size);              // null on failure
typedef void (*DisposePIHandleProc)(Handle h);
typedef int32_t (*GetPIHandleSizeProc)(Handle h);             // 0 for an unknown handle
typedef OSErr (*SetPIHandleSizeProc)(Handle h, int32_t newSize);  // keeps the leading bytes
typedef Ptr (*LockPIHandleProc)(Handle h, Boolean moveHigh);  // the data, null on failure
typedef void (*UnlockPIHandleProc)(Handle h);

struct HandleProcs {
  int16_t handleProcsVersion;
  int16_t numHandleProcs;
  NewPIHandleProc newProc;
  DisposePIHandleProc disposeProc;
  GetPIHandleSizeProc getSizeProc;
  SetPIHandleSizeProc setSizeProc;
  LockPIHandleProc lockProc;
  UnlockPIHandleProc unlockProc;
};
constexpr int16_t kCurrentHandleProcsVersion = 1;
constexpr int16_t kCurrentHandleProcsCount = 6;

// 32-bit coordinates for documents larger than 32767 pixels a side. The host
// reads the *32 rectangles instead of the 16-bit ones only while the plug-in
// has set pluginUsing32BitCoordinates.
struct BigDocumentStruct {
  int32_t pluginUsing32BitCoordinates;
  VPoint imageSize32;
  VRect filterRect32;
  VRect inRect32;
  VRect outRect32;
  VRect maskRect32;
};

typedef Boolean (*TestAbortProc)(void);                        // true when the user cancelled
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef OSErr (*AdvanceStateProc)(void);

struct FilterRecord {
  int32_t serialNumber;
  TestAbortProc abortProc;
  ProgressProc progressProc;
  Handle parameters;           // the plug-in's parameter record; null until the plug-in makes one

  Point16 imageSize;           // v = height, h = width of the document
  int16_t planes;              // planes per pixel (3 RGB, 4 RGB with transparency, 1 grey)
  Rect filterRect;             // the area to filter: the selection's bounds, or the whole image

  Rect inRect;                 // requested input area (set by the plug-in)
  int16_t inLoPlane;           // first and last input plane requested
  int16_t inHiPlane;
  Rect outRect;                // requested output area
  int16_t outLoPlane;
  int16_t outHiPlane;

  void* inData;                // served input: inRect, planes inLoPlane..inHiPlane interleaved
  int32_t inRowBytes;
  void* outData;               // served output buffer, pre-filled with the current samples
  int32_t outRowBytes;

  Boolean haveMask;            // 1 when the document has a selection and maskData serves it
  Rect maskRect;               // requested mask area
  void* maskData;              // the selection over maskRect, one byte per pixel
  int32_t maskRowBytes;

  AdvanceStateProc advanceState;  // serves the requested areas now
  HandleProcs* handleProcs;
  int32_t depth;               // bits per sample: 8, 16 or 32
  PIDescriptorParameters* descriptorParameters;  // null when the host has no scripting
  ReadImageDocumentDesc* documentInfo;
  SPBasicSuite* sSPBasic;
  BigDocumentStruct* bigDocumentData;
};

struct AboutRecord {
  void* platformData;
  SPBasicSuite* sSPBasic;
  void* plugInRef;
};

// The plug-in module's entry point, exported with C linkage as "PluginMain".
// pluginParamBlock is the FilterRecord (the AboutRecord for filterSelectorAbout);
// data is the plug-in's cell, kept by the host between calls; result is read back.
typedef void (*PluginMainProc)(const int16_t selector, void* pluginParamBlock, intptr_t* data, int16_t* result);
#define kPluginMainSymbol "PluginMain"
