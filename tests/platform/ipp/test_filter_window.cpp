// The square-window filters (ippiFilterBoxBorder_32f_C1R, ippiFilterMaxSquare /
// MinSquare) against the double-precision window reference, for windows
// inside, as wide as and far wider than the plane, with every border rule and
// sides in memory, NaN and infinities, at 1 and 8 threads and at every SIMD
// level; tall windows on wide planes, split over the team; and a window of
// the largest radius on a small plane in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ipp/ipp.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/simd_level.h"
#include "tests/support/child_process.h"
#include "tests/support/floats.h"
#include "tests/support/threads.h"
#include "tests/support/window_reference.h"

namespace {

using window_ref::AxisRule;

struct BorderCase {
  const char* name;
  int type;  // IppiBorderType
  int base;  // window_ref::Base
  bool memTop, memBottom, memLeft, memRight;
  bool extremes;  // also the maximum and minimum (replicated or in-memory sides)
};

constexpr float kConstant = 0.25f;

const BorderCase kBorders[] = {
    {"replicate", ippBorderRepl, window_ref::kReplicate, false, false, false, false, true},
    {"mirror", ippBorderMirror, window_ref::kMirror, false, false, false, false, false},
    {"constant", ippBorderConstValue, window_ref::kConstant, false, false, false, false, false},
    {"all in memory", ippBorderInMem, window_ref::kReplicate, true, true, true, true, true},
    {"top and left in memory, replicate", ippBorderRepl | ippBorderInMemTop | ippBorderInMemLeft,
     window_ref::kReplicate, true, false, true, false, true},
    {"bottom and right in memory, mirror", ippBorderMirror | ippBorderInMemBottom | ippBorderInMemRight,
     window_ref::kMirror, false, true, false, true, false},
    {"left in memory, constant", ippBorderConstValue | ippBorderInMemLeft, window_ref::kConstant, false, false, true,
     false, false},
};

// A plane inside a parent whose frame is `frame` samples on its in-memory
// sides, filled with reproducible noise, NaN and infinities as asked.
struct Parent {
  int w, h, fl, fr, ft, fb, pw, ph;
  std::vector<float> samples;
  Parent(int width, int height, const BorderCase& b, int frame, bool specials)
      : w(width), h(height), fl(b.memLeft ? frame : 0), fr(b.memRight ? frame : 0), ft(b.memTop ? frame : 0),
        fb(b.memBottom ? frame : 0), pw(fl + w + fr), ph(ft + h + fb), samples(size_t(pw) * ph) {
    for (int j = 0; j < ph; ++j)
      for (int i = 0; i < pw; ++i) {
        uint32_t s = uint32_t(i) * 73856093u ^ uint32_t(j) * 19349663u ^ 0x9e3779b9u;
        s ^= s >> 13, s *= 0x5bd1e995u, s ^= s >> 15;
        samples[size_t(j) * pw + i] = float(s & 0xFFFF) / 65536.0f;
      }
    if (specials) {
      at(w / 2, h / 2) = zo_test::kNaN;
      at(0, h - 1) = zo_test::kInf;
    }
  }
  float& at(int x, int y) { return samples[size_t(y + ft) * pw + x + fl]; }
  const float* origin() const { return samples.data() + size_t(ft) * pw + fl; }
  int step() const { return pw * 4; }
};

// Runs the filter: the window's sums divided by the area, or the extremes.
IppStatus Filter(const Parent& p, const BorderCase& b, int r, window_ref::Op op, std::vector<float>* out) {
  out->assign(size_t(p.w) * p.h, -1.0f);
  const IppiSize roi{p.w, p.h};
  if (op == window_ref::kSum) {
    int bytes = 0;
    ippiFilterBoxBorderGetBufferSize(roi, IppiSize{2 * r + 1, 2 * r + 1}, ipp32f, 1, &bytes);
    std::vector<Ipp8u> buffer(static_cast<size_t>(bytes));
    return ippiFilterBoxBorder_32f_C1R(p.origin(), p.step(), out->data(), p.w * 4, roi, IppiSize{2 * r + 1, 2 * r + 1},
                                       IppiBorderType(b.type), &kConstant, buffer.data());
  }
  const auto fn = op == window_ref::kMax ? ippiFilterMaxSquare_32f_C1R : ippiFilterMinSquare_32f_C1R;
  return fn(p.origin(), p.step(), out->data(), p.w * 4, roi, r, IppiBorderType(b.type));
}

std::vector<double> Reference(const Parent& p, const BorderCase& b, int r, window_ref::Op op) {
  const AxisRule ax{p.w, b.memLeft, b.memRight, p.fl, p.fr, b.base};
  const AxisRule ay{p.h, b.memTop, b.memBottom, p.ft, p.fb, b.base};
  const std::vector<double> parent(p.samples.begin(), p.samples.end());
  const double k = 2.0 * r + 1.0;
  return window_ref::Window(parent, ax, ay, r, op, kConstant, k * k);
}

// Whether got matches the reference: NaN only for NaN, infinities exactly, the
// extremes exactly and means to a few units of single precision per sample.
bool Matches(float got, double want, window_ref::Op op) {
  if (std::isnan(want) || std::isnan(got)) return std::isnan(want) && std::isnan(got);
  if (std::isinf(want) || op != window_ref::kSum) return double(got) == want;
  return std::fabs(double(got) - want) <= 2e-5 * std::max(1.0, std::fabs(want));
}

// The radii of a w x h plane: the direct form (up to its largest, 10, whose
// maximum and minimum reach no further than the plane over replicated
// edges), block windows inside, as wide as and just beyond each side, and
// far beyond; largest first.
std::vector<int> Radii(int w, int h) {
  std::vector<int> r = {1 << 20, 5000, 100, 11, 10, 3, 0, w - 1, w, h - 1, h, h + 1, 2 * h};
  std::sort(r.begin(), r.end(), [](int a, int b) { return a > b; });
  r.erase(std::unique(r.begin(), r.end()), r.end());
  while (!r.empty() && r.back() < 0) r.pop_back();
  return r;
}

TEST(FilterSquareWindow, EqualsTheReferenceInsideAndFarBeyondThePlane) {
  const bool avx2 = zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
  for (int h : {1, 2, 40})
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 17})
      for (int r : Radii(w, h))
        for (const BorderCase& b : kBorders) {
          const bool inMemory = b.memTop || b.memBottom || b.memLeft || b.memRight;
          if (inMemory && r > 100) continue;  // the frame must hold the window
          for (bool specials : {false, true})
            for (window_ref::Op op : {window_ref::kSum, window_ref::kMax, window_ref::kMin}) {
              if (op != window_ref::kSum && !b.extremes) continue;
              const Parent p(w, h, b, r, specials);
              const std::vector<double> want = Reference(p, b, r, op);
              std::vector<float> first;
              bool haveFirst = false;
              for (zo::SimdLevel level : {zo::SimdLevel::kBaseline, zo::SimdLevel::kAvx2}) {
                if (level == zo::SimdLevel::kAvx2 && !avx2) continue;
                zo::LimitSimdLevelForTesting(level);
                for (int threads : {1, 8}) {
                  zo_test::ScopedThreads team(threads);
                  std::vector<float> got;
                  const std::string what = std::string(b.name) + " op " + std::to_string(op) + " " +
                                           std::to_string(w) + " x " + std::to_string(h) + " r " + std::to_string(r) +
                                           (specials ? " with NaN and infinity" : "") + " threads " +
                                           std::to_string(threads) + " simd " + std::to_string(int(level));
                  ASSERT_EQ(Filter(p, b, r, op, &got), ippStsNoErr) << what;
                  for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                      const size_t i = size_t(y) * w + x;
                      ASSERT_TRUE(Matches(got[i], want[i], op))
                          << what << " at " << x << "," << y << ": " << got[i] << " want " << want[i];
                    }
                  if (!haveFirst) first = got, haveFirst = true;
                  ASSERT_EQ(0, std::memcmp(first.data(), got.data(), got.size() * sizeof(float))) << what;
                }
              }
              zo::LimitSimdLevelForTesting(zo::SimdLevel::kAvx2);
            }
        }
}

// Planes many columns wide under windows as tall as or taller than the
// plane, where the rows make few blocks and the work goes over strips of
// columns and then over rows: the reference at 1, 3 and 8 threads, the same
// bits at each, written to another plane or over the source itself.
TEST(FilterSquareWindow, TallWindowsOnWidePlanesSplitOverTheTeamWithTheSameResults) {
  struct Case {
    int w, h, r;
  };
  const Case cases[] = {{600, 61, 100}, {700, 40, 25}, {520, 33, 5000}, {333, 20, 1 << 20}, {600, 90, 60}};
  for (const Case& c : cases)
    for (const BorderCase& b : kBorders) {
      const bool inMemory = b.memTop || b.memBottom || b.memLeft || b.memRight;
      if (inMemory && c.r > 100) continue;  // the frame must hold the window
      for (window_ref::Op op : {window_ref::kSum, window_ref::kMax, window_ref::kMin}) {
        if (op != window_ref::kSum && !b.extremes) continue;
        const Parent p(c.w, c.h, b, c.r, true);
        const std::vector<double> want = Reference(p, b, c.r, op);
        std::vector<float> first;
        for (bool inPlace : {false, true})
          for (int threads : {1, 3, 8}) {
            zo_test::ScopedThreads team(threads);
            const std::string what = std::string(b.name) + " op " + std::to_string(op) + " " + std::to_string(c.w) +
                                     " x " + std::to_string(c.h) + " r " + std::to_string(c.r) + " threads " +
                                     std::to_string(threads) + (inPlace ? " in place" : "");
            std::vector<float> got;
            if (inPlace) {
              Parent q = p;
              const IppiSize roi{q.w, q.h};
              float* plane = &q.at(0, 0);
              IppStatus st;
              if (op == window_ref::kSum) {
                const int k = 2 * c.r + 1;
                std::vector<Ipp8u> buffer(64);
                st = ippiFilterBoxBorder_32f_C1R(plane, q.step(), plane, q.step(), roi, IppiSize{k, k},
                                                 IppiBorderType(b.type), &kConstant, buffer.data());
              } else {
                st = (op == window_ref::kMax ? ippiFilterMaxSquare_32f_C1R : ippiFilterMinSquare_32f_C1R)(
                    plane, q.step(), plane, q.step(), roi, c.r, IppiBorderType(b.type));
              }
              ASSERT_EQ(st, ippStsNoErr) << what;
              for (int y = 0; y < q.h; ++y)
                for (int x = 0; x < q.w; ++x) got.push_back(q.at(x, y));
            } else {
              ASSERT_EQ(Filter(p, b, c.r, op, &got), ippStsNoErr) << what;
            }
            for (int y = 0; y < c.h; ++y)
              for (int x = 0; x < c.w; ++x) {
                const size_t i = size_t(y) * c.w + x;
                ASSERT_TRUE(Matches(got[i], want[i], op))
                    << what << " at " << x << "," << y << ": " << got[i] << " want " << want[i];
              }
            if (first.empty()) first = got;
            ASSERT_EQ(0, std::memcmp(first.data(), got.data(), got.size() * sizeof(float))) << what;
          }
      }
    }
}

// Bytes of the process's data segment (VmData), which holds its heap and
// anonymous mappings.
long DataBytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmData: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

// The largest radius the filters take, and one far beyond a larger plane, run
// in a child whose data may grow by no more than 64 MB: a window's rows are
// not widened by the radius.
TEST(FilterSquareWindow, LargestRadiusOnASmallPlaneRunsInBoundedMemory) {
  struct Case {
    int w, h, r;
  };
  for (const Case c : {Case{2, 21, 1 << 20}, Case{2, 21, 8000}, Case{300, 300, 8000}, Case{300, 300, 1 << 20}}) {
    const int status = zo_test::RunInChild([&] {
      // The runner's helper threads (their stacks, and a sanitizer's state
      // per thread) are made before the measure: the bound is on the
      // filters' own data.
      zo::ForRanges(int64_t{1} << 20, int64_t{1} << 10, [](int64_t, int64_t) {});
      const long now = DataBytes();
      if (now < 0) return 3;
      const rlimit limit{rlim_t(now) + (rlim_t(64) << 20), rlim_t(now) + (rlim_t(64) << 20)};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) return 4;
      std::vector<float> src(size_t(c.w) * c.h, 0.5f), dst(src.size());
      int bytes = 0;
      const int k = 2 * c.r + 1;
      ippiFilterBoxBorderGetBufferSize(IppiSize{c.w, c.h}, IppiSize{k, k}, ipp32f, 1, &bytes);
      std::vector<Ipp8u> buffer(static_cast<size_t>(bytes));
      const float one = 1.0f;
      for (int border : {int(ippBorderRepl), int(ippBorderMirror), int(ippBorderConstValue)})
        if (ippiFilterBoxBorder_32f_C1R(src.data(), c.w * 4, dst.data(), c.w * 4, IppiSize{c.w, c.h}, IppiSize{k, k},
                                        IppiBorderType(border), &one, buffer.data()) != ippStsNoErr)
          return 1;
      if (ippiFilterMaxSquare_32f_C1R(src.data(), c.w * 4, dst.data(), c.w * 4, IppiSize{c.w, c.h}, c.r,
                                      ippBorderRepl) != ippStsNoErr)
        return 2;
      return 0;
    });
    EXPECT_EQ(status, 0) << c.w << " x " << c.h << " r " << c.r;
  }
}

}  // namespace
