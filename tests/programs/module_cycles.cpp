// A host without an OpenMP run time of its own (as zo-host and editors are)
// that loads the plug-in module, runs the filter on a 600 x 400 RGB document
// and closes the module, again and again:
//   module_cycles <module> <warm-up cycles> <measured cycles>
// prints "<resident memory growth in kB> <heap in use growth in bytes>" over
// the measured cycles; status 1 when a run failed, 2 on bad arguments.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/descriptor.h"
#include "host/filter_host.h"
#include "host/plugin_module.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZO_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZO_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(ZO_HEAP_FROM_SANITIZER)
#include <cstddef>
// The sanitizer run time's count of the bytes its allocator has handed out
// and not taken back (declared here: GCC does not install its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

long ResidentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Bytes the program holds on the heap (under AddressSanitizer, what its
// allocator counts as allocated: freed blocks waiting in quarantine are not).
long long HeapInUse() {
#if defined(ZO_HEAP_FROM_SANITIZER)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}

bool Cycle(const char* path) {
  const zohost::PluginModule module(path);
  zohost::Host host(module.entry());
  zohost::Document doc(600, 400, 3, 8);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 600; ++x) doc.SetSample(p, x, y, (x * 7 + y * 3 + p * 50) % 256);
  host.SetDocument(std::move(doc));
  zohost::Descriptor d;
  d.Set(FourCC("NUMC"), 5);
  d.Set(FourCC("OPMD"), 1);  // bands only: no palette file
  host.SetDescriptor(d);
  return host.Run().ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int warmUp = std::atoi(argv[2]), measured = std::atoi(argv[3]);
  for (int c = 0; c < warmUp; ++c)
    if (!Cycle(argv[1])) return 1;
  const long rss = ResidentKB();
  const long long heap = HeapInUse();
  for (int c = 0; c < measured; ++c)
    if (!Cycle(argv[1])) return 1;
  std::printf("%ld %lld\n", ResidentKB() - rss, HeapInUse() - heap);
  return 0;
}
