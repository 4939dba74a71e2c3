// A stand-in plug-in for the host's own tests: PluginMain-shaped entry whose
// behaviour each test sets. It stores gFilterRecord and sSPBasic as a real
// plug-in's entry does, so the utility layer can be used from inside it.
#pragma once

#include <cstring>
#include <functional>
#include <utility>

#include "platform/host/plugin_utilities.h"

namespace fake {

using Behaviour = std::function<void(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result)>;

inline Behaviour& Current() {
  static Behaviour behaviour;
  return behaviour;
}

inline void Entry(const int16_t selector, void* block, intptr_t* data, int16_t* result) {
  gFilterRecord = static_cast<FilterRecord*>(block);
  sSPBasic = selector == filterSelectorAbout ? static_cast<AboutRecord*>(block)->sSPBasic
                                             : static_cast<FilterRecord*>(block)->sSPBasic;
  if (Current()) {
    Current()(selector, selector == filterSelectorAbout ? nullptr : static_cast<FilterRecord*>(block), data, result);
  }
}

// The host's channel-port and buffer suites, acquired as a plug-in does.
struct Suites {
  const PSChannelPortsSuite1* ports = nullptr;
  const PSBufferSuite2* buffers = nullptr;
  explicit Suites(const FilterRecord* record) {
    record->sSPBasic->AcquireSuite(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3,
                                   reinterpret_cast<const void**>(&ports));
    record->sSPBasic->AcquireSuite(kPSBufferSuite, kPSBufferSuiteVersion2, reinterpret_cast<const void**>(&buffers));
  }
};

// Pixel memory of one sample per column, rows `width` samples long.
inline PixelMemoryDesc Memory(void* data, int32_t width, int32_t depth) {
  return PixelMemoryDesc{data, width * depth, depth, 0, depth};
}

// Stores a number in a sample's bytes as it stands (truncated at 8 and 16 bits).
inline void WriteSample(uint8_t* p, int32_t depth, double value) {
  if (depth == 8) {
    *p = uint8_t(value);
  } else if (depth == 16) {
    const uint16_t v = uint16_t(value);
    std::memcpy(p, &v, 2);
  } else {
    const float v = float(value);
    std::memcpy(p, &v, 4);
  }
}

// Sets the behaviour for one test and clears it afterwards.
struct Plugin {
  explicit Plugin(Behaviour b) { Current() = std::move(b); }
  ~Plugin() {
    Current() = nullptr;
    gFilterRecord = nullptr;
    sSPBasic = nullptr;
  }
};

}  // namespace fake
