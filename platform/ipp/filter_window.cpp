// Square-window filters whose cost per sample does not depend on the window:
// the box mean (ippiFilterBoxBorder*) and the maximum and minimum
// (ippiFilterMaxSquare / ippiFilterMinSquare).
//
// A window of k positions along a line is cut by blocks of k positions at
// fixed places (multiples of k): it is the suffix of one block (from the
// window's start to the block's end) combined with the prefix of the next
// (from that block's start to the window's end), so each sample costs three
// combinations whatever k is (van Herk / Gil-Werman; for sums it also keeps a
// NaN or infinity to the windows that hold it, unlike a running sum). The
// columns are done first, over the rows' own samples (and the columns in
// memory beside them), then the rows, each widened by the border rule.
//
// A window wider than the plane in a direction is clipped there (Axis): only
// as many positions beyond each end are materialised as still tell the
// windows apart, and the rest is one term per line (so many edge samples or
// constants, or whole periods of a mirror). Cost and memory then follow the
// plane, not the radius. The blocks sit at the same places for every split
// of the rows, so results do not depend on threads.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ipp/filter_planes.h"
#include "platform/ipp/filter_rows.h"
#include "platform/ipp/ipp_filter.h"

namespace {

using namespace zo_ipp_internal;

// out[x] for x in [0, width): op over v[x .. x + k - 1]; hs and hp are
// scratch of width + 2r and width + k floats. Block by block, so the chains
// of neighbouring blocks overlap in the processor.
template <WindowOp op, bool nanAware>
inline float Join(float a, float b) {
  return nanAware ? WindowCombine(op, a, b) : WindowPick(op, a, b);
}

// Four blocks' chains side by side (they are independent), then the rest.
// A sum is divided by `area` on the way out.
template <WindowOp op, bool nanAware>
void SlideRowT(const float* v, int64_t width, int k, float area, float* hs, float* hp, float* out,
               const FilterRowOps& ops) {
  const int64_t extent = width + k - 1;
  // hs[p] = op over v[p .. end of p's block]; hp[j] = op over v[block start
  // .. j - 1] for j inside a block (not at its start). Four blocks' suffix
  // chains and the next four blocks' prefix chains run side by side (they
  // are independent), then the rest.
  int64_t b = 0;
  for (; b + 4 * int64_t{k} <= width; b += 4 * int64_t{k}) {
    const float* v0 = v + b;
    float* h0 = hs + b;
    const float* u0 = v + b + k;
    float* g0 = hp + b + k;
    float a0 = v0[k - 1], a1 = v0[2 * k - 1], a2 = v0[3 * k - 1], a3 = v0[4 * k - 1];
    h0[k - 1] = a0, h0[2 * k - 1] = a1, h0[3 * k - 1] = a2, h0[4 * k - 1] = a3;
    float e0 = u0[0], e1 = u0[k], e2 = u0[2 * k], e3 = u0[3 * k];
    g0[0] = g0[k] = g0[2 * k] = g0[3 * k] = 0.0f;  // not used: a window that starts a block is that block
    for (int t = 1; t < k; ++t) {
      const int p = k - 1 - t;
      h0[p] = a0 = Join<op, nanAware>(v0[p], a0);
      h0[k + p] = a1 = Join<op, nanAware>(v0[k + p], a1);
      h0[2 * k + p] = a2 = Join<op, nanAware>(v0[2 * k + p], a2);
      h0[3 * k + p] = a3 = Join<op, nanAware>(v0[3 * k + p], a3);
      g0[t] = e0, g0[k + t] = e1, g0[2 * k + t] = e2, g0[3 * k + t] = e3;
      e0 = Join<op, nanAware>(e0, u0[t]);
      e1 = Join<op, nanAware>(e1, u0[k + t]);
      e2 = Join<op, nanAware>(e2, u0[2 * k + t]);
      e3 = Join<op, nanAware>(e3, u0[3 * k + t]);
    }
  }
  int64_t c = b + k;
  for (; b < width; b += k) {
    const int64_t end = std::min<int64_t>(b + k, extent) - 1;
    float acc = v[end];
    hs[end] = acc;
    for (int64_t p = end - 1; p >= b; --p) hs[p] = acc = Join<op, nanAware>(v[p], acc);
  }
  for (; c < width + k; c += k) {
    hp[c] = 0.0f;  // not used: a window that starts a block is that block
    const int64_t end = std::min<int64_t>(c + k, width + k);
    float acc = v[c];
    for (int64_t j = c + 1; j < end; ++j) {
      hp[j] = acc;
      acc = Join<op, nanAware>(acc, v[j]);
    }
  }
  if (op == kWindowSum) {
    ops.addDivide(hs, hp + k, area, out, width);
    for (int64_t x = 0; x < width; x += k) out[x] = hs[x] / area;
  } else {
    ops.combine(op, nanAware, hs, hp + k, out, width);
    for (int64_t x = 0; x < width; x += k) out[x] = hs[x];
  }
}

void SlideRow(WindowOp op, bool nanAware, const float* v, int64_t width, int k, float area, float* hs, float* hp,
              float* out, const FilterRowOps& ops) {
  WithWindowOp(op, nanAware, [&](auto o, auto aware) { SlideRowT<o(), aware()>(v, width, k, area, hs, hp, out, ops); });
}

// Windows up to this width are combined directly, k - 1 vector operations
// per sample and direction, which beats the three sequential combinations of
// the block method at these sizes; wider windows take the block method.
constexpr int kDirectWindow = 21;

// Blocks of rows per thread that keep a team busy: with fewer, the block
// method goes over strips of columns and then over rows instead.
constexpr int64_t kRowBlocksPerThread = 4;

// Floats of scratch per thread small enough to take whatever the plane's size.
constexpr int64_t kSmallScratch = int64_t{1} << 16;

// The direct form: a ring of the widened source rows around the output row,
// combined down the columns in row order and then along the row.
//
// The maximum and minimum over replicated edges reach at most n - 1 beyond
// a line of n samples on a side not in memory (rx along the rows, ry down the
// columns): every window then still holds the whole line, and only fewer
// copies of its edge samples. The result is the same bits: without NaN the
// chains give the last of the samples equal to the extreme, which dropping
// repeats of a sample next to it does not change, and with NaN they give the
// quiet NaN whatever the window.
IppStatus FilterWindowDirect(const SourcePlane& plane, float* dst, int64_t dstStep, int r, WindowOp op,
                             const FilterRowOps& ops) {
  const int64_t width = plane.width, height = plane.height;
  const BorderRule& rule = plane.rule;
  auto reach = [&](int64_t n, bool memBefore, bool memAfter) {
    if (op == kWindowSum || rule.base != kBaseReplicate || memBefore || memAfter || r <= n - 1) return r;
    return static_cast<int>(n - 1);
  };
  const int rx = reach(width, rule.memLeft, rule.memRight);
  const int ry = reach(height, rule.memTop, rule.memBottom);
  const int kx = 2 * rx + 1, ky = 2 * ry + 1;
  const int64_t ext = width + 2 * int64_t{rx};
  const int64_t stride = (ext + 15) / 16 * 16;
  // The columns read from the rows: the region's, and rx more on in-memory
  // sides (whose reach is r).
  const int64_t left = rule.memLeft ? rx : 0;
  const int64_t span = width + left + (rule.memRight ? rx : 0);
  // Beyond a constant side every row holds the constant: its column result.
  float constantSide = rule.value;
  for (int j = 1; j < ky; ++j) constantSide = WindowCombine(op, constantSide, rule.value);
  // The maximum and minimum of rows without NaN go four output rows at a
  // time (the rows their windows share combined once) and along the rows
  // through pairs of samples; the results are those of the plain chains.
  const bool grouped = op != kWindowSum && ky >= 5;
  const bool paired = op != kWindowSum && kx >= 5;
  const int ring = ky + 3;
  // Per slot: four column results, the pairs, the row pointers, the NaN flags of the rows by row index.
  const int64_t perSlot = 5 * stride + 2 * int64_t{ring} + 16;
  const float area = static_cast<float>(int64_t{kx} * ky);
  auto body = [&](int64_t y0, int64_t y1, float* slot) {
    float* const vRows[4] = {slot, slot + stride, slot + 2 * stride, slot + 3 * stride};
    float* pairs = slot + 4 * stride;
    const float** rows = reinterpret_cast<const float**>(slot + 5 * stride);
    bool* hasNaN = reinterpret_cast<bool*>(rows + ring);
    auto index = [&](int64_t s) { return static_cast<int>((s % ring + ring) % ring); };
    // The last row looked at and its answer: an edge row repeated beyond the
    // plane is looked at once.
    const float* noted = nullptr;
    bool notedNaN = false;
    auto note = [&](int64_t s) {
      if (op == kWindowSum) return;
      const float* row = plane.Row(s);
      if (row != noted) notedNaN = ops.anyNaN(row - left, span), noted = row;
      hasNaN[index(s)] = notedNaN;
    };
    auto anyNaN = [&](int64_t s0, int64_t s1) {
      bool nan = false;
      for (int64_t s = s0; s < s1; ++s) nan = nan || (op != kWindowSum && hasNaN[index(s)]);
      return nan;
    };
    // The sides of a column result, then the row combination into row y.
    auto finish = [&](float* vRow, int64_t y, bool nan) {
      float* mid = vRow + rx;
      if (rule.base == kBaseConstant) {
        for (int j = 1; j <= rx; ++j) {
          if (!rule.memLeft) mid[-j] = constantSide;
          if (!rule.memRight) mid[width - 1 + j] = constantSide;
        }
      } else {
        plane.FillSides(mid, rx, vRow);
      }
      float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(dst) + y * dstStep);
      if (paired && !nan) {
        ops.windowRowPaired(op, vRow, kx, pairs, out, width);
        return;
      }
      ops.windowRow(op, vRow, kx, nan, out, width);
      if (op == kWindowSum) ops.divide(out, area, out, width);
    };
    auto single = [&](int64_t y) {
      const bool nan = anyNaN(y - ry, y + ry + 1);
      for (int j = 0; j < ky; ++j) rows[j] = plane.Row(y - ry + j) - left;
      ops.windowRows(op, rows, ky, nan, vRows[0] + rx - left, span);
      finish(vRows[0], y, nan);
    };
    for (int64_t s = y0 - ry; s < y0 + ry; ++s) note(s);
    for (int64_t y = y0; y < y1;) {
      if (grouped && y + 4 <= y1) {
        for (int i = 0; i < 4; ++i) note(y + i + ry);
        if (anyNaN(y - ry, y + ry + 4)) {
          for (int i = 0; i < 4; ++i) single(y + i);
        } else {
          for (int j = 0; j < ky + 3; ++j) rows[j] = plane.Row(y - ry + j) - left;
          float* const outs[4] = {vRows[0] + rx - left, vRows[1] + rx - left, vRows[2] + rx - left,
                                  vRows[3] + rx - left};
          ops.windowRowsFour(op, rows, ky, outs, span);
          for (int i = 0; i < 4; ++i) finish(vRows[i], y + i, false);
        }
        y += 4;
        continue;
      }
      note(y + ry);
      single(y);
      ++y;
    }
  };
  return RunWithScratch(height, int64_t{kx + ky} * ext, perSlot, nullptr, body);
}

// The reach of the window along one direction of a plane of n samples, per
// side: `before` / `after` positions beyond the line's ends are materialised
// by the border rule, and the window's positions further out, none of which
// is then needed to tell the windows apart, are added as one term per line:
// `countBefore` / `countAfter` copies of the side's edge sample (replicate,
// or a mirrored line of one sample) or of the constant, or that many whole
// periods of a mirrored line (2n - 2 positions, whose sum is the same
// wherever they start). A window that fits (r <= n - 1) and a side in memory
// keep their full reach. The maximum and minimum take replicated edges,
// which are in every window clipped to n - 1 already (other bases keep the
// full reach; no caller gives them).
struct Axis {
  int64_t before = 0, after = 0;
  int64_t countBefore = 0, countAfter = 0;
  int64_t Length() const { return before + after + 1; }
  bool Clipped() const { return countBefore != 0 || countAfter != 0; }
};

void ClipSide(int64_t n, int r, bool inMemory, const BorderRule& rule, WindowOp op, int64_t* reach, int64_t* count) {
  *reach = r;
  *count = 0;
  if (inMemory || r <= n - 1) return;
  if (op != kWindowSum) {
    if (rule.base == kBaseReplicate) *reach = n - 1;
    return;
  }
  if (rule.base == kBaseMirror && n > 1) {
    const int64_t period = 2 * n - 2;
    *reach = r % period;
    *count = r / period;
    return;
  }
  *reach = n - 1;
  *count = r - (n - 1);
}

Axis ClipAxis(int64_t n, int r, bool memBefore, bool memAfter, const BorderRule& rule, WindowOp op) {
  Axis a;
  ClipSide(n, r, memBefore, rule, op, &a.before, &a.countBefore);
  ClipSide(n, r, memAfter, rule, op, &a.after, &a.countAfter);
  return a;
}

// at(0) + at(1) + ... + at(n - 1) + at(n - 2) + ... + at(1): one period of a
// mirrored line, in that order.
template <class At>
float MirrorPeriod(const At& at, int64_t n) {
  float acc = at(0);
  for (int64_t i = 1; i < n; ++i) acc += at(i);
  for (int64_t i = n - 2; i >= 1; --i) acc += at(i);
  return acc;
}

// The term a side adds beyond its reach: `count` copies of `edge` (an edge
// sample or the constant), or `count` periods.
inline float SideTerm(int64_t count, float edgeOrPeriod) { return static_cast<float>(count) * edgeOrPeriod; }

// One block of the column pass: output rows yk .. yk + rows - 1 on n
// columns, whose windows read source rows s0 = yk - before .. s0 + 2 ky - 2.
// suf[i] (rows `stride` floats apart) becomes the op over source rows s0 + i
// .. s0 + ky - 1, nxt takes the next block's rows as they are read (the
// first `*carried` of them are then loaded already), and preBuf their running
// prefix. emit(i, suffix, prefix) gets row i's suffix and, for i > 0, the
// prefix to combine it with.
template <class Load, class Emit>
void ColumnBlock(WindowOp op, bool nan, int64_t ky, int64_t s0, int64_t rows, int64_t n, int64_t stride, float* suf,
                 float* nxt, float* preBuf, int64_t* carried, const Load& load, const Emit& emit,
                 const FilterRowOps& ops) {
  for (int64_t i = ky - 1; i >= 0; --i) {
    float* row = suf + i * stride;
    if (i >= *carried) load(s0 + i, row);
    if (i < ky - 1) ops.combine(op, nan, row, row + stride, row, n);
  }
  *carried = 0;
  const float* pre = nullptr;
  for (int64_t i = 0; i < rows; ++i) {
    if (i > 0) {
      float* fresh = nxt + (i - 1) * stride;
      load(s0 + ky + i - 1, fresh);
      *carried = i;
      if (i == 1) {
        pre = fresh;
      } else {
        ops.combine(op, nan, pre, fresh, preBuf, n);
        pre = preBuf;
      }
    }
    emit(i, static_cast<const float*>(suf + i * stride), pre);
  }
}

IppStatus FilterWindow(const float* src, int64_t srcStep, float* dst, int64_t dstStep, int64_t width, int64_t height,
                       int r, const BorderRule& rule, WindowOp op) {
  const int k = 2 * r + 1;
  // The columns read from the rows: the region's, and r more on in-memory sides.
  const int64_t left = rule.memLeft ? r : 0;
  const int64_t right = rule.memRight ? r : 0;
  const int64_t span = left + width + right;
  SourcePlane plane;
  std::unique_ptr<float[], zo::IppFreeRelease> copy;
  if (IppStatus st = PrepareSource(src, srcStep, dst, dstStep, width, height, rule.memLeft || rule.memRight ? r : 0, r,
                                   rule, &plane, &copy))
    return st;
  std::vector<float> constantRow;
  if (rule.base == kBaseConstant) {
    constantRow.assign(static_cast<size_t>(span + 1), rule.value);
    plane.constantRow = constantRow.data() + left;
  }

  const FilterRowOps& ops = FilterRows();
  const float area = static_cast<float>(int64_t{k} * k);
  if (k <= kDirectWindow) return FilterWindowDirect(plane, dst, dstStep, r, op, ops);

  const Axis ax = ClipAxis(width, r, rule.memLeft, rule.memRight, rule, op);
  const Axis ay = ClipAxis(height, r, rule.memTop, rule.memBottom, rule, op);
  const int64_t kx = ax.Length(), ky = ay.Length();
  // Beyond a constant side every column holds the constant: one more column
  // after the span carries it through the column pass.
  const bool constantColumn = rule.base == kBaseConstant && !(rule.memLeft && rule.memRight);
  const int64_t cols = span + (constantColumn ? 1 : 0);
  const int64_t stride = (cols + 15) / 16 * 16;
  const int64_t ext = width + kx - 1;  // the row materialised for the row pass
  const int64_t extStride = (ext + 1 + 15) / 16 * 16;
  const int64_t spanAt = ax.before - left;  // where column -left sits in it

  // What the rows beyond the column reach add to each column's sum.
  std::vector<float> columnTerm;
  if (ay.Clipped()) {
    columnTerm.assign(static_cast<size_t>(cols), 0.0f);
    auto side = [&](int64_t count, int64_t edgeRow) {
      if (count == 0) return;
      if (rule.base == kBaseConstant) {
        for (float& t : columnTerm) t += SideTerm(count, rule.value);
        return;
      }
      std::vector<float> term(static_cast<size_t>(span));
      if (rule.base == kBaseMirror && height > 1) {
        zo::ForRanges(span, 2 * height, [&](int64_t c0, int64_t c1) {
          for (int64_t c = c0; c < c1; ++c)
            term[static_cast<size_t>(c)] = MirrorPeriod([&](int64_t y) { return plane.Row(y)[c - left]; }, height);
        });
      } else {
        const float* edge = plane.Row(edgeRow) - left;
        std::copy(edge, edge + span, term.begin());
      }
      for (int64_t c = 0; c < span; ++c) columnTerm[static_cast<size_t>(c)] += SideTerm(count, term[size_t(c)]);
    };
    side(ay.countBefore, 0);
    side(ay.countAfter, height - 1);
  }

  // The row pass of output row y over its column results in `wide` (at
  // spanAt; extStride floats), with hs and hp as SlideRow's chains.
  auto rowPass = [&](float* wide, float* hs, float* hp, int64_t y, bool nan) {
    float* mid = wide + ax.before;  // column 0
    if (ay.Clipped()) ops.combine(kWindowSum, false, wide + spanAt, columnTerm.data(), wide + spanAt, cols);
    const float constant = constantColumn ? wide[spanAt + span] : 0.0f;
    auto side = [&](int64_t c) {
      if (rule.base == kBaseConstant) return constant;
      if (rule.base == kBaseMirror) return mid[MirrorIndex(c, width)];
      return mid[c < 0 ? 0 : width - 1];
    };
    for (int64_t c = -ax.before; c < -left; ++c) mid[c] = side(c);
    for (int64_t c = width + right; c < width + ax.after; ++c) mid[c] = side(c);
    float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(dst) + y * dstStep);
    if (!ax.Clipped()) {
      SlideRow(op, nan, wide, width, static_cast<int>(kx), area, hs, hp, out, ops);
      return;
    }
    auto term = [&](int64_t count, int64_t edge) {
      if (rule.base == kBaseConstant) return SideTerm(count, constant);
      if (rule.base == kBaseMirror && width > 1)
        return SideTerm(count, MirrorPeriod([&](int64_t x) { return mid[x]; }, width));
      return SideTerm(count, mid[edge]);
    };
    float extra = 0.0f;
    if (ax.countBefore && ax.countAfter)
      extra = term(ax.countBefore, 0) + term(ax.countAfter, width - 1);
    else
      extra = ax.countBefore ? term(ax.countBefore, 0) : term(ax.countAfter, width - 1);
    SlideRow(op, nan, wide, width, static_cast<int>(kx), 1.0f, hs, hp, out, ops);
    for (int64_t x = 0; x < width; ++x) out[x] = (out[x] + extra) / area;
  };
  const int64_t rowScratch = 2 * extStride + (width + kx + 15) / 16 * 16;

  // Whether any row that the block of output rows from yk reads holds a NaN:
  // rows yk - before .. y1 - 1 + after for the block's end y1, no more (a
  // short last block must not look below the rows its windows reach, which
  // may be the end of the caller's memory). `flags`, when given, holds each
  // source row's answer from row -before on.
  auto blockNaN = [&](int64_t yk, const std::vector<int64_t>* counts) {
    if (op == kWindowSum) return false;
    if (rule.base == kBaseConstant && rule.value != rule.value) return true;
    const int64_t s0 = yk - ay.before, s1 = std::min(height, yk + ky) + ay.after;
    if (counts) return (*counts)[size_t(s1 + ay.before)] != (*counts)[size_t(s0 + ay.before)];
    // A row repeated beyond an edge (the same memory) is looked at once.
    bool nan = false;
    const float* last = nullptr;
    for (int64_t s = s0; s < s1 && !nan; ++s) {
      const float* row = plane.Row(s);
      if (row == last) continue;
      last = row;
      nan = row != plane.constantRow && ops.anyNaN(row - left, span);
    }
    return nan;
  };

  // Columns c0 .. c0 + n - 1 of row s's columns -left .. width + right - 1
  // and the constant after them.
  auto loadColumns = [&](int64_t s, int64_t c0, int64_t n, float* row) {
    const float* p = plane.Row(s);
    if (p == plane.constantRow) {
      std::fill(row, row + n, rule.value);
      return;
    }
    const int64_t inSpan = std::min(span, c0 + n) - c0;
    std::memcpy(row, p - left + c0, static_cast<size_t>(inSpan) * sizeof(float));
    if (inSpan < n) row[inSpan] = rule.value;
  };
  auto load = [&](int64_t s, float* row) { loadColumns(s, 0, cols, row); };

  // Per slot: the suffix rows of a block and the rows of the next, the
  // running prefix, the materialised row and the row pass's chains.
  const int64_t perSlot = (2 * ky + 1) * stride + rowScratch;

  // Output rows [b0 ky, b1 ky) of the blocks b0 .. b1 - 1.
  auto body = [&](int64_t b0, int64_t b1, float* suf) {
    float* nxt = suf + ky * stride;
    float* preBuf = nxt + ky * stride;
    float* wide = preBuf + stride;
    float* hs = wide + extStride;
    float* hp = hs + extStride;
    int64_t carried = 0;
    const int64_t yEnd = std::min(height, b1 * ky);
    for (int64_t yk = b0 * ky; yk < yEnd; yk += ky) {
      // suf[i] = op over source rows s0 + i .. s0 + ky - 1 (the columns first).
      const int64_t s0 = yk - ay.before;
      const int64_t y1 = std::min(yEnd, yk + ky);
      const bool nan = blockNaN(yk, nullptr);
      ColumnBlock(op, nan, ky, s0, y1 - yk, cols, stride, suf, nxt, preBuf, &carried, load,
                  [&](int64_t i, const float* suffix, const float* prefix) {
                    if (prefix)
                      ops.combine(op, nan, suffix, prefix, wide + spanAt, cols);
                    else
                      std::memcpy(wide + spanAt, suffix, static_cast<size_t>(cols) * sizeof(float));
                    rowPass(wide, hs, hp, yk + i, nan);
                  }, ops);
      std::swap(suf, nxt);
    }
  };
  const int64_t blocks = (height + ky - 1) / ky;
  // Blocks of rows while they keep the team busy and its scratch within the
  // plane's size or small (one thread: the scratch alone decides).
  const int threads = zo::ThreadsFor(blocks, ky * ext * 6);
  if (threads * perSlot <= std::max(height * stride, kSmallScratch) &&
      (threads == 1 || blocks >= kRowBlocksPerThread * threads))
    return RunWithScratch(blocks, ky * ext * 6, perSlot, nullptr, body);

  // Few blocks of rows (a window tall beside the plane): the column pass goes
  // over strips of columns into a plane of column results, then the row pass
  // over single rows, so both split over the team whatever the window's
  // height, and the scratch beside that plane is a strip's block per thread.
  // Every sample takes the same combinations in the same order as in the
  // blocks of rows above: the same bits.
  //
  // The column results go straight into the destination when it is as wide
  // as the span and no source row the call reads lies in it (the rows of the
  // region are then the source or its private copy; rows above and below in
  // memory are read in place): each row pass first copies its row out.
  const bool intoDst = span == width && (!copy || !(rule.memTop || rule.memBottom));
  std::unique_ptr<float[], zo::IppFreeRelease> ownResults;
  float* results = dst;
  int64_t resultsStep = dstStep / 4;  // floats
  if (!intoDst) {
    resultsStep = (span + 15) / 16 * 16;
    const int64_t bytes = resultsStep * height * 4;
    if (bytes <= INT32_MAX) ownResults.reset(static_cast<float*>(ippMalloc(static_cast<int>(bytes))));
    if (!ownResults) return RunWithScratch(blocks, ky * ext * 6, perSlot, nullptr, body);
    results = ownResults.get();
  }
  std::vector<float> constantResults(constantColumn ? static_cast<size_t>(height) : 0);

  // Prefix counts of the source rows holding a NaN, rows -before .. height + after - 1.
  std::vector<int64_t> nanCounts;
  if (op != kWindowSum) {
    const int64_t first = -ay.before, n = height + ay.before + ay.after;
    std::vector<unsigned char> flags(static_cast<size_t>(n));
    zo::ForRanges(n, span, [&](int64_t i0, int64_t i1) {
      const float* last = nullptr;
      bool lastNaN = false;
      for (int64_t i = i0; i < i1; ++i) {
        const float* row = plane.Row(first + i);
        if (row != last) lastNaN = row != plane.constantRow && ops.anyNaN(row - left, span);
        last = row;
        flags[size_t(i)] = lastNaN;
      }
    });
    nanCounts.assign(static_cast<size_t>(n) + 1, 0);
    for (int64_t i = 0; i < n; ++i) nanCounts[size_t(i + 1)] = nanCounts[size_t(i)] + flags[size_t(i)];
  }
  const std::vector<int64_t>* counts = op != kWindowSum ? &nanCounts : nullptr;

  // Strips of `strip` columns; a strip's two blocks of suffix rows stay about
  // half a megabyte.
  const int64_t strip = std::min<int64_t>(256, std::max<int64_t>(16, kSmallScratch * 2 / (2 * ky) / 16 * 16));
  const int64_t strips = (cols + strip - 1) / strip;
  auto columns = [&](int64_t j0, int64_t j1, float* scratch) {
    for (int64_t j = j0; j < j1; ++j) {
      const int64_t c0 = j * strip, n = std::min(cols, c0 + strip) - c0;
      const int64_t inSpan = std::min(span, c0 + n) - c0;  // a column after them is the constant's
      float* suf = scratch;
      float* nxt = suf + ky * strip;
      float* preBuf = nxt + ky * strip;
      float* outBuf = preBuf + strip;
      auto loadStrip = [&](int64_t s, float* row) { loadColumns(s, c0, n, row); };
      auto store = [&](int64_t y, const float* v) {
        std::memcpy(results + y * resultsStep + c0, v, static_cast<size_t>(inSpan) * sizeof(float));
        if (inSpan < n) constantResults[size_t(y)] = v[inSpan];
      };
      int64_t carried = 0;
      for (int64_t yk = 0; yk < height; yk += ky) {
        const int64_t s0 = yk - ay.before;
        const int64_t y1 = std::min(height, yk + ky);
        const bool nan = blockNaN(yk, counts);
        ColumnBlock(op, nan, ky, s0, y1 - yk, n, strip, suf, nxt, preBuf, &carried, loadStrip,
                    [&](int64_t i, const float* suffix, const float* prefix) {
                      const int64_t y = yk + i;
                      if (!prefix) {
                        store(y, suffix);
                      } else if (inSpan == n) {
                        ops.combine(op, nan, suffix, prefix, results + y * resultsStep + c0, n);
                      } else {
                        ops.combine(op, nan, suffix, prefix, outBuf, n);
                        store(y, outBuf);
                      }
                    }, ops);
        std::swap(suf, nxt);
      }
    }
  };
  if (IppStatus st = RunWithScratch(strips, strip * (height + ky) * 3, (2 * ky + 2) * strip, nullptr, columns))
    return st;
  auto rows = [&](int64_t y0, int64_t y1, float* scratch) {
    float* wide = scratch;
    float* hs = wide + extStride;
    float* hp = hs + extStride;
    for (int64_t y = y0; y < y1; ++y) {
      std::memcpy(wide + spanAt, results + y * resultsStep, static_cast<size_t>(span) * sizeof(float));
      if (constantColumn) wide[spanAt + span] = constantResults[size_t(y)];
      rowPass(wide, hs, hp, y, blockNaN(y / ky * ky, counts));
    }
  };
  return RunWithScratch(height, ext * 6, rowScratch, nullptr, rows);
}

// The widest mask the box filter takes: radius 2^20, as the maximum and minimum.
constexpr int kLargestMask = 2 * (1 << 20) + 1;

IppStatus CheckPlanePair(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (srcStep < roi.width * 4 || dstStep < roi.width * 4 || srcStep % 4 || dstStep % 4) return ippStsStepErr;
  return ippStsNoErr;
}

IppStatus MaxMin(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi, int radius,
                 IppiBorderType border, WindowOp op) {
  if (IppStatus st = CheckPlanePair(pSrc, srcStep, pDst, dstStep, roi)) return st;
  if (radius < 0 || radius > (1 << 20)) return ippStsBadArgErr;
  BorderRule rule;
  // Replicated edge samples are already in the window: the window holds just
  // the positions inside the region.
  if (!ParseBorder(border, 0.0f, {kBaseReplicate}, &rule)) return ippStsBorderErr;
  return FilterWindow(pSrc, srcStep, pDst, dstStep, roi.width, roi.height, radius, rule, op);
}

}  // namespace

extern "C" {

IppStatus ippiFilterBoxBorderGetBufferSize(IppiSize roiSize, IppiSize maskSize, IppDataType dataType, int numChannels,
                                           int* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0 || maskSize.width <= 0 || maskSize.height <= 0) return ippStsSizeErr;
  if (maskSize.width % 2 == 0 || maskSize.height != maskSize.width) return ippStsBadArgErr;
  if (dataType != ipp32f || numChannels != 1) return ippStsBadArgErr;
  *pBufferSize = 64;  // the filter keeps its rows in memory of its own
  return ippStsNoErr;
}

IppStatus ippiFilterBoxBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                      IppiSize maskSize, IppiBorderType border, const Ipp32f* pBorderValue,
                                      Ipp8u* pBuffer) {
  if (!pBuffer) return ippStsNullPtrErr;
  if (IppStatus st = CheckPlanePair(pSrc, srcStep, pDst, dstStep, dstRoiSize)) return st;
  if (maskSize.width <= 0 || maskSize.height <= 0) return ippStsSizeErr;
  if (maskSize.width % 2 == 0 || maskSize.height != maskSize.width || maskSize.width > kLargestMask)
    return ippStsBadArgErr;
  BorderRule rule;
  const float value = pBorderValue ? *pBorderValue : 0.0f;
  if (!ParseBorder(border, value, {kBaseReplicate, kBaseMirror, kBaseConstant}, &rule)) return ippStsBorderErr;
  if (rule.base == kBaseConstant && !pBorderValue && !(rule.memTop && rule.memBottom && rule.memLeft && rule.memRight))
    return ippStsNullPtrErr;
  return FilterWindow(pSrc, srcStep, pDst, dstStep, dstRoiSize.width, dstRoiSize.height, maskSize.width / 2, rule,
                      kWindowSum);
}

IppStatus ippiFilterMaxSquare_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                      int radius, IppiBorderType border) {
  return MaxMin(pSrc, srcStep, pDst, dstStep, roiSize, radius, border, kWindowMax);
}

IppStatus ippiFilterMinSquare_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                      int radius, IppiBorderType border) {
  return MaxMin(pSrc, srcStep, pDst, dstStep, roiSize, radius, border, kWindowMin);
}

}  // extern "C"
