// Whole-plane thresholds: strict comparisons (equal samples kept), NaN passed
// through, worked examples of the clamping uses, in-place forms, row padding
// left alone, refusals that leave the target as it was, and the threaded path.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/ipp/ipp.h"
#include "tests/platform/ipp/plane_fixture.h"

namespace {

using namespace ipp_test;

// One input sample and the value the threshold must leave in its place.
struct Mapping {
  float in, out;
};

// Lays the mappings out over a region of the given width (cycling), runs
// `apply` from a source into a padded destination, in place through the
// source form and through `applyInPlace` when given, and checks every sample
// and the padding.
template <class Apply, class ApplyInPlace>
void ExpectMappings(const std::string& what, const std::vector<Mapping>& cases, Apply apply,
                    ApplyInPlace applyInPlace) {
  // Each width lays the same cases out differently across rows, so a row boundary falls at several
  // points in the case list.
  for (int width : {1, 4, 6, 11}) {
    // Rows are the case count divided by the width, rounded up, plus one more, so every case
    // appears at least once. With 11 cases at width 4: (11 + 3) / 4 = 3, plus 1 gives 4 rows and
    // 16 samples.
    const int h = int((cases.size() + width - 1) / width) + 1;
    // Cases repeat in row-major order modulo their count. At width 4 with 11 cases, sample (1, 2)
    // is index 9 and so gets case 9.
    auto pick = [&](int x, int y) { return cases[(size_t(y) * width + x) % cases.size()]; };
    // There are three targets: a separate destination, one plane passed as both source and
    // destination, and one run through the in-place form. Each target's padding is checked
    // afterwards.
    Plane src(width, h), dst(width, h, 5, 0), same(width, h, 2, 2), inPlace(width, h, 1, 3);
    // The destination is not filled; only the planes read as input carry the cases.
    for (Plane* p : {&src, &same, &inPlace}) p->Fill([&](int x, int y) { return pick(x, y).in; });
    // ASSERT inside this void helper returns from the helper alone, so a failed call skips the
    // sample checks for the current width.
    ASSERT_EQ(apply(src.data(), src.step(), dst.data(), dst.step(), src.size()), ippStsNoErr) << what;
    ASSERT_EQ(apply(same.data(), same.step(), same.data(), same.step(), same.size()), ippStsNoErr) << what;
    ASSERT_EQ(applyInPlace(inPlace.data(), inPlace.step(), inPlace.size()), ippStsNoErr) << what;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < width; ++x) {
        const Mapping m = pick(x, y);
        // SameFloat is used rather than ==, because expected outputs include NaN, which == never
        // matches.
        EXPECT_TRUE(SameFloat(dst.at(x, y), m.out)) << what << " of " << m.in << " w=" << width;
        EXPECT_TRUE(SameFloat(same.at(x, y), m.out)) << what << " src == dst, of " << m.in << " w=" << width;
        EXPECT_TRUE(SameFloat(inPlace.at(x, y), m.out)) << what << " in place, of " << m.in << " w=" << width;
      }
    EXPECT_TRUE(dst.GuardsIntact()) << what;
    EXPECT_TRUE(same.GuardsIntact()) << what;
    EXPECT_TRUE(inPlace.GuardsIntact()) << what;
  }
}

// The source form used on one plane stands in for a missing in-place form.
template <class Apply>
auto ThroughSourceForm(Apply apply) {
  // The same pointer and step go in as both source and destination.
  return [apply](float* p, int step, IppiSize roi) { return apply(p, step, p, step, roi); };
}

TEST(IppThreshold, LTValGTValReplacesStrictlyBelowAndAboveAndKeepsEqualSamplesAndNaN) {
  struct Case {
    float tLT, vLT, tGT, vGT;
    std::vector<Mapping> map;
  };
  // Strictness shows in the first case. 0.2 is kept because it is not below 0.2, while 0.19999999f
  // is below it and becomes 0. In the second case -0 is not below +0, so it stays -0. In the first
  // case it is below 0.2 and is replaced by +0.
  const Case cases[] = {
      // Threshold(0.2, 0, 0.8, 1)
      {0.2f, 0.0f, 0.8f, 1.0f,
       {{0.1f, 0.0f}, {0.2f, 0.2f}, {0.5f, 0.5f}, {0.8f, 0.8f}, {0.9f, 1.0f}, {-kInf, 0.0f}, {kInf, 1.0f},
        {kNaN, kNaN}, {-0.0f, 0.0f}, {0.19999999f, 0.0f}, {0.80000007f, 1.0f}}},
      // Threshold_I(1): clamp to [0, 1]
      {0.0f, 0.0f, 1.0f, 1.0f, {{-0.5f, 0.0f}, {0.5f, 0.5f}, {1.5f, 1.0f}, {-0.0f, -0.0f}, {1.0f, 1.0f}, {kNaN, kNaN}}},
      // equal thresholds, replacement values outside the range
      {2.0f, -7.0f, 2.0f, 9.0f, {{1.0f, -7.0f}, {2.0f, 2.0f}, {3.0f, 9.0f}, {kNaN, kNaN}}},
      // a NaN replacement value is written as any other
      {0.0f, kNaN, 10.0f, kInf, {{-1.0f, kNaN}, {5.0f, 5.0f}, {11.0f, kInf}}},
  };
  for (const Case& c : cases) {
    // The label carries the four arguments, so a failure names the case it came from.
    const std::string what = "LTValGTVal(" + std::to_string(c.tLT) + ", " + std::to_string(c.vLT) + ", " +
                             std::to_string(c.tGT) + ", " + std::to_string(c.vGT) + ")";
    ExpectMappings(
        what, c.map,
        [&](const float* s, int ss, float* d, int ds, IppiSize r) {
          return ippiThreshold_LTValGTVal_32f_C1R(s, ss, d, ds, r, c.tLT, c.vLT, c.tGT, c.vGT);
        },
        [&](float* p, int st, IppiSize r) {
          return ippiThreshold_LTValGTVal_32f_C1IR(p, st, r, c.tLT, c.vLT, c.tGT, c.vGT);
        });
  }
}

TEST(IppThreshold, GTAndLTClampStrictlyAndKeepNaN) {
  // 1.0000001f is just above 1 and is clamped to 1, while -inf passes GT untouched.
  const std::vector<Mapping> gt = {{0.5f, 0.5f}, {1.0f, 1.0f},  {1.0000001f, 1.0f}, {7.0f, 1.0f},
                                   {kInf, 1.0f}, {-kInf, -kInf}, {kNaN, kNaN}};
  auto applyGT = [](const float* s, int ss, float* d, int ds, IppiSize r) {
    return ippiThreshold_GT_32f_C1R(s, ss, d, ds, r, 1.0f);
  };
  ExpectMappings("GT(1)", gt, applyGT, ThroughSourceForm(applyGT));

  // The tiny negative -1e-45f is still below 0 and becomes 0, whereas -0 is not below +0 and keeps
  // its sign.
  const std::vector<Mapping> lt = {{0.5f, 0.5f}, {0.0f, 0.0f},   {-0.0f, -0.0f}, {-1e-45f, 0.0f},
                                   {-3.0f, 0.0f}, {-kInf, 0.0f}, {kInf, kInf},   {kNaN, kNaN}};
  auto applyLT = [](const float* s, int ss, float* d, int ds, IppiSize r) {
    return ippiThreshold_LT_32f_C1R(s, ss, d, ds, r, 0.0f);
  };
  ExpectMappings("LT(0)", lt, applyLT, ThroughSourceForm(applyLT));

  // Strictness shows with signed zeros: +0 is not above -0, -0 not below +0.
  const std::vector<Mapping> gtMinusZero = {{0.0f, 0.0f}, {1.0f, -0.0f}, {-1.0f, -1.0f}};
  // With threshold -0, an input of 1 is above it and is replaced by the threshold itself, so the
  // output carries the negative sign.
  auto applyGTMinusZero = [](const float* s, int ss, float* d, int ds, IppiSize r) {
    return ippiThreshold_GT_32f_C1R(s, ss, d, ds, r, -0.0f);
  };
  ExpectMappings("GT(-0)", gtMinusZero, applyGTMinusZero, ThroughSourceForm(applyGTMinusZero));

  // A NaN threshold compares false with everything: nothing changes.
  const std::vector<Mapping> keep = {{-1.0f, -1.0f}, {0.0f, 0.0f}, {kInf, kInf}};
  // Any ordered comparison with NaN is false, so neither GT nor LT finds a sample to replace.
  auto gtNaN = [](const float* s, int ss, float* d, int ds, IppiSize r) {
    return ippiThreshold_GT_32f_C1R(s, ss, d, ds, r, kNaN);
  };
  auto ltNaN = [](const float* s, int ss, float* d, int ds, IppiSize r) {
    return ippiThreshold_LT_32f_C1R(s, ss, d, ds, r, kNaN);
  };
  ExpectMappings("GT(NaN)", keep, gtNaN, ThroughSourceForm(gtNaN));
  ExpectMappings("LT(NaN)", keep, ltNaN, ThroughSourceForm(ltNaN));
}

TEST(IppThreshold, RefusalsLeaveTheTargetUntouched) {
  using Run = IppStatus (*)(const float*, int, float*, int, IppiSize);
  struct Call {
    const char* name;
    Run run;
  };
  // Every call is wrapped to one signature. The in-place forms ignore the source arguments and
  // work on the target alone.
  const Call calls[] = {
      {"LTValGTVal", [](const float* s, int ss, float* d, int ds, IppiSize r) {
         return ippiThreshold_LTValGTVal_32f_C1R(s, ss, d, ds, r, 0.0f, 0.0f, 1.0f, 1.0f); }},
      {"LTValGTVal_IR", [](const float*, int, float* d, int ds, IppiSize r) {
         return ippiThreshold_LTValGTVal_32f_C1IR(d, ds, r, 0.0f, 0.0f, 1.0f, 1.0f); }},
      {"GT", [](const float* s, int ss, float* d, int ds, IppiSize r) { return ippiThreshold_GT_32f_C1R(s, ss, d, ds, r, 0.5f); }},
      {"LT", [](const float* s, int ss, float* d, int ds, IppiSize r) { return ippiThreshold_LT_32f_C1R(s, ss, d, ds, r, 0.5f); }},
      // Lower bound above the upper: Threshold_I with a negative level changes nothing.
      {"LTValGTVal 0 > -1", [](const float* s, int ss, float* d, int ds, IppiSize r) {
         return ippiThreshold_LTValGTVal_32f_C1R(s, ss, d, ds, r, 0.0f, 0.0f, -1.0f, -1.0f); }},
      {"LTValGTVal_IR 0 > -1", [](const float*, int, float* d, int ds, IppiSize r) {
         return ippiThreshold_LTValGTVal_32f_C1IR(d, ds, r, 0.0f, 0.0f, -1.0f, -1.0f); }},
  };
  struct Fault {
    const char* what;
    bool nullSrc, nullDst;
    IppiSize roi;
    int dstStepDelta;
  };
  // A delta of 1 makes the step not a multiple of sizeof(float). A delta of -36 shrinks the step
  // below one row of the region.
  const Fault faults[] = {
      {"valid arguments", false, false, {6, 3}, 0},  {"null source", true, false, {6, 3}, 0},
      {"null target", false, true, {6, 3}, 0},       {"width 0", false, false, {0, 3}, 0},
      {"height -2", false, false, {6, -2}, 0},       {"step shorter than a row", false, false, {6, 3}, -36},
      {"step not whole samples", false, false, {6, 3}, 1},
  };
  for (const Call& call : calls) {
    const std::string name = call.name;
    // The call kind is read from its name: "0 > -1" marks reversed bounds, and "_IR" marks the
    // in-place forms.
    const bool reversedBounds = name.find("0 > -1") != std::string::npos;
    const bool inPlace = name.find("_IR") != std::string::npos;
    for (const Fault& f : faults) {
      Plane src(6, 3), dst(6, 3);
      // The values are x - 0.75 y, so they range from -1.5 to 5 and fall on both sides of 0, 0.5
      // and 1.
      src.Fill([](int x, int y) { return float(x) - float(y) * 0.75f; });  // values on both sides of every bound
      dst.Fill([](int x, int y) { return float(x) - float(y) * 0.75f; });
      // A null source is skipped for the in-place forms, since they take no source.
      if (f.nullSrc && inPlace) continue;  // no source argument
      // Checks rank null pointers first, then size, then step, then reversed bounds. A case with
      // reversed bounds and a null target therefore expects ippStsNullPtrErr.
      IppStatus want = f.nullSrc || f.nullDst        ? ippStsNullPtrErr
                       : f.roi.width <= 0 || f.roi.height <= 0 ? ippStsSizeErr
                       : f.dstStepDelta != 0                    ? ippStsStepErr
                       : reversedBounds                         ? ippStsThresholdErr
                                                                : ippStsNoErr;
      // Valid arguments would write the target, so only the refusals are compared against the old
      // contents.
      if (want == ippStsNoErr) continue;
      // The whole buffer is copied, padding included, so a stray write anywhere is caught.
      const std::vector<float> before = dst.buf;
      EXPECT_EQ(call.run(f.nullSrc ? nullptr : src.data(), src.step(), f.nullDst ? nullptr : dst.data(),
                         dst.step() + f.dstStepDelta, f.roi),
                want)
          << call.name << ": " << f.what;
      // Four is sizeof(float): the comparison covers every sample of the buffer.
      EXPECT_EQ(std::memcmp(before.data(), dst.buf.data(), before.size() * 4), 0) << call.name << ": " << f.what;
    }
  }
}

TEST(IppThreshold, ThreadedRegionsAreComputedWholly) {
  ThreadCount restore;
  const int w = 701, h = 397;  // rows split over two threads where available
  // There is one run on a single thread and one with the most threads available. Where only one is
  // available, both runs are the same.
  for (int threads : {1, omp_get_max_threads()}) {
    omp_set_num_threads(threads);
    Plane src(w, h), dst(w, h, 4, 0);
    // (x*31 + y*17) % 200 lies in 0..199, giving values from -0.5 to 1.49 in steps of 0.01. For
    // example, (0, 0) gives -0.5, which maps to -1.
    src.Fill([](int x, int y) { return float((x * 31 + y * 17) % 200) * 0.01f - 0.5f; });  // -0.5 .. 1.49
    ASSERT_EQ(ippiThreshold_LTValGTVal_32f_C1R(src.data(), src.step(), dst.data(), dst.step(), src.size(), 0.0f, -1.0f,
                                               1.0f, 2.0f),
              ippStsNoErr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float v = src.at(x, y);
        // Exact equality holds because each output is either the source value or a replacement
        // constant, with no arithmetic in between.
        ASSERT_EQ(dst.at(x, y), v < 0.0f ? -1.0f : v > 1.0f ? 2.0f : v) << x << "," << y << " threads " << threads;
      }
    // Passing this check means no thread wrote past its rows into the padding.
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

}  // namespace
