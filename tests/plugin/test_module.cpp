// The loadable module as an editor sees it: it loads, exports PluginMain with
// C linkage and the library's functions, and filters a document when driven
// through its own entry point.
#include <dirent.h>
#include <dlfcn.h>
#include <omp.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "host/plugin_module.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sanitizers.h"

namespace plugintest {
namespace {

// The module is built beside the tests: <build>/plugin/libzo_cluster_colors.so.
std::string ModulePath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string dir(self, size_t(n));
  dir = dir.substr(0, dir.rfind('/'));         // <build>/tests
  dir = dir.substr(0, dir.rfind('/'));         // <build>
  return dir + "/plugin/libzo_cluster_colors.so";
}

TEST(ModuleTest, ExportsPluginMainAndTheLibraryAndFilters) {
  const std::string path = ModulePath();
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "module not built: " << path;
  zohost::PluginModule module(path);
  ASSERT_NE(module.entry(), nullptr);

  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  for (const char* symbol : {"PluginMain", "ippiCopy_32f_C1R", "_Z16ConvertToUint8ZoPhPKfiiiif",
                             "_Z18ClusterImageColorsR11PS_DatabaseR24ClusterImageColorsParamsR7ZoImageS4_"})
    EXPECT_NE(dlsym(handle, symbol), nullptr) << symbol;
  dlclose(handle);

  // Bands only: the module's palette folder is its own, so no file is asked for.
  const std::vector<Colour> colours = {{255, 0, 0}, {0, 0, 255}};
  zohost::Host host(module.entry());
  host.SetDocument(PatternDocument(9, 3, 3, 8, colours));
  zohost::Descriptor d;
  d.Set(FourCC("NUMC"), 2);
  d.Set(FourCC("OPMD"), kOutputBands);
  host.SetDescriptor(d);
  ASSERT_TRUE(host.Run().ok());
  std::set<Colour> seen;
  for (int x = 0; x < 9; ++x) seen.insert(SampleColour(host.document(), x, 1, 3));
  EXPECT_EQ(seen, std::set<Colour>(colours.begin(), colours.end()));
  ASSERT_TRUE(host.recordedDescriptor().has_value());
  EXPECT_EQ(host.recordedDescriptor()->Get(FourCC("NUMC")), 2);
}

// Threads of this process now.
int ThreadsNow() {
  int threads = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++threads;
    closedir(dir);
  }
  return threads;
}

// A filter run through the module, large enough to be shared among 8 threads;
// whether it succeeded.
bool RunTheFilter(const zohost::PluginModule& module) {
  omp_set_num_threads(8);
  zohost::Host host(module.entry());
  host.SetDocument(PatternDocument(400, 300, 3, 8, {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}}));
  zohost::Descriptor d;
  d.Set(FourCC("NUMC"), 3);
  d.Set(FourCC("OPMD"), kOutputBands);
  host.SetDescriptor(d);
  return host.Run().ok();
}

// The module leaves the process when its host closes it, and takes its
// helper threads with it: twenty load, run and close cycles leave no more
// threads than one, and no helper is left to run code that is no longer
// mapped (it would fault within the pause at the end).
TEST(ModuleTest, ClosingTheModuleJoinsItsThreadsAndUnloadsIt) {
  const std::string path = ModulePath();
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "module not built: " << path;
  const int status = zo_test::RunInChild([&] {
    const int before = ThreadsNow();
    int afterFirst = 0;
    for (int cycle = 1; cycle <= 20; ++cycle) {
      int whileLoaded = 0;
      {
        const zohost::PluginModule module(path);
        if (!RunTheFilter(module)) return 1;
        whileLoaded = ThreadsNow();
      }
      if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) return 2;
      const int threads = ThreadsNow();
      if (cycle == 1) {
        if (whileLoaded <= before) return 4;
        afterFirst = threads;
      } else if (threads > afterFirst) {
        return 3;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
  }, std::chrono::seconds(60));  // twenty runs under a sanitizer take a while
  EXPECT_EQ(status, 0) << "1: a run failed; 2: the module stayed loaded; 3: threads grew; 4: the run had no helpers; "
                          "-1: hung; 128 + n: ended by signal n";
}

// Helpers that end themselves after half a second without work leave the
// module's code before it can go: closes made around the moment they end
// (and after) unmap a module whose helpers were ending or had ended, and the
// process goes on without running code that is no longer mapped.
TEST(ModuleTest, ClosingTheModuleAsItsIdleHelpersEndLeavesNoneInItsCode) {
  const std::string path = ModulePath();
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "module not built: " << path;
  const int status = zo_test::RunInChild([&] {
    for (int wait : {470, 490, 500, 505, 510, 520, 540, 700}) {
      {
        const zohost::PluginModule module(path);
        if (!RunTheFilter(module)) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      }
      if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
  }, std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << "1: a run failed; 2: the module stayed loaded; -1: hung; 128 + n: ended by signal n";
}

// One thread of a host forks without pause (each child ends at once) while
// another loads the module, runs the filter and closes it, 40 times: neither
// hangs nor crashes, whatever instance of the module is loaded, running or
// being closed at the moment of a fork.
TEST(ModuleTest, AForkWhileTheHostReloadsTheModuleNeitherHangsNorCrashes) {
  const std::string path = ModulePath();
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "module not built: " << path;
  const int status = zo_test::RunInChild([&] {
    std::atomic<bool> stop{false};
    std::atomic<int> forks{0};
    std::thread forker([&] {
      while (!stop.load()) {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        if (pid > 0) waitpid(pid, nullptr, 0);
        ++forks;
      }
    });
    int failed = 0;
    for (int cycle = 0; cycle < 40; ++cycle) {
      const zohost::PluginModule module(path);
      if (!RunTheFilter(module)) ++failed;
    }
    stop = true;
    forker.join();
    return failed > 0 ? 1 : forks.load() == 0 ? 2 : 0;
  }, std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << "1: a run failed; 2: no fork was made; -1: hung; 128 + n: ended by signal n";
}

// Load, run and close cycles of the module in a host without an OpenMP run
// time of its own (tests/programs/module_cycles.cpp), 10 to warm up and 60
// measured: the measured ones grow the resident memory by less than 4 MB and
// the heap in use by less than 20 bytes a cycle. The heap is measured with
// one malloc arena and no per-thread caches, whose fill would otherwise
// stand for heap in use; the resident memory with the allocator as a host
// has it. (Under AddressSanitizer, whose quarantine holds freed blocks, only
// the heap is measured.)
TEST(ModuleTest, LoadRunAndCloseCyclesDoNotGrowTheMemory) {
  const std::string path = ModulePath();
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "module not built: " << path;
  const std::string output = ::testing::TempDir() + "zo_module_cycles.txt";
  struct Case {
    const char* what;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"resident memory", {}},
      {"heap in use", {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1"}},
  };
  for (const Case& c : cases) {
    const bool resident = std::string(c.what) == "resident memory";
    if (resident && zo_test::kUnderAddressSanitizer) continue;  // the quarantine holds what was freed
    const int status = zo_test::RunProgram(ZO_MODULE_CYCLES_PROGRAM, {path, "10", "60"}, c.env, output,
                                           std::chrono::seconds(120));
    ASSERT_EQ(status, 0) << c.what << " (1: a run failed; -1: hung; 128 + n: ended by signal n)";
    long residentKB = 0;
    long long heapBytes = 0;
    std::ifstream(output) >> residentKB >> heapBytes;
    if (resident) {
      EXPECT_LT(residentKB, 4096) << "kB over 60 cycles";
    } else {
      // AddressSanitizer's interceptor of __cxa_atexit registers a
      // process-lifetime exit handler of its own for each one the module
      // registers, some 70 bytes a cycle that are the sanitizer's.
      const long long perCycle = zo_test::kUnderAddressSanitizer ? 100 : 20;
      EXPECT_LT(heapBytes, 60 * perCycle) << "bytes over 60 cycles";
    }
  }
  std::remove(output.c_str());
}

// A host that closes the module from an exit handler of its own, right after
// a run: the module's helpers are neither stopped nor joined once the process
// exits, so the module stays mapped for them, and the process ends normally.
// Run as a program of its own, so that the handler is the host's first.
constexpr char kExitCaseVariable[] = "ZO_TEST_MODULE_EXIT_CASE";

struct ExitCase {
  const char* name;
  void (*run)();
};
const ExitCase kExitCases[] = {
    {"closed by the host's exit handler",
     [] {
       static std::unique_ptr<zohost::PluginModule> module;
       std::atexit([] {
         module.reset();
         if (dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr) std::_Exit(2);
       });
       module = std::make_unique<zohost::PluginModule>(ModulePath());
       std::exit(RunTheFilter(*module) ? 0 : 1);
     }},
    {"closed before exit",
     [] {
       bool ran = false;
       {
         const zohost::PluginModule module(ModulePath());
         ran = RunTheFilter(module);
       }
       if (dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) std::_Exit(3);
       std::exit(ran ? 0 : 1);
     }},
};
const int kExitCaseRun = zo_test::RunCaseNamedInEnvironment(kExitCaseVariable, kExitCases);

// Closed before exit: the process ends normally, whatever binds atexit in
// the module's build (a sanitizer's interceptor among them), with nothing of
// the closed module left to run at exit.
TEST(ModuleTest, ClosingTheModuleBeforeOrDuringExitEndsTheProcessNormally) {
  if (access(ModulePath().c_str(), R_OK) != 0) GTEST_SKIP() << "module not built";
  for (const ExitCase& c : kExitCases)
    EXPECT_EQ(zo_test::RunSelfWith(kExitCaseVariable, c.name), 0)
        << c.name << " (1: the run failed; 2: the module was unmapped; 3: the module stayed loaded; -1: hung; "
        << "128 + n: ended by signal n)";
}

}  // namespace
}  // namespace plugintest
