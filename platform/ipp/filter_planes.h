// What the neighbourhood filters of this layer share: the border rule of a
// call, row access to a source plane with that rule applied, per-thread
// scratch rows, and a private copy of the source when a call filters a plane
// into itself. Internal to platform/ipp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/ipp/blocks.h"
#include "platform/ipp/ipp_filter.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/thread_slots.h"

namespace zo_ipp_internal {

enum BorderBase : int { kBaseReplicate = 1, kBaseMirror = 3, kBaseConstant = 0 };

struct BorderRule {
  int base = kBaseReplicate;
  float value = 0.0f;
  bool memTop = false, memBottom = false, memLeft = false, memRight = false;
};

// Reads a border type: the in-memory side flags and the base mode in the low
// nibble. `allowed` lists the base modes the caller supports (a base that is
// not used because every side is in memory is not checked).
inline bool ParseBorder(int border, float value, std::initializer_list<int> allowed, BorderRule* rule) {
  if (border & ~0xFF) return false;
  BorderRule r;
  r.memTop = border & 0x10;
  r.memBottom = border & 0x20;
  r.memLeft = border & 0x40;
  r.memRight = border & 0x80;
  r.value = value;
  int base = border & 0x0F;
  const bool allMem = r.memTop && r.memBottom && r.memLeft && r.memRight;
  if (base == 6) base = kBaseConstant;
  if (!allMem) {
    if (std::find(allowed.begin(), allowed.end(), base) == allowed.end()) return false;
  }
  r.base = allMem ? kBaseReplicate : base;
  *rule = r;
  return true;
}

// Position i reflected into [0, n) about the edge samples, which are not
// repeated (period 2n - 2); a single sample reflects onto itself.
inline int64_t MirrorIndex(int64_t i, int64_t n) {
  if (n <= 1) return 0;
  const int64_t period = 2 * n - 2;
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

// A source plane seen through a border rule. Rows 0 .. height-1 come from
// `rows` (the plane itself, or a private copy of it); rows outside come from
// the caller's memory (`outer`) when that side is in memory.
struct SourcePlane {
  const float* rows = nullptr;
  int64_t rowsStep = 0;  // bytes
  const float* outer = nullptr;
  int64_t outerStep = 0;
  int64_t width = 0, height = 0;
  BorderRule rule;
  const float* constantRow = nullptr;  // `value` over the whole padded width

  // Row y's samples (column 0), y any row; the constant row (to be read from
  // column -pad) for a constant border.
  const float* Row(int64_t y) const {
    if (y >= 0 && y < height) return Advance(rows, rowsStep, y);
    const bool mem = y < 0 ? rule.memTop : rule.memBottom;
    if (mem) return Advance(outer, outerStep, y);
    switch (rule.base) {
      case kBaseConstant:
        return constantRow;
      case kBaseMirror:
        return Advance(rows, rowsStep, MirrorIndex(y, height));
      default:
        return Advance(rows, rowsStep, y < 0 ? 0 : height - 1);
    }
  }

  // Fills the pad columns on each side of ext (whose middle holds a row of
  // `width` samples read from `p`, or computed) by the rule: sides in memory
  // are read from p.
  void FillSides(const float* p, int pad, float* ext) const {
    float* mid = ext + pad;
    for (int j = 1; j <= pad; ++j) {
      mid[-j] = rule.memLeft ? p[-j] : SideSample(mid, -j);
      mid[width - 1 + j] = rule.memRight ? p[width - 1 + j] : SideSample(mid, width - 1 + j);
    }
  }

  float SideSample(const float* mid, int64_t x) const {
    switch (rule.base) {
      case kBaseConstant:
        return rule.value;
      case kBaseMirror:
        return mid[MirrorIndex(x, width)];
      default:
        return mid[x < 0 ? 0 : width - 1];
    }
  }

  static const float* Advance(const float* p, int64_t step, int64_t y) {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(p) + y * step);
  }
};

// One scratch area per slot, made once per call; slot 0 may be the caller's
// buffer.
class RowScratch {
 public:
  // floatsPerSlot floats in each of `slots` slots; false when the memory
  // cannot be had.
  bool Init(int64_t floatsPerSlot, int slots, float* given) {
    per_ = (floatsPerSlot + 15) / 16 * 16;
    slots_ = std::max(1, slots);
    given_ = given;
    block_.reset();
    const int64_t own = given ? slots_ - 1 : slots_;
    if (own > 0) {
      const int64_t bytes = own * per_ * static_cast<int64_t>(sizeof(float));
      if (bytes > INT32_MAX) return false;
      block_.reset(static_cast<float*>(ippMalloc(static_cast<int>(bytes))));
      if (!block_) return false;
    }
    return true;
  }
  int Slots() const { return slots_; }
  float* Slot(int i) const {
    if (given_) return i == 0 ? given_ : block_.get() + (i - 1) * per_;
    return block_.get() + i * per_;
  }

 private:
  int64_t per_ = 0;
  int slots_ = 1;
  float* given_ = nullptr;
  std::unique_ptr<float[], zo::IppFreeRelease> block_;
};

// Runs body(begin, end, scratch) over [0, count) through the row runner,
// with one scratch slot of floatsPerSlot floats for each thread the runner
// will use (slot 0 may be the caller's `given`); with too little memory for
// all of them the calling thread does it all, and with none the call fails.
template <class Body>
IppStatus RunWithScratch(int64_t count, int64_t workPerItem, int64_t floatsPerSlot, float* given, const Body& body) {
  RowScratch scratch;
  const int threads = zo::ThreadsFor(count, workPerItem);
  if (!scratch.Init(floatsPerSlot, threads, given) && !scratch.Init(floatsPerSlot, 1, given)) return ippStsNoMemErr;
  if (scratch.Slots() <= 1) {
    body(int64_t{0}, count, scratch.Slot(0));
    return ippStsNoErr;
  }
  zo::ThreadSlots slots(scratch.Slots());
  zo::ForRanges(count, workPerItem, [&](int64_t b, int64_t e) {
    const zo::ThreadSlots::Lease lease = slots.Take();
    body(b, e, scratch.Slot(lease.index()));
  });
  return ippStsNoErr;
}

// Whether two byte ranges overlap.
inline bool Overlaps(const void* a0, const void* a1, const void* b0, const void* b1) {
  return static_cast<const char*>(a0) < static_cast<const char*>(b1) &&
         static_cast<const char*>(b0) < static_cast<const char*>(a1);
}

// Sets up `plane` over a source of width x height at `src`; when the
// destination overlaps the memory the filter reads, everything the call reads
// from memory goes into a private copy first: the region's rows, the padRows
// rows beyond an in-memory top or bottom, and on every such row the pad
// columns beyond an in-memory side. `constantRow` must hold width + 2 pad
// floats.
inline IppStatus PrepareSource(const float* src, int64_t srcStep, const float* dst, int64_t dstStep, int64_t width,
                               int64_t height, int pad, int padRows, const BorderRule& rule, SourcePlane* plane,
                               std::unique_ptr<float[], zo::IppFreeRelease>* copy) {
  plane->rows = src;
  plane->rowsStep = srcStep;
  plane->outer = src;
  plane->outerStep = srcStep;
  plane->width = width;
  plane->height = height;
  plane->rule = rule;
  const int64_t left = rule.memLeft ? pad : 0;
  const int64_t right = rule.memRight ? pad : 0;
  const char* s0 = reinterpret_cast<const char*>(src) - (rule.memTop ? padRows : 0) * srcStep - left * 4;
  const char* s1 = reinterpret_cast<const char*>(src) + (height - 1 + (rule.memBottom ? padRows : 0)) * srcStep +
                   (width + right) * 4;
  const char* d0 = reinterpret_cast<const char*>(dst);
  const char* d1 = d0 + (height - 1) * dstStep + width * 4;
  if (!Overlaps(s0, s1, d0, d1)) return ippStsNoErr;
  const int64_t cols = width + 2 * int64_t{pad};
  const int64_t top = rule.memTop ? padRows : 0;
  const int64_t rows = top + height + (rule.memBottom ? padRows : 0);
  const int64_t bytes = cols * rows * 4;
  if (bytes > INT32_MAX) return ippStsNoMemErr;
  copy->reset(static_cast<float*>(ippMalloc(static_cast<int>(bytes))));
  if (!*copy) return ippStsNoMemErr;
  float* base = copy->get();
  zo::ForRanges(rows, cols, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      const float* row = SourcePlane::Advance(src, srcStep, y - top) - left;
      std::memcpy(base + y * cols + pad - left, row, static_cast<size_t>(width + left + right) * 4);
    }
  });
  plane->rows = base + top * cols + pad;
  plane->rowsStep = cols * 4;
  plane->outer = plane->rows;
  plane->outerStep = plane->rowsStep;
  return ippStsNoErr;
}

}  // namespace zo_ipp_internal
