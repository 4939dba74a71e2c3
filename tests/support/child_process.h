// Child processes with a time limit, for cases that may hang or end the
// process (exit order, signals, unloading code): the case fails its own test,
// never the suite. A step runs in a forked child; a whole program runs as this
// test program started afresh with a variable in its environment, which a
// static initializer of the test looks for (see RunCaseNamedInEnvironment).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zo_test {

constexpr std::chrono::seconds kChildTimeLimit{20};

// Waits for child pid: its exit status, 128 + the signal that ended it, or -1
// when it had not ended within `limit` (it is killed then).
inline int AwaitChild(pid_t pid, std::chrono::seconds limit = kChildTimeLimit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs step in a forked child, which ends with _exit(step()); see AwaitChild.
inline int RunInChild(const std::function<int()>& step, std::chrono::seconds limit = kChildTimeLimit) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(step());
  if (pid < 0) return -2;
  return AwaitChild(pid, limit);
}

// Runs the program at `path` with `args`, its environment this process's
// with `extraEnv` ("NAME=value" entries) added, and its standard output sent
// to the file `outputPath` when one is named; see AwaitChild.
inline int RunProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv = {}, const std::string& outputPath = {},
                      std::chrono::seconds limit = kChildTimeLimit) {
  std::vector<std::string> vars = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outputPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::fflush(nullptr);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -2;
  return AwaitChild(pid, limit);
}

// Runs this test program afresh with variable=value added to its environment;
// see AwaitChild.
inline int RunSelfWith(const char* variable, const std::string& value,
                       std::chrono::seconds limit = kChildTimeLimit) {
  return RunProgram("/proc/self/exe", {}, {std::string(variable) + "=" + value}, {}, limit);
}

// For a static initializer of a test file: when the program was started by
// RunSelfWith(variable, name), runs the case of that name (which ends the
// process itself); returns 0 otherwise.
template <class Cases>
int RunCaseNamedInEnvironment(const char* variable, const Cases& cases) {
  const char* wanted = std::getenv(variable);
  if (wanted == nullptr) return 0;
  for (const auto& c : cases)
    if (std::string(c.name) == wanted) c.run();
  std::_Exit(126);  // no case of that name, or it returned
}

}  // namespace zo_test
