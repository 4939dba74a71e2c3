// Strict parsing of zo-host's options.
#include "host/command_line.h"

#include <set>

#include "host/files.h"

namespace zohost {

namespace {

// Takes an optional leading '-' followed only by decimal digits, so "", "-", "+5", " 5" and "5x"
// are refused, while leading zeros and "-0" are accepted.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // The magnitude is checked after every digit against 2^40. That is far above any 32-bit bound
    // yet low enough that the next v * 10 + 9 cannot overflow int64, so an overlong number is
    // refused rather than wrapped.
    if (v > (int64_t(1) << 40)) return false;
  }
  if (text[0] == '-') v = -v;
  // The bounds apply to the signed value. For --padding, "4096" passes and "4097" or "-1" fails.
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

// Arguments are read left to right. The first bad one throws UsageError, and nothing after it is
// examined.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine o;
  std::set<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    // Only a "--" option is split at its first '='. "-o=x" stays whole and ends as an unknown
    // option, and "--mode=" yields an empty inline value that ParseInt refuses.
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    // Without an inline value this consumes the next argument, whatever it looks like, so "--mask
    // --help" names a mask file "--help".
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    // The name checked is the one with "=value" stripped, so "--mode=1 --mode 2" is reported as
    // given twice.
    auto once = [&] {
      if (!seen.insert(arg).second) throw UsageError(arg + " is given twice");
    };
    auto flag = [&] {
      if (inlineValue) throw UsageError(arg + " takes no value");
      return true;
    };
    // -h, --help and --about skip once() and may repeat.
    if (arg == "-h" || arg == "--help") {
      o.help = flag();
    } else if (arg == "--about") {
      o.about = flag();
    } else if (arg == "-o") {
      once();
      o.outFile = value();
    } else if (arg == "--mask") {
      once();
      o.mask = value();
    } else if (arg == "--replay") {
      once();
      o.replay = value();
    } else if (arg == "--record") {
      once();
      o.record = value();
    } else if (arg == "--plugin") {
      once();
      o.plugin = value();
    } else if (arg == "--padding") {
      once();
      const std::string v = value();
      int64_t n;
      if (!ParseInt(v, 0, 4096, &n))
        throw UsageError("--padding takes a whole number of bytes from 0 to 4096, not \"" + Excerpt(v) + "\"");
      o.padding = int32_t(n);
    } else if (arg == "--mode" || arg == "--output" || arg == "--method" || arg == "--clusters") {
      once();
      const std::string v = value();
      int64_t n;
      if (!ParseInt(v, INT32_MIN, INT32_MAX, &n)) throw UsageError(arg + " takes a 32-bit integer, not \"" + Excerpt(v) + "\"");
      if (arg == "--clusters" && (n < 1 || n > kMaxClusters))
        throw UsageError("--clusters takes 1 to " + std::to_string(kMaxClusters) + " clusters, not " + std::to_string(n));
      o.params[arg] = int32_t(n);
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + Excerpt(arg) + " (see --help)");
    } else if (arg.empty()) {
      throw UsageError("an empty argument is not an image file name");
    } else {
      if (o.image)
        throw UsageError("more than one image given (\"" + ShownPath(*o.image) + "\" and \"" + ShownPath(arg) + "\")");
      o.image = arg;
    }
  }
  return o;
}

}  // namespace zohost
