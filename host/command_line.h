// zo-host's command line: options and their strict parsing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zohost {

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
// option may appear once, and one image at most. Throws UsageError with a
// one-line reason.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace zohost
