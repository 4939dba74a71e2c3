// PS_Database: one exchange of a host plane, the host side of the plug-in's
// conversions between host sample buffers and ZoImage planes.
#pragma once

#include <cstdint>

// Values of PS_Database::depthKind.
constexpr int32_t kDepthKind8Bit = 0;   // 8-bit samples, 255 for 1.0
constexpr int32_t kDepthKind16Bit = 1;  // 16-bit samples, 32768 for 1.0
constexpr int32_t kDepthKindFloat = 2;  // 32-bit float samples

struct PS_Database {
  void* inData;         // the host's input samples of the current plane
  void* outData;        // the host's output samples of the current plane
  int32_t channels;     // samples per host pixel
  int32_t inRowBytes;   // bytes from one input row to the next
  int32_t outRowBytes;  // bytes from one output row to the next
  int32_t width;        // image width in pixels
  int32_t height;       // image height in pixels
  int32_t depthKind;    // kDepthKind8Bit, kDepthKind16Bit or kDepthKindFloat
};
