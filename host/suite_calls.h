// The gate every suite call passes first: it logs the call by name and
// decides, from the options' failingCalls, whether this call fails. Counts
// start again with each run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/host_log.h"
#include "host/host_options.h"

namespace zohost {

// Every suite call's name, as failingCalls and the call log spell it.
const std::vector<std::string>& SuiteCallNames();

class SuiteCalls {
 public:
  SuiteCalls(const HostOptions& options, HostLog& log) : options_(options), log_(log) {}
  SuiteCalls(const SuiteCalls&) = delete;
  SuiteCalls& operator=(const SuiteCalls&) = delete;

  // Empty, or why the options' failingCalls cannot be used (an unknown name,
  // a negative count).
  std::string CheckOptions() const;
  void BeginRun() { counts_.clear(); }
  // Logs and counts one call; true when the options make it fail.
  bool Fails(const char* name);

 private:
  const HostOptions& options_;
  HostLog& log_;
  std::map<std::string, int> counts_;
};

}  // namespace zohost
