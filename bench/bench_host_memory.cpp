// zo-host at the largest documents it takes, 32767 x 5461 pixels: peak
// memory and wall time of one whole command (read, filter, write), run as a
// child process so its peak is its own (wait4's ru_maxrss).
//
//   RGB8              8-bit RGB, colour space as it is
//   RGBA16Lab         16-bit RGBA, run in CIE L*a*b* (--mode 2)
//   RGBA16LabMask     the same with a full selection (--mask, every pixel selected)
//
// The floor is what cannot be shared: the host's document (the decoded
// samples at the file's depth) plus the filter's working copy (3 planes of
// 32-bit floats, rows padded to 64 bytes) plus, with a selection, the
// selected points the clustering packs (4 floats each). Reported: peak_GB,
// floor_GB and peak_over_floor (the goal is at most 1.25), and beside the
// whole run's time the host's own part, host_read_s and host_write_s
// (reading the file into a document and writing it back, as zo-host does,
// timed in this process).
//
// The documents are made by the benchmark (smooth gradients with noise, as
// the other whole-filter benchmarks use) in a folder of its own, once per
// program run, and written as TIFF (LZW) so that making and writing them
// does not dwarf the filter; the output goes to TIFF too. Each case takes a
// minute or so and up to several GB: run one at a time
// (--benchmark_filter=RGB8$ and so on).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/image_io.h"

extern char** environ;

namespace {

constexpr int32_t kWidth = 32767;
constexpr int32_t kHeight = 5461;

// A folder of the benchmark's own, removed with its files at exit.
class Folder {
 public:
  static Folder& Get() {
    static Folder folder;
    return folder;
  }
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

 private:
  Folder() {
    char name[] = "/tmp/zo_bench_host_XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~Folder() {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(path_.c_str());
  }
  std::string path_;
  std::vector<std::string> files_;
};

// Writes a kWidth x kHeight image of gradients with noise (or, as a mask, all
// selected) and returns its path; made once per name.
std::string Document(const std::string& name, int32_t channels, int32_t bits, bool allSelected = false) {
  const std::string path = Folder::Get().File(name);
  if (access(path.c_str(), R_OK) == 0) return path;
  zohost::ImageFile im;
  im.width = kWidth;
  im.height = kHeight;
  im.channels = channels;
  im.bits = bits;
  im.samples.resize(im.SampleCount() * size_t(bits / 8));
  uint32_t state = 2406;
  const int top = bits == 8 ? 255 : 65535;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        const int base = c == 0 ? int(int64_t(x) * top / kWidth)
                         : c == 1 ? int(int64_t(y) * top / kHeight)
                         : c == 2 ? int(int64_t(x + y) * top / (kWidth + kHeight))
                                  : top - int(int64_t(y) * top / (2 * kHeight));
        int v = base + int(state >> 28) * (top / 255) - 8 * (top / 255);
        v = v < 0 ? 0 : v > top ? top : v;
        if (allSelected) v = top;
        const size_t i = (size_t(y) * kWidth + size_t(x)) * size_t(channels) + size_t(c);
        if (bits == 8) {
          im.samples[i] = uint8_t(v);
        } else {
          const uint16_t s = uint16_t(v);
          std::memcpy(&im.samples[2 * i], &s, 2);
        }
      }
    }
  }
  zohost::WriteImage(path, im);
  return path;
}

struct RunResult {
  bool ok = false;
  double seconds = 0;
  double peakBytes = 0;
};

// Runs zo-host (the one built with the benchmark, or the program named by
// the environment's ZO_HOST, to set another build beside it) with these
// arguments, its standard output and error thrown away.
RunResult RunHost(const std::vector<std::string>& args) {
  const char* other = std::getenv("ZO_HOST");
  std::vector<std::string> all{other != nullptr && other[0] != 0 ? other : ZO_HOST_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  RunResult r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakBytes = double(usage.ru_maxrss) * 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// The floor: the document at the file's depth, the filter's float working
// copy, and with a selection the packed selected points.
double FloorBytes(int32_t channels, int32_t bits, bool selection) {
  const double pixels = double(kWidth) * kHeight;
  const double rowBytes = double((int64_t(kWidth) * 4 + 63) / 64 * 64);
  double floor = pixels * channels * (bits / 8) + 3.0 * kHeight * rowBytes;
  if (selection) floor += pixels * 4 * sizeof(float);
  return floor;
}

void BM_HostAtLargestDocument(benchmark::State& state, int32_t channels, int32_t bits, int mode, bool selection) {
  const std::string tag = std::to_string(channels) + "x" + std::to_string(bits);
  const std::string input = Document("in" + tag + ".tif", channels, bits);
  const std::string output = Folder::Get().File("out" + tag + ".tif");
  std::vector<std::string> args{"--mode", std::to_string(mode), "-o", output};
  if (selection) {
    args.push_back("--mask");
    args.push_back(Document("mask.tif", 1, 8, true));
  }
  args.push_back(input);
  RunResult r;
  for (auto _ : state) {
    r = RunHost(args);
    if (!r.ok) {
      state.SkipWithError("zo-host failed");
      return;
    }
    state.SetIterationTime(r.seconds);
  }
  // The host's own part of that time: reading the file into the document and
  // writing the document back, as zo-host does, in this process.
  const auto start = std::chrono::steady_clock::now();
  {
    zohost::DocumentFile read = zohost::ReadDocument(input);
    const auto written = std::chrono::steady_clock::now();
    state.counters["host_read_s"] = std::chrono::duration<double>(written - start).count();
    zohost::ReplacementFile out(output);
    zohost::WriteDocumentFile(out, read.document, read.source);
    out.Commit();
    state.counters["host_write_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
  }
  const double floor = FloorBytes(channels, bits, selection);
  state.counters["peak_GB"] = r.peakBytes / 1e9;
  state.counters["floor_GB"] = floor / 1e9;
  state.counters["peak_over_floor"] = r.peakBytes / floor;
}

BENCHMARK_CAPTURE(BM_HostAtLargestDocument, RGB8, 3, 8, 0, false)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_HostAtLargestDocument, RGBA16Lab, 4, 16, 2, false)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_HostAtLargestDocument, RGBA16LabMask, 4, 16, 2, true)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
