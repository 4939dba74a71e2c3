// A stand-in plug-in for the host's own tests: PluginMain-shaped entry whose
// behaviour each test sets. It stores gFilterRecord and sSPBasic as a real
// plug-in's entry does, so the utility layer can be used from inside it.
#pragma once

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
