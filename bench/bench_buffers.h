// Work buffers of the benchmarks: 64-byte-aligned blocks from the C library
// (for host-style sample buffers) that are zeroed when made, so that no page is
// first touched inside a timed loop. Float planes of the primitives layer come
// from platform/ipp/blocks.h.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

struct BenchFree {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using BenchBlock = std::unique_ptr<T, BenchFree>;

// count samples of T, zeroed; aborts when the memory cannot be had.
template <class T>
BenchBlock<T> AlignedSamples(std::size_t count) {
  const std::size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
  void* p = std::aligned_alloc(64, bytes);
  if (!p) std::abort();
  std::memset(p, 0, bytes);
  return BenchBlock<T>(static_cast<T*>(p));
}
