// What the host saw during its runs: the selectors it sent, each advanceState
// with its requests, progress reports, suite acquisitions and calls, and the
// notes on plug-in calls it refused. Logging never throws: a note that cannot be kept
// for want of memory is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_types.h"

namespace zohost {

// What the plug-in asked for at one advanceState, and what it got back.
struct AdvanceEvent {
  VRect inRect, outRect, maskRect;
  int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
  OSErr result;
};

struct HostLog {
  std::vector<int16_t> selectors;
  std::vector<AdvanceEvent> advances;
  std::vector<std::pair<int32_t, int32_t>> progress;
  std::vector<std::string> suiteRequests;  // "name vN" of each acquire
  std::vector<std::string> suiteCalls;     // every suite call in order, as "ChannelPorts.New"
  std::vector<std::string> messages;       // why the host refused plug-in calls

  template <class T, class V>
  static void Add(std::vector<T>& list, V&& value) noexcept {
    try {
      list.push_back(std::forward<V>(value));
    } catch (...) {
    }
  }
  void Note(std::string message) noexcept { Add(messages, std::move(message)); }
  void Clear() {
    selectors.clear();
    advances.clear();
    progress.clear();
    suiteRequests.clear();
    suiteCalls.clear();
    messages.clear();
  }
};

}  // namespace zohost
