// File helpers shared by the tests: a fresh folder of the test's own (removed
// with everything in it afterwards, so tests in parallel processes never share
// a file), whole files read and written as bytes, and a child process that
// runs a step under a file-size limit, as a full disk would stop it, or
// under a time limit.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace zo_test {

class TempFolder {
 public:
  // A new folder /tmp/<prefix>_XXXXXX; ok() is false when it could not be made.
  explicit TempFolder(const std::string& prefix = "zo_test") {
    std::string name = "/tmp/" + prefix + "_XXXXXX";
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Names in the folder (hidden ones included), sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The most memory the process has held so far, in bytes.
inline long PeakMemoryBytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

// Runs `step` in a child process, whose files may not grow past `limitBytes`
// when that is not negative (writes beyond fail with EFBIG); returns the
// step's result, or -1 when the child did not finish normally.
inline int InChild(const std::function<int()>& step, long limitBytes = -1) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (limitBytes >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = rlim_t(limitBytes);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    _exit(step());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs `step` in a child process that is ended (SIGALRM) when it takes more
// than `seconds`; returns the step's result, or -1 when the child did not
// finish normally (a signal, a hang).
inline int InChildWithin(unsigned seconds, const std::function<int()>& step) {
  return InChild([&] {
    alarm(seconds);
    return step();
  });
}

}  // namespace zo_test
