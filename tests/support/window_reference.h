// Independent double-precision reference of the square-window filters (box
// sum or mean, maximum, minimum) with every border rule, for any radius:
// along each direction, the 2r + 1 positions of a window are counted onto
// the positions they read (the line's own samples, samples in memory beside
// it, or the constant), whole mirror periods and runs beyond an edge
// counted at once, so a window far wider than the plane costs no more than
// one that fits. The plane is a parent grid with frames on the sides read in
// memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace window_ref {

enum Base : int { kConstant = 1, kReplicate = 3, kMirror = 4 };

// Position i of a line of n reflected about its edge samples (not repeated).
inline int64_t MirrorAt(int64_t i, int64_t n) {
  if (n == 1) return 0;
  const int64_t period = 2 * n - 2;
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

// One direction: a line of n samples with `frameBefore` / `frameAfter`
// positions of memory beside it on the sides read in memory.
struct AxisRule {
  int64_t n;
  bool memBefore, memAfter;
  int64_t frameBefore, frameAfter;
  int base;
};

// How often window [c - r, c + r] reads each position (index p + frameBefore
// for p in -frameBefore .. n + frameAfter - 1), and how often the constant.
struct AxisCounts {
  std::vector<double> counts;
  double constant = 0.0;
};

inline AxisCounts CountAxis(const AxisRule& a, int64_t c, int64_t r) {
  AxisCounts out;
  out.counts.assign(size_t(a.frameBefore + a.n + a.frameAfter), 0.0);
  auto add = [&](int64_t p, double times) { out.counts[size_t(p + a.frameBefore)] += times; };
  // The run [p0, p1] of positions beyond one edge, outside the line.
  auto beyond = [&](int64_t p0, int64_t p1, bool inMemory, int64_t edge) {
    if (p0 > p1) return;
    const int64_t length = p1 - p0 + 1;
    if (inMemory) {
      for (int64_t p = p0; p <= p1; ++p) add(p, 1.0);
    } else if (a.base == kConstant) {
      out.constant += double(length);
    } else if (a.base == kReplicate || a.n == 1) {
      add(edge, double(length));
    } else {
      const int64_t period = 2 * a.n - 2, whole = length / period;
      for (int64_t i = 0; i < a.n; ++i) add(i, double(whole) * (i == 0 || i == a.n - 1 ? 1.0 : 2.0));
      for (int64_t p = p0 + whole * period; p <= p1; ++p) add(MirrorAt(p, a.n), 1.0);
    }
  };
  const int64_t lo = c - r, hi = c + r;
  beyond(lo, std::min<int64_t>(hi, -1), a.memBefore, 0);
  for (int64_t p = std::max<int64_t>(lo, 0); p <= std::min<int64_t>(hi, a.n - 1); ++p) add(p, 1.0);
  beyond(std::max<int64_t>(lo, a.n), hi, a.memAfter, a.n - 1);
  return out;
}

enum Op : int { kSum = 0, kMax = 1, kMin = 2 };

// out[y][x] (width x height) of the window of radius r over `parent` (rows
// of ax.frameBefore + n + ax.frameAfter doubles, the plane at column
// ax.frameBefore of row ay.frameBefore); a sum divided by `divisor`. A NaN
// read gives NaN (also in the maximum and minimum).
inline std::vector<double> Window(const std::vector<double>& parent, const AxisRule& ax, const AxisRule& ay, int64_t r,
                                  Op op, double value, double divisor) {
  const int64_t pw = ax.frameBefore + ax.n + ax.frameAfter, ph = ay.frameBefore + ay.n + ay.frameAfter;
  std::vector<AxisCounts> cx, cy;
  for (int64_t x = 0; x < ax.n; ++x) cx.push_back(CountAxis(ax, x, r));
  for (int64_t y = 0; y < ay.n; ++y) cy.push_back(CountAxis(ay, y, r));
  // Along the rows first: rowPass[j][x] for every parent row j.
  std::vector<double> rowPass(size_t(ph * ax.n));
  for (int64_t j = 0; j < ph; ++j)
    for (int64_t x = 0; x < ax.n; ++x) {
      double acc = op == kSum ? 0.0 : op == kMax ? -INFINITY : INFINITY;
      bool nan = false;
      for (int64_t i = 0; i < pw; ++i) {
        const double t = cx[size_t(x)].counts[size_t(i)];
        if (t == 0.0) continue;
        const double v = parent[size_t(j * pw + i)];
        nan = nan || std::isnan(v);
        acc = op == kSum ? acc + t * v : op == kMax ? std::max(acc, v) : std::min(acc, v);
      }
      rowPass[size_t(j * ax.n + x)] = nan ? NAN : acc;
    }
  const double k = double(2 * r + 1);
  std::vector<double> out(size_t(ax.n * ay.n));
  for (int64_t y = 0; y < ay.n; ++y)
    for (int64_t x = 0; x < ax.n; ++x) {
      double acc = op == kSum ? 0.0 : op == kMax ? -INFINITY : INFINITY, cols = 0.0, rows = 0.0;
      bool nan = false;
      for (int64_t j = 0; j < ph; ++j) {
        const double t = cy[size_t(y)].counts[size_t(j)];
        if (t == 0.0) continue;
        const double v = rowPass[size_t(j * ax.n + x)];
        nan = nan || std::isnan(v);
        acc = op == kSum ? acc + t * v : op == kMax ? std::max(acc, v) : std::min(acc, v);
      }
      for (double t : cx[size_t(x)].counts) cols += t;
      for (double t : cy[size_t(y)].counts) rows += t;
      // Positions whose row or column is beyond a constant side read the constant.
      const double constant = k * k - cols * rows;
      if (constant > 0.0) {
        nan = nan || std::isnan(value);
        acc = op == kSum ? acc + constant * value : op == kMax ? std::max(acc, value) : std::min(acc, value);
      }
      out[size_t(y * ax.n + x)] = nan ? NAN : op == kSum ? acc / divisor : acc;
    }
  return out;
}

}  // namespace window_ref
