// Start-up and memory of the primitives layer: 64-byte-aligned blocks for
// image planes, pixel triples and raw buffers, with 64-bit size arithmetic so
// a request can never wrap, and the test hooks of ipp_testing.h.
//
// Blocks of 2 MB and more (whole image planes) are mapped straight from the
// system on a 2 MB boundary and marked for transparent huge pages: a fresh
// 288 MB image then takes about 150 page faults at its first touch instead of
// some 70,000, and the parallel loop that writes it first spreads them over
// its threads (nothing here writes the block). The mapped blocks are listed
// with their lengths so every release call can give them back. Builds with
// AddressSanitizer keep every block on the heap, where overruns are caught.
#include "platform/ipp/ipp.h"
#include "platform/ipp/ipp_testing.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#define ZO_IPP_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZO_IPP_HEAP_ONLY 1
#endif
#endif

namespace {

constexpr int64_t kAlign = 64;
constexpr int64_t kMaxBlockBytes = 2147483647;  // 2^31 - 1

std::atomic<long> g_failCountdown{0};
std::atomic<long> g_liveBlocks{0};

bool ShouldFail() {
  long n = g_failCountdown.load(std::memory_order_relaxed);
  while (n > 0) {
    if (g_failCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
  }
  return false;
}

// ---- mapped blocks -----------------------------------------------------------

constexpr int64_t kHugePage = int64_t{2} << 20;
constexpr int64_t kMappedMinBytes = kHugePage;

// Start -> length of every mapped block alive. The count lets a release of a
// heap block skip the lock while no mapped block is alive. The table holds
// heap memory only while a mapped block is alive (see UnmapBlock), so a
// module unloaded with none alive leaves nothing on the heap.
struct MappedBlocks {
  std::mutex lock;
  std::unordered_map<void*, size_t> lengths;
  std::atomic<long> count{0};
};

MappedBlocks& Mapped() {
  // Never destroyed (blocks may outlive static destruction), and kept in the
  // code's own storage rather than on the heap, so a module unloaded by its
  // host leaves no record of it behind.
  alignas(MappedBlocks) static unsigned char storage[sizeof(MappedBlocks)];
  static MappedBlocks* blocks = new (storage) MappedBlocks;
  return *blocks;
}

// A zero-filled block of at least `bytes` on a 2 MB boundary, or null.
void* MapBlock(int64_t bytes) {
  const size_t length = static_cast<size_t>((bytes + kHugePage - 1) / kHugePage * kHugePage);
  const size_t slack = static_cast<size_t>(kHugePage);
  void* raw = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  // Trim the mapping to the aligned part.
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (base + slack - 1) / slack * slack;
  const size_t head = start - base;
  if (head > 0) munmap(raw, head);
  if (slack - head > 0) munmap(reinterpret_cast<void*>(start + length), slack - head);
  void* block = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
  madvise(block, length, MADV_HUGEPAGE);  // a hint: without huge pages the block works the same
#endif
  MappedBlocks& mapped = Mapped();
  try {
    std::lock_guard<std::mutex> guard(mapped.lock);
    mapped.lengths.emplace(block, length);
  } catch (...) {
    munmap(block, length);
    return nullptr;
  }
  mapped.count.fetch_add(1, std::memory_order_release);
  return block;
}

// Unmaps p when it is a mapped block; false when it is not one.
bool UnmapBlock(void* p) {
  MappedBlocks& mapped = Mapped();
  if (mapped.count.load(std::memory_order_acquire) == 0) return false;
  size_t length = 0;
  {
    std::lock_guard<std::mutex> guard(mapped.lock);
    auto it = mapped.lengths.find(p);
    if (it == mapped.lengths.end()) return false;
    length = it->second;
    mapped.lengths.erase(it);
    // The last one gone: the table gives its buckets back (an empty table
    // holds no heap memory), as no destructor may do it at unload.
    if (mapped.lengths.empty()) std::unordered_map<void*, size_t>().swap(mapped.lengths);
  }
  mapped.count.fetch_sub(1, std::memory_order_release);
  munmap(p, length);
  return true;
}

bool Mappable(int64_t bytes) {
#if defined(ZO_IPP_HEAP_ONLY)
  (void)bytes;
  return false;
#else
  return bytes >= kMappedMinBytes;
#endif
}

// ---- all blocks --------------------------------------------------------------

void* AlignedBlock(int64_t bytes) {
  if (bytes <= 0 || bytes > kMaxBlockBytes) return nullptr;
  if (ShouldFail()) return nullptr;
  const int64_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
  void* p = Mappable(rounded) ? MapBlock(rounded) : nullptr;
  if (p == nullptr) p = std::aligned_alloc(kAlign, static_cast<size_t>(rounded));
  if (p) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void ReleaseBlock(void* p) {
  if (!p) return;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  if (!UnmapBlock(p)) std::free(p);
}

Ipp32f* ImageBlock(int widthPixels, int heightPixels, int bytesPerPixel, int* pStepBytes) {
  if (widthPixels <= 0 || heightPixels <= 0) return nullptr;
  const int64_t step = (int64_t{widthPixels} * bytesPerPixel + kAlign - 1) / kAlign * kAlign;
  const int64_t total = step * heightPixels;
  if (step > kMaxBlockBytes || total > kMaxBlockBytes) return nullptr;
  auto* p = static_cast<Ipp32f*>(AlignedBlock(total));
  if (p && pStepBytes) *pStepBytes = static_cast<int>(step);
  return p;
}

}  // namespace

extern "C" {

IppStatus ippInit(void) { return ippStsNoErr; }

Ipp32f* ippiMalloc_32f_C1(int widthPixels, int heightPixels, int* pStepBytes) {
  return ImageBlock(widthPixels, heightPixels, 4, pStepBytes);
}

Ipp32f* ippiMalloc_32f_C3(int widthPixels, int heightPixels, int* pStepBytes) {
  return ImageBlock(widthPixels, heightPixels, 12, pStepBytes);
}

void ippiFree(void* ptr) { ReleaseBlock(ptr); }

void* ippMalloc(int length) { return AlignedBlock(length); }
void ippFree(void* ptr) { ReleaseBlock(ptr); }
Ipp8u* ippsMalloc_8u(int len) { return static_cast<Ipp8u*>(AlignedBlock(len)); }
void ippsFree(void* ptr) { ReleaseBlock(ptr); }

IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len) {
  if (!pDst) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::memset(pDst, val, static_cast<size_t>(len));
  return ippStsNoErr;
}

IppStatus ippsDivCRev_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len) {
  if (!pSrcDst) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) pSrcDst[i] = val / pSrcDst[i];
  return ippStsNoErr;
}

void ippTestFailAllocation(long n) { g_failCountdown.store(n < 0 ? 0 : n, std::memory_order_relaxed); }
long ippTestLiveBlocks(void) { return g_liveBlocks.load(std::memory_order_relaxed); }

}  // extern "C"
