// Start-up and memory of the primitives layer: 64-byte-aligned blocks for
// image planes, pixel triples and raw buffers, with 64-bit size arithmetic so
// a request can never wrap, and the test hooks of ipp_testing.h.
#include "platform/ipp/ipp.h"
#include "platform/ipp/ipp_testing.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

void* AlignedBlock(int64_t bytes) {
  if (bytes <= 0 || bytes > kMaxBlockBytes) return nullptr;
  if (ShouldFail()) return nullptr;
  const int64_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
  void* p = std::aligned_alloc(kAlign, static_cast<size_t>(rounded));
  if (p) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void ReleaseBlock(void* p) {
  if (!p) return;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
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
