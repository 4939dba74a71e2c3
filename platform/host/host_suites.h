// Host suites: the basic suite through which a plug-in acquires the others,
// the channel-port suite (read and write pixels of the document's channels,
// make scratch ports, run host operations on them), the buffer suite (host
// memory blocks) and the document description whose channel lists name the
// ports.
//
// Suite calls return SPErr, 0 for success. Suites are tables of calls that
// stay valid for the whole session once acquired.
#pragma once

#include "platform/host/host_types.h"

// ---------------------------------------------------------------------------
// Basic suite

typedef int32_t SPBoolean;

struct SPBasicSuite {
  // Looks the suite up by name and version; on success *suite points at its table.
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
  SPBoolean (*IsEqual)(const char* token1, const char* token2);
  SPErr (*AllocateBlock)(size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
};

// ---------------------------------------------------------------------------
// Channel ports

struct PIChannelPortDesc;
typedef PIChannelPortDesc* PIChannelPort;  // opaque; null means "no port"

// A caller's pixel memory: sample (x, y) of the described rectangle starts at
// bit y * rowBits + x * colBits + bitOffset from data.
struct PixelMemoryDesc {
  void* data;
  int32_t rowBits;
  int32_t colBits;
  int32_t bitOffset;
  int32_t depth;  // 8, 16 or 32 bits per sample
};

// Scaled reads map sourceRect of the port onto destinationRect of the caller's memory.
struct PSScaling {
  VRect sourceRect;
  VRect destinationRect;
};

// Name of the host's Gaussian blur as a channel-port operation; its parameter
// record is two int32: the radius in 16.16 fixed point and -1.
#define kPSGaussianBlurFilterOperation "Photoshop Gaussian Blur Filter"

#define kPSChannelPortsSuite "Photoshop ChannelPorts Suite for Plug-ins"
constexpr int32_t kPSChannelPortsSuiteVersion3 = 3;

struct PSChannelPortsSuite1 {
  SPErr (*CanRead)(PIChannelPort port, Boolean* canRead);
  // *canWrite is preset by the caller (true) and cleared when the port is read-only.
  SPErr (*CanWrite)(PIChannelPort port, Boolean* canWrite);
  // Reads the part of *readRect that lies in the port; *readRect becomes that part.
  // destination addresses the original *readRect's top-left sample.
  SPErr (*ReadPixelsFromLevel)(PIChannelPort port, int32_t level, VRect* readRect,
                               const PixelMemoryDesc* destination);
  // Writes the part of *writeRect that lies in the port; *writeRect becomes that part.
  SPErr (*WritePixelsToBaseLevel)(PIChannelPort port, VRect* writeRect, const PixelMemoryDesc* source);
  // Reads scaling->sourceRect of the port resampled to scaling->destinationRect,
  // the samples of *readRect (destination coordinates) landing in destination.
  SPErr (*ReadScaledPixels)(PIChannelPort port, VRect* readRect, const PSScaling* scaling,
                            const PixelMemoryDesc* destination);
  // Makes a scratch port covering rect at the given depth, samples 0.
  SPErr (*New)(PIChannelPort* port, const VRect* rect, int16_t depth, Boolean globalScope);
  // Disposes a scratch port and sets *port to null.
  SPErr (*Dispose)(PIChannelPort* port);
  SPErr (*SupportsOperation)(const char* operation, Boolean* supported);
  SPErr (*ApplyOperation)(const char* operation, PIChannelPort source, PIChannelPort destination,
                          PIChannelPort mask, void* parameters, const VRect* rect);
};

// ---------------------------------------------------------------------------
// Buffers

#define kPSBufferSuite "Photoshop Buffer Suite for Plug-ins"
constexpr int32_t kPSBufferSuiteVersion2 = 2;

struct PSBufferSuite2 {
  // A block of *requestedSize bytes when that much is available, else of at
  // least minimumSize (and *requestedSize is set to the size given); null when
  // not even minimumSize is available. requestedSize may be null.
  Ptr (*New)(uint32_t* requestedSize, uint32_t minimumSize);
  // Releases the block and sets *buffer to null; null and unknown blocks are ignored.
  void (*Dispose)(Ptr* buffer);
  uint32_t (*GetSize)(Ptr buffer);
  uint32_t (*GetSpace)(void);
};

// ---------------------------------------------------------------------------
// Document description

struct ReadChannelDesc {
  int32_t minVersion;
  int32_t maxVersion;
  ReadChannelDesc* next;   // next channel of the list, null at the end
  PIChannelPort port;      // read port; null when the channel cannot be read
  VRect bounds;            // the channel's extent in document coordinates
  int32_t depth;           // 8, 16 or 32
  PIChannelPort writePort; // write port; null when the channel cannot be written
  int32_t channelType;     // one of the ctXxx kinds below
  const char* name;        // for display; may be null
};

enum : int32_t {
  ctUnspecified = 0,
  ctRed = 1,
  ctGreen = 2,
  ctBlue = 3,
  ctBlack = 4,          // grey
  ctTransparency = 5,
  ctSelectionMask = 6,
};

struct ReadLayerDesc {
  int32_t minVersion;
  int32_t maxVersion;
  ReadLayerDesc* next;                     // next layer, null at the end
  ReadChannelDesc* compositeChannelsList;  // the layer's colour channels
  ReadChannelDesc* layerMask;              // the layer's transparency / mask channel, may be null
  const char* name;
};

struct ReadImageDocumentDesc {
  int32_t minVersion;
  int32_t maxVersion;
  int32_t imageMode;      // plugInModeGrayScale or plugInModeRGBColor
  int32_t depth;          // 8, 16 or 32
  VRect bounds;           // the whole document
  ReadChannelDesc* targetCompositeChannels;  // channels the filter targets
  ReadChannelDesc* targetTransparency;
  ReadChannelDesc* mergedCompositeChannels;  // the merged (flattened) channels
  ReadChannelDesc* mergedTransparency;
  ReadChannelDesc* alphaChannels;            // secondary list: extra (alpha) channels
  ReadChannelDesc* selection;                // the selection, null when there is none
  ReadLayerDesc* layersDescriptor;           // layer list, null for a flat document
};

enum : int32_t {
  plugInModeGrayScale = 1,
  plugInModeRGBColor = 3,
};
