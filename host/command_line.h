// zo-host's command line: options and their strict parsing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zohost {

// The most clusters the filter takes ("NUMC", --clusters); more are refused
// here and by the plug-in.
constexpr int32_t kMaxClusters = 256;

struct CommandLine {
  std::optional<std::string> image;  // none: the sample image
  std::optional<std::string> outFile, mask, replay, record, plugin;
  // "--mode", "--output", "--method", "--clusters" -> value
  std::map<std::string, int32_t> params;
  int32_t padding = 0;
  bool about = false;
  bool help = false;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options take their value as the next argument or after '='
// ("--clusters 4", "--clusters=4"); "-o" only as the next argument. Each
// option may appear once, and one image at most; --clusters takes 1 to
// kMaxClusters. Throws UsageError with a one-line reason.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace zohost
