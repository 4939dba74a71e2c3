// Whole-plane copies and arithmetic: values against double-precision
// references, operand order, in-place aliasing, row padding left alone,
// refusals that leave the target as it was, and the threaded path.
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

// Samples that exercise rounding, signed zeros, infinities and NaN.
const float kSamples[] = {0.0f,  -0.0f, 1.0f,   -1.0f, 5.0f,    0.1f,   -2.75f, 1e-3f, 3.4e38f, -3.4e38f,
                          1e-40f, 7.0f, 1e30f, kInf,  -kInf,   kNaN,   123.456f, -0.3f, 2.0f, 16777217.0f};
// There are 20 samples. SampleAt and OtherSampleAt index them with different strides and offsets,
// so each operation meets many pairs, including signed zeros, infinities, NaN and the largest
// finite magnitudes.
constexpr int kSampleCount = sizeof(kSamples) / sizeof(kSamples[0]);

float SampleAt(int x, int y) { return kSamples[(x + 3 * y) % kSampleCount]; }
float OtherSampleAt(int x, int y) { return kSamples[(2 * x + 5 * y + 7) % kSampleCount]; }

// ---- copies ----

TEST(IppCopy, CopiesEveryBitOfTheRegionAndNothingElse) {
  // Source and destination differ in padding (2 vs 5) and offset (1 vs 0). Comparing Bits keeps
  // -0.0f and NaN exact where == would not, and GuardsIntact shows nothing outside the region was
  // written.
  for (int width : {1, 3, 4, 7, 16, 33}) {
    Plane src(width, 5, 2, 1), dst(width, 5, 5, 0);
    src.Fill(SampleAt);
    ASSERT_EQ(ippiCopy_32f_C1R(src.data(), src.step(), dst.data(), dst.step(), src.size()), ippStsNoErr);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < width; ++x) EXPECT_EQ(Bits(dst.at(x, y)), Bits(src.at(x, y))) << width << ": " << x << "," << y;
    EXPECT_TRUE(dst.GuardsIntact()) << width;
  }
}

TEST(IppCopy, OverlappingRegionsOfOneBufferEndAsIfCopiedThroughATemporary) {
  struct Case {
    int dx, dy;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {-1, -1}, {2, 0}, {-3, 0}, {0, 1}, {0, -2}, {1, -1}};
  // The buffer is 14 x 9 and holds i at index i, so each destination sample shows which source
  // index it came from. The 8 x 5 source at (3, 2) stays inside the buffer for every shift: dx =
  // -3 starts at column 0 and dx = 2 ends at column 12.
  const int stride = 14, rows = 9, w = 8, h = 5;
  for (const Case& c : cases) {
    std::vector<float> buf(stride * rows);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(i);
    // want is filled from the untouched buf, which is the copy-through-a-temporary result. For a
    // shift of (0, 1), a top-down row copy would overwrite source row 1 before reading it, and the
    // comparison would fail.
    std::vector<float> want = buf;
    const int sx = 3, sy = 2;  // source corner; the destination is shifted by (dx, dy)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) want[(sy + c.dy + y) * stride + sx + c.dx + x] = buf[(sy + y) * stride + sx + x];
    // Steps are in bytes, hence stride * 4.
    ASSERT_EQ(ippiCopy_32f_C1R(&buf[sy * stride + sx], stride * 4, &buf[(sy + c.dy) * stride + sx + c.dx], stride * 4,
                               {w, h}),
              ippStsNoErr);
    EXPECT_EQ(buf, want) << "shift " << c.dx << "," << c.dy;
  }
}

// ---- arithmetic with a constant ----

using ConstR = IppStatus (*)(const Ipp32f*, int, Ipp32f, Ipp32f*, int, IppiSize);
using ConstIR = IppStatus (*)(Ipp32f, Ipp32f*, int, IppiSize);

// Pairs the out-of-place and in-place forms of one constant operation with the double reference
// both must match.
struct ConstCase {
  const char* name;
  ConstR r;
  ConstIR ir;
  double (*ref)(double v, float c);  // in double, rounded once to float by the test
};

// Double has more than twice float's precision, so one float operation done in
// double and rounded to float is the correctly rounded float result.
const ConstCase kConstCases[] = {
    {"AddC", ippiAddC_32f_C1R, ippiAddC_32f_C1IR, [](double v, float c) { return v + c; }},
    {"SubC", ippiSubC_32f_C1R, ippiSubC_32f_C1IR, [](double v, float c) { return v - c; }},
    {"MulC", ippiMulC_32f_C1R, ippiMulC_32f_C1IR, [](double v, float c) { return v * c; }},
    // the sample times the float nearest 1/c
    {"DivC", ippiDivC_32f_C1R, ippiDivC_32f_C1IR, [](double v, float c) { return v * double(float(1.0 / c)); }},
};

TEST(IppArithConst, MatchesDoubleReferenceFromSourceInPlaceAndThroughTheSourceForm) {
  for (const ConstCase& k : kConstCases) {
    // c includes infinity. AddC and SubC then give infinities or NaN, MulC gives NaN for zero
    // samples, and DivC multiplies by float(1/inf) = 0.
    for (float c : {3.0f, -0.1f, 1e-3f, kInf}) {
      for (int width : {1, 5, 8, 13}) {
        // Three runs per case: src into dst, the in-place form on inPlace, and the out-of-place
        // form with viaR as both source and destination. Each plane has its own padding and
        // offset.
        Plane src(width, 4), dst(width, 4, 6, 0), inPlace(width, 4, 1, 1), viaR(width, 4, 2, 3);
        for (Plane* p : {&src, &inPlace, &viaR}) p->Fill(SampleAt);
        const std::string what = std::string(k.name) + " c=" + std::to_string(c) + " w=" + std::to_string(width);
        ASSERT_EQ(k.r(src.data(), src.step(), c, dst.data(), dst.step(), src.size()), ippStsNoErr) << what;
        ASSERT_EQ(k.ir(c, inPlace.data(), inPlace.step(), inPlace.size()), ippStsNoErr) << what;
        ASSERT_EQ(k.r(viaR.data(), viaR.step(), c, viaR.data(), viaR.step(), viaR.size()), ippStsNoErr) << what;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < width; ++x) {
            // src is never written, so its samples are the inputs of all three runs.
            const float want = float(k.ref(src.at(x, y), c));
            EXPECT_TRUE(SameFloat(dst.at(x, y), want)) << what << " of " << src.at(x, y);
            EXPECT_TRUE(SameFloat(inPlace.at(x, y), want)) << what << " in place, of " << src.at(x, y);
            EXPECT_TRUE(SameFloat(viaR.at(x, y), want)) << what << " src == dst, of " << src.at(x, y);
          }
        EXPECT_TRUE(dst.GuardsIntact()) << what;
        EXPECT_TRUE(inPlace.GuardsIntact()) << what;
      }
    }
  }
}

TEST(IppArithConst, DivCMultipliesByTheSinglePrecisionReciprocal) {
  // 5 / 3 rounds to 1.66666663f, but 5 x (1/3)f rounds to 1.66666675f.
  float v[2] = {5.0f, 9.0f};
  // A step of 8 bytes covers the two floats of a one-row region. For the second sample, 9 times
  // the float nearest 1/3 rounds back to exactly 3.0f.
  ASSERT_EQ(ippiDivC_32f_C1IR(3.0f, v, 8, {2, 1}), ippStsNoErr);
  EXPECT_EQ(v[0], 1.66666675f);
  EXPECT_EQ(v[1], 3.0f);
}

// ---- arithmetic of two images ----

using BinR = IppStatus (*)(const Ipp32f*, int, const Ipp32f*, int, Ipp32f*, int, IppiSize);
using BinIR = IppStatus (*)(const Ipp32f*, int, Ipp32f*, int, IppiSize);

struct BinCase {
  const char* name;
  BinR r;
  BinIR ir;
  double (*ref)(double first, double second);  // first = pSrc1 (pSrc of IR), second = pSrc2 (pSrcDst of IR)
};

// The Sub and Div references put the second operand first, matching the order checked by
// SubAndDivTakeTheSecondOperandFirst.
const BinCase kBinCases[] = {
    {"Add", ippiAdd_32f_C1R, ippiAdd_32f_C1IR, [](double a, double b) { return a + b; }},
    {"Sub", ippiSub_32f_C1R, ippiSub_32f_C1IR, [](double a, double b) { return b - a; }},
    {"Mul", ippiMul_32f_C1R, ippiMul_32f_C1IR, [](double a, double b) { return a * b; }},
    {"Div", ippiDiv_32f_C1R, ippiDiv_32f_C1IR, [](double a, double b) { return b / a; }},
};

TEST(IppArithImage, SubAndDivTakeTheSecondOperandFirst) {
  float first[2] = {1.0f, 2.0f}, second[2] = {10.0f, 10.0f}, out[2];
  // Each out element is checked after a different call; Div then overwrites both, giving {10, 5}.
  ASSERT_EQ(ippiSub_32f_C1R(first, 8, second, 8, out, 8, {2, 1}), ippStsNoErr);
  EXPECT_EQ(out[0], 9.0f);  // 10 - 1
  ASSERT_EQ(ippiDiv_32f_C1R(first, 8, second, 8, out, 8, {2, 1}), ippStsNoErr);
  EXPECT_EQ(out[1], 5.0f);  // 10 / 2
  // srcDst runs through both in-place calls: Sub_IR leaves {9, 8}, then Div_IR divides that by
  // first, giving {9, 4}.
  float srcDst[2] = {10.0f, 10.0f};
  ASSERT_EQ(ippiSub_32f_C1IR(first, 8, srcDst, 8, {2, 1}), ippStsNoErr);  // srcDst - src
  EXPECT_EQ(srcDst[0], 9.0f);
  ASSERT_EQ(ippiDiv_32f_C1IR(first, 8, srcDst, 8, {2, 1}), ippStsNoErr);  // srcDst / src
  EXPECT_EQ(srcDst[1], 4.0f);                                            // (10 - 2) / 2
}

TEST(IppArithImage, MatchesDoubleReferenceWithTheDestinationApartOrEqualToEitherSource) {
  for (const BinCase& k : kBinCases) {
    for (int width : {1, 6, 8, 21}) {
      const int h = 5;
      // a, b and dst use different paddings and offsets, so each step is applied to its own
      // buffer.
      Plane a(width, h, 1, 1), b(width, h, 4, 2), dst(width, h, 7, 0);
      a.Fill(SampleAt);
      b.Fill(OtherSampleAt);
      // Each is a copy of the whole Plane, buffer included. dstIsA and dstIsB become destinations
      // that alias the first or second source. ir starts with b's values because the in-place
      // pSrcDst is the second operand.
      Plane dstIsA = a, dstIsB = b, ir = b;
      const std::string what = std::string(k.name) + " w=" + std::to_string(width);
      ASSERT_EQ(k.r(a.data(), a.step(), b.data(), b.step(), dst.data(), dst.step(), a.size()), ippStsNoErr) << what;
      ASSERT_EQ(k.r(dstIsA.data(), dstIsA.step(), b.data(), b.step(), dstIsA.data(), dstIsA.step(), a.size()),
                ippStsNoErr);
      ASSERT_EQ(k.r(a.data(), a.step(), dstIsB.data(), dstIsB.step(), dstIsB.data(), dstIsB.step(), a.size()),
                ippStsNoErr);
      ASSERT_EQ(k.ir(a.data(), a.step(), ir.data(), ir.step(), a.size()), ippStsNoErr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < width; ++x) {
          // No run writes a or b, so they supply the operands for all four results.
          const float want = float(k.ref(a.at(x, y), b.at(x, y)));
          const std::string of = what + " of " + std::to_string(a.at(x, y)) + ", " + std::to_string(b.at(x, y));
          EXPECT_TRUE(SameFloat(dst.at(x, y), want)) << of;
          EXPECT_TRUE(SameFloat(dstIsA.at(x, y), want)) << of << " dst == pSrc1";
          EXPECT_TRUE(SameFloat(dstIsB.at(x, y), want)) << of << " dst == pSrc2";
          EXPECT_TRUE(SameFloat(ir.at(x, y), want)) << of << " in place";
        }
      EXPECT_TRUE(dst.GuardsIntact()) << what;
      EXPECT_TRUE(ir.GuardsIntact()) << what;
    }
  }
}

TEST(IppArithImage, DivisionByZeroSamplesGivesIeeeQuotients) {
  // One row of 4 floats, so the step is 16 bytes. The divisor comes first: 1/0 = +inf, -2/0 =
  // -inf, 3/-0 = -inf and 0/0 = NaN, with no refusal.
  float divisor[4] = {0.0f, 0.0f, -0.0f, 0.0f}, dividend[4] = {1.0f, -2.0f, 3.0f, 0.0f}, out[4];
  ASSERT_EQ(ippiDiv_32f_C1R(divisor, 16, dividend, 16, out, 16, {4, 1}), ippStsNoErr);
  EXPECT_EQ(out[0], kInf);
  EXPECT_EQ(out[1], -kInf);
  EXPECT_EQ(out[2], -kInf);
  // NaN never compares equal, so the last quotient is checked with isnan.
  EXPECT_TRUE(std::isnan(out[3]));
}

// ---- refusals ----

// One call of any primitive of this file, with up to two sources.
struct Call {
  const char* name;
  // Every primitive is wrapped to this one signature. Constant forms ignore the second source, the
  // C_IR forms ignore both sources, and the image IR forms take s1 as pSrc and d as pSrcDst.
  IppStatus (*run)(const float* s1, int st1, const float* s2, int st2, float* d, int dstStep, IppiSize roi);
  bool twoSources;
};

// twoSources is true only for the four out-of-place image operations, so only they get the null
// second-source fault.
const Call kCalls[] = {
    {"Copy", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiCopy_32f_C1R(s, ss, d, ds, r); }, false},
    {"AddC", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiAddC_32f_C1R(s, ss, 1.0f, d, ds, r); }, false},
    {"SubC", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiSubC_32f_C1R(s, ss, 1.0f, d, ds, r); }, false},
    {"MulC", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiMulC_32f_C1R(s, ss, 2.0f, d, ds, r); }, false},
    {"DivC", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiDivC_32f_C1R(s, ss, 2.0f, d, ds, r); }, false},
    {"AddC_IR", [](const float*, int, const float*, int, float* d, int ds, IppiSize r) { return ippiAddC_32f_C1IR(1.0f, d, ds, r); }, false},
    {"SubC_IR", [](const float*, int, const float*, int, float* d, int ds, IppiSize r) { return ippiSubC_32f_C1IR(1.0f, d, ds, r); }, false},
    {"MulC_IR", [](const float*, int, const float*, int, float* d, int ds, IppiSize r) { return ippiMulC_32f_C1IR(2.0f, d, ds, r); }, false},
    {"DivC_IR", [](const float*, int, const float*, int, float* d, int ds, IppiSize r) { return ippiDivC_32f_C1IR(2.0f, d, ds, r); }, false},
    {"Add", [](const float* a, int as, const float* b, int bs, float* d, int ds, IppiSize r) { return ippiAdd_32f_C1R(a, as, b, bs, d, ds, r); }, true},
    {"Sub", [](const float* a, int as, const float* b, int bs, float* d, int ds, IppiSize r) { return ippiSub_32f_C1R(a, as, b, bs, d, ds, r); }, true},
    {"Mul", [](const float* a, int as, const float* b, int bs, float* d, int ds, IppiSize r) { return ippiMul_32f_C1R(a, as, b, bs, d, ds, r); }, true},
    {"Div", [](const float* a, int as, const float* b, int bs, float* d, int ds, IppiSize r) { return ippiDiv_32f_C1R(a, as, b, bs, d, ds, r); }, true},
    {"Add_IR", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiAdd_32f_C1IR(s, ss, d, ds, r); }, false},
    {"Sub_IR", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiSub_32f_C1IR(s, ss, d, ds, r); }, false},
    {"Mul_IR", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiMul_32f_C1IR(s, ss, d, ds, r); }, false},
    {"Div_IR", [](const float* s, int ss, const float*, int, float* d, int ds, IppiSize r) { return ippiDiv_32f_C1IR(s, ss, d, ds, r); }, false},
};

TEST(IppArithRefusal, BadArgumentsGiveTheirStatusAndLeaveTheTargetUntouched) {
  // Each fault spoils one argument of an otherwise valid call on 6 x 3 planes.
  enum Fault { kNullSrc, kNullSrc2, kNullDst, kZeroWidth, kNegativeHeight, kShortDstStep, kShortSrcStep, kOddStep, kMisaligned };
  struct FaultCase {
    Fault fault;
    IppStatus status;
  };
  const FaultCase faults[] = {{kNullSrc, ippStsNullPtrErr},     {kNullSrc2, ippStsNullPtrErr},
                              {kNullDst, ippStsNullPtrErr},     {kZeroWidth, ippStsSizeErr},
                              {kNegativeHeight, ippStsSizeErr}, {kShortDstStep, ippStsStepErr},
                              {kShortSrcStep, ippStsStepErr},   {kOddStep, ippStsStepErr},
                              {kMisaligned, ippStsBadArgErr}};
  for (const Call& call : kCalls) {
    // Chosen by name: the constant in-place forms have no source argument, so the null-source and
    // short-source-step faults are skipped for them. Add_IR and the like do not contain C_IR and
    // keep those faults.
    const bool inPlaceOnly = std::string(call.name).find("C_IR") != std::string::npos;
    for (const FaultCase& f : faults) {
      if (inPlaceOnly && (f.fault == kNullSrc || f.fault == kShortSrcStep)) continue;  // no source argument
      if (!call.twoSources && f.fault == kNullSrc2) continue;
      Plane src(6, 3), src2(6, 3), dst(6, 3);
      src.Fill(SampleAt);
      src2.Fill(OtherSampleAt);
      dst.Fill([](int x, int y) { return float(100 * y + x); });
      const float* s = src.data();
      const float* s2 = src2.data();
      float* d = dst.data();
      int srcStep = src.step(), dstStep = dst.step();
      IppiSize roi = dst.size();
      switch (f.fault) {
        case kNullSrc: s = nullptr; break;
        case kNullSrc2: s2 = nullptr; break;
        case kNullDst: d = nullptr; break;
        case kZeroWidth: roi.width = 0; break;
        case kNegativeHeight: roi.height = -1; break;
        // For width 6 this is 20 bytes, one float shorter than a 24-byte row.
        case kShortDstStep: dstStep = 4 * roi.width - 4; break;
        case kShortSrcStep: srcStep = 4 * roi.width - 4; break;
        // Adding 2 bytes to a valid step gives a step that is not a multiple of 4.
        case kOddStep: dstStep += 2; break;
        // Moves the destination one byte inside its own buffer, so the whole-buffer comparison
        // below also covers the bytes it straddles.
        case kMisaligned: d = reinterpret_cast<float*>(reinterpret_cast<char*>(d) + 1); break;
      }
      // memcmp over the whole buffer, guards included, compares bytes, so NaN samples still match
      // themselves.
      const std::vector<float> before = dst.buf;
      // Two-source calls receive srcStep for both sources, so a short source step reaches both.
      EXPECT_EQ(call.run(s, srcStep, s2, srcStep, d, dstStep, roi), f.status) << call.name << " fault " << f.fault;
      EXPECT_EQ(std::memcmp(before.data(), dst.buf.data(), before.size() * 4), 0) << call.name << " fault " << f.fault;
    }
  }
}

TEST(IppArithRefusal, DivisionByTheConstantZeroIsRefused) {
  // Both signed zeros must be refused. The in-place call targets src, so the src comparison covers
  // that refusal and the dst comparison the out-of-place one.
  for (float zero : {0.0f, -0.0f}) {
    Plane src(5, 2), dst(5, 2);
    src.Fill(SampleAt);
    dst.Fill(OtherSampleAt);
    const std::vector<float> srcBefore = src.buf, dstBefore = dst.buf;
    EXPECT_EQ(ippiDivC_32f_C1R(src.data(), src.step(), zero, dst.data(), dst.step(), src.size()), ippStsDivByZeroErr);
    EXPECT_EQ(ippiDivC_32f_C1IR(zero, src.data(), src.step(), src.size()), ippStsDivByZeroErr);
    EXPECT_EQ(std::memcmp(dstBefore.data(), dst.buf.data(), dstBefore.size() * 4), 0);
    EXPECT_EQ(std::memcmp(srcBefore.data(), src.buf.data(), srcBefore.size() * 4), 0);
  }
}

// ---- regions large enough to be split over threads ----

TEST(IppArithLarge, ThreadedRegionsMatchTheReferenceWithOneThreadAndWithAll) {
  ThreadCount restore;
  const int w = 701, h = 397;  // 278297 samples: rows split over two threads where available
  // The first pass uses one thread and the second all available ones; with a single thread both
  // passes are the same.
  for (int threads : {1, omp_get_max_threads()}) {
    omp_set_num_threads(threads);
    Plane a(w, h), b(w, h, 5, 0);
    a.Fill([](int x, int y) { return float(x) * 0.37f - float(y); });
    b.Fill([](int x, int y) { return float(y + 1) * 1.7f + float(x % 11); });
    for (const BinCase& k : kBinCases) {
      // Each operation gets a fresh dst with padding 2 and offset 2.
      Plane dst(w, h, 2, 2);
      ASSERT_EQ(k.r(a.data(), a.step(), b.data(), b.step(), dst.data(), dst.step(), a.size()), ippStsNoErr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_TRUE(SameFloat(dst.at(x, y), float(k.ref(a.at(x, y), b.at(x, y)))))
              << k.name << " threads " << threads << " at " << x << "," << y;
      EXPECT_TRUE(dst.GuardsIntact());
    }
    for (const ConstCase& k : kConstCases) {
      // The in-place constant forms run with c = 0.3 on a copy of a, leaving a intact as the
      // reference input.
      Plane dst = a;
      ASSERT_EQ(k.ir(0.3f, dst.data(), dst.step(), dst.size()), ippStsNoErr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_TRUE(SameFloat(dst.at(x, y), float(k.ref(a.at(x, y), 0.3f))))
              << k.name << " threads " << threads << " at " << x << "," << y;
    }
    Plane copy(w, h, 9, 3);
    ASSERT_EQ(ippiCopy_32f_C1R(a.data(), a.step(), copy.data(), copy.step(), a.size()), ippStsNoErr);
    // The copy's padding (9) and offset (3) differ from a's (3 and 1), so rows are compared one at
    // a time, w floats each, byte for byte.
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(&copy.at(0, y), &a.at(0, y), size_t(w) * 4), 0) << "threads " << threads << " row " << y;
    EXPECT_TRUE(copy.GuardsIntact());
  }
}

}  // namespace
