// The gate of the suite calls.
#include "host/suite_calls.h"

#include <algorithm>

namespace zohost {

// Names checked by CheckOptions; the vector is built once, on the first call, and shared
// afterwards.
const std::vector<std::string>& SuiteCallNames() {
  static const std::vector<std::string> names = {
      "Basic.AcquireSuite",
      "Basic.ReleaseSuite",
      "Basic.IsEqual",
      "Basic.AllocateBlock",
      "Basic.FreeBlock",
      "ChannelPorts.CanRead",
      "ChannelPorts.CanWrite",
      "ChannelPorts.ReadPixelsFromLevel",
      "ChannelPorts.WritePixelsToBaseLevel",
      "ChannelPorts.ReadScaledPixels",
      "ChannelPorts.New",
      "ChannelPorts.Dispose",
      "ChannelPorts.SupportsOperation",
      "ChannelPorts.ApplyOperation",
      "Buffer.New",
      "Buffer.Dispose",
      "Buffer.GetSize",
      "Buffer.GetSpace",
  };
  return names;
}

std::string SuiteCalls::CheckOptions() const {
  const std::vector<std::string>& names = SuiteCallNames();
  for (const auto& f : options_.failingCalls) {
    // The first entry that is bad ends the check, so only one reason is returned even when several
    // entries are bad.
    if (std::find(names.begin(), names.end(), f.first) == names.end())
      return "failing call \"" + f.first + "\" is not a suite call this host has";
    if (f.second < 0)
      return "failing call \"" + f.first + "\" must name call 0 (every one) or a positive count (given " +
             std::to_string(f.second) + ")";
  }
  return std::string();
}

bool SuiteCalls::Fails(const char* name) {
  try {
    const std::string key(name);
    // The call is logged before deciding whether it fails, so calls made to fail appear in the log
    // too.
    log_.suiteCalls.push_back(key);
    // Counts start at 1 for each name in a run: a failingCalls count of 2 fails only the second
    // call of that name, while 0 fails every one.
    const int n = ++counts_[key];
    auto it = options_.failingCalls.find(key);
    return it != options_.failingCalls.end() && (it->second == 0 || it->second == n);
  } catch (...) {
    return false;  // out of memory for the log: the call goes ahead
  }
}

}  // namespace zohost
