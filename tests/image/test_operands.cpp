// Operands of the source-form operations of ZoImage: a source that does not
// cover the target is refused before anything is written, and a source that
// shares samples with the target is read as it was on entry, however it
// overlaps and at any thread count. References come from copies of the
// operands taken before the call, through double-precision formulas where
// they are plain (rounded once to float, exact for +, -, x, / and square
// root) and through the same operation on the copies where they are not (the
// colour conversions and the colour difference, tested on their own elsewhere).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/zo_image.h"
#include "platform/ipp/refusal.h"
#include "tests/support/errors.h"
#include "tests/support/floats.h"
#include "tests/support/images.h"
#include "tests/support/threads.h"

namespace {

// Positive samples that differ from row to row and from plane to plane, so
// a sample read from the wrong row, or after it was written, shows.
float Sample(int p, int x, int y) { return 0.5f + static_cast<float>((x * 7 + y * 13 + p * 101) % 1000) / 500.0f; }

void Fill(ZoImage& image) {
  for (int p = 0; p < image.planeCount; ++p)
    for (int y = 0; y < image.size.height; ++y)
      for (int x = 0; x < image.size.width; ++x) *image.At(p, x, y) = Sample(p, x, y);
}

// An image of the target's shape whose sample (p, x, y) is f(p, x, y).
ZoImage Expected(const ZoImage& like, const std::function<double(int, int, int)>& f) {
  ZoImage out(like.size, like.planeCount);
  for (int p = 0; p < like.planeCount; ++p)
    for (int y = 0; y < like.size.height; ++y)
      for (int x = 0; x < like.size.width; ++x) *out.At(p, x, y) = static_cast<float>(f(p, x, y));
  return out;
}

double At(const ZoImage& image, int p, int x, int y) { return *image.At(p, x, y); }

// ---- sizes -----------------------------------------------------------------------

TEST(ZoImageOperands, SourceThatDoesNotCoverTheTargetIsRefusedBeforeAnythingIsWritten) {
  ZoImage big(8, 2, 3);
  Fill(big);
  for (const IppiSize small : {IppiSize{8, 1}, IppiSize{7, 2}}) {
    ZoImage s(small, 3);
    Fill(s);
    const ZoImage one = s.Plane(0);
    const std::string given = zo::SizeText(small) + ")";
    struct Case {
      const char* subject;
      std::function<void(ZoImage&)> step;
    };
    const Case cases[] = {
        {"the left operand of a ZoImage expression", [&](ZoImage& t) { t = s * 2.0f; }},
        {"the left operand of a ZoImage expression", [&](ZoImage& t) { t = -s; }},
        {"the left operand of a ZoImage expression", [&](ZoImage& t) { t = s + big; }},
        {"the right operand of a ZoImage expression", [&](ZoImage& t) { t = big / s; }},
        {"the source of a ZoImage copy", [&](ZoImage& t) { t.Copy(s); }},
        {"the source of a ZoImage copy", [&](ZoImage& t) { t = s; }},
        {"the source of ZoImage::Abs", [&](ZoImage& t) { t.Abs(s); }},
        {"the source of ZoImage::Sqrt", [&](ZoImage& t) { t.Sqrt(s); }},
        {"the source of ZoImage::Log", [&](ZoImage& t) { t.Log(s); }},
        {"the source of ZoImage::Threshold", [&](ZoImage& t) { t.Threshold(s, 1.0f, 0.0f, 2.0f, 3.0f); }},
        {"the source of ZoImage::Threshold_GT", [&](ZoImage& t) { t.Threshold_GT(s, 1.0f); }},
        {"the source of ZoImage::Threshold_LT", [&](ZoImage& t) { t.Threshold_LT(s, 1.0f); }},
        {"the operand of ZoImage +=", [&](ZoImage& t) { t += s; }},
        {"the operand of ZoImage -=", [&](ZoImage& t) { t -= s; }},
        {"the operand of ZoImage *=", [&](ZoImage& t) { t *= s; }},
        {"the operand of ZoImage *=", [&](ZoImage& t) { t *= one; }},
        {"the operand of ZoImage /=", [&](ZoImage& t) { t /= s; }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.subject) + " given " + given);
      ZoImage t(8, 2, 3);
      Fill(t);
      t *= 3.0f;
      const auto before = zo_test::ImageBits(t);
      EXPECT_EQ(zo_test::MessageOf<std::invalid_argument>([&] { c.step(t); }),
                std::string(c.subject) + " must cover the target's 8 x 2 (given " + given);
      EXPECT_TRUE(zo_test::ImageBits(t) == before) << "the target was written";
    }
  }

  // A source that covers the target is read over the target's size.
  ZoImage t(5, 1, 3);
  t = big * 2.0f;
  EXPECT_EQ(zo_test::ImageBits(t),
            zo_test::ImageBits(Expected(t, [&](int p, int x, int y) { return 2.0 * At(big, p, x, y); })));
}

// ---- overlapping operands -----------------------------------------------------------

// Whether got matches want within a tolerance relative to the larger of 1 and
// |want| (0: bit for bit; NaN matches NaN).
::testing::AssertionResult Matches(float got, float want, double tolerance) {
  if (tolerance == 0.0) return zo_test::SameFloat(got, want);
  if (std::fabs(double(got) - want) <= tolerance * std::max(1.0, std::fabs(double(want))))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << " want " << want;
}

// Every sample of `got` against `want` (same shape), naming the first that differs.
::testing::AssertionResult SameSamples(const ZoImage& got, const ZoImage& want, double tolerance = 0.0) {
  for (int p = 0; p < want.planeCount; ++p)
    for (int y = 0; y < want.size.height; ++y)
      for (int x = 0; x < want.size.width; ++x) {
        ::testing::AssertionResult match = Matches(*got.At(p, x, y), *want.At(p, x, y), tolerance);
        if (!match) return match << " at plane " << p << " (" << x << ", " << y << ")";
      }
  return ::testing::AssertionSuccess();
}

// One source-form operation: its source and target sizes, the rows between
// them within the parent, what it does and the target it should leave, made
// from copies of the source (s0) and target (t0) as they were on entry.
struct OverlapCase {
  const char* name;
  IppiSize src;
  IppiSize tgt;
  int shift;
  std::function<void(ZoImage& t, const ZoImage& s)> op;
  std::function<ZoImage(const ZoImage& s0, const ZoImage& t0)> reference;
  double tolerance;  // relative, at least 1 in magnitude; 0: bit for bit
};

// Runs the case with the target `shift` rows below (targetBelow) or above the
// source in a three-plane parent of 256 x 2400 samples, and checks the target
// against the reference and every other sample of the parent against its
// value on entry.
void RunOverlap(const OverlapCase& c, bool targetBelow) {
  ZoImage parent(256, 2400, 3);
  Fill(parent);
  const int srcY = targetBelow ? 0 : c.shift;
  const int tgtY = targetBelow ? c.shift : 0;
  ZoImage s = parent.ROI(0, srcY, c.src.width, c.src.height);
  ZoImage t = parent.ROI(0, tgtY, c.tgt.width, c.tgt.height);
  const ZoImage s0(s), t0(t), parent0(parent);
  const ZoImage want = c.reference(s0, t0);

  c.op(t, s);

  EXPECT_TRUE(SameSamples(t, want, c.tolerance)) << "in the target";
  // The parent as it is now with the target's samples put back as they were.
  ZoImage outside(parent);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < c.tgt.height; ++y)
      for (int x = 0; x < c.tgt.width; ++x) *outside.At(p, x, tgtY + y) = *t0.At(p, x, y);
  EXPECT_TRUE(SameSamples(outside, parent0)) << "outside the target";
}

std::function<ZoImage(const ZoImage&, const ZoImage&)> PerSample(
    const std::function<double(const ZoImage& s0, const ZoImage& t0, int p, int x, int y)>& f) {
  return [f](const ZoImage& s0, const ZoImage& t0) {
    return Expected(t0, [&](int p, int x, int y) { return f(s0, t0, p, x, y); });
  };
}

// The operation itself on copies of its operands, for the conversions.
std::function<ZoImage(const ZoImage&, const ZoImage&)> OnCopies(
    const std::function<void(ZoImage& t, const ZoImage& s)>& op) {
  return [op](const ZoImage& s0, const ZoImage& t0) {
    ZoImage t(t0);
    op(t, s0);
    return t;
  };
}

constexpr IppiSize kStrip{256, 2000};
const float kTwist[3][4] = {{0.5f, 0.25f, -0.125f, 0.1f}, {0.2f, 0.7f, 0.1f, -0.3f}, {-0.4f, 0.3f, 0.9f, 0.05f}};
float grey[3] = {0.299f, 0.587f, 0.114f};
float white[3] = {60.0f, 5.0f, -7.0f};
float weights[3] = {1.0f, 1.0f, 1.0f};

// A second operand that shares nothing with the parent, made when first used.
const ZoImage& Other() {
  static const ZoImage other = [] {
    ZoImage o(kStrip, 3);
    Fill(o);
    o += 0.25f;
    return o;
  }();
  return other;
}

double s_(const ZoImage& s0, int p, int x, int y) { return At(s0, p, x, y); }

// Every source-form operation of ZoImage.
const std::vector<OverlapCase>& OverlapCases() {
  static const std::vector<OverlapCase> cases = {
      {"Copy", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Copy(s); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return s_(s0, p, x, y); }), 0},
      {"t = s * 2", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t = s * 2.0f; },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return 2.0 * s_(s0, p, x, y); }), 0},
      {"t = s - 0.5", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t = s - 0.5f; },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return s_(s0, p, x, y) - 0.5; }), 0},
      {"t = s * s", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t = s * s; },
       PerSample(
           [&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return s_(s0, p, x, y) * s_(s0, p, x, y); }),
       0},
      {"t = other / s", kStrip, kStrip, 400, [&](ZoImage& t, const ZoImage& s) { t = Other() / s; },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) {
         return At(Other(), p, x, y) / s_(s0, p, x, y);
       }),
       0},
      {"t = t - s", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t = t - s; },
       PerSample([&](const ZoImage& s0, const ZoImage& t0, int p, int x, int y) {
         return At(t0, p, x, y) - s_(s0, p, x, y);
       }),
       0},
      {"t += s", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t += s; },
       PerSample([&](const ZoImage& s0, const ZoImage& t0, int p, int x, int y) {
         return At(t0, p, x, y) + s_(s0, p, x, y);
       }),
       0},
      {"t -= s", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t -= s; },
       PerSample([&](const ZoImage& s0, const ZoImage& t0, int p, int x, int y) {
         return At(t0, p, x, y) - s_(s0, p, x, y);
       }),
       0},
      {"t *= s", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t *= s; },
       PerSample([&](const ZoImage& s0, const ZoImage& t0, int p, int x, int y) {
         return At(t0, p, x, y) * s_(s0, p, x, y);
       }),
       0},
      {"t *= plane 0 of s", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t *= s.Plane(0); },
       PerSample([&](const ZoImage& s0, const ZoImage& t0, int p, int x, int y) {
         return At(t0, p, x, y) * s_(s0, 0, x, y);
       }),
       0},
      {"t /= s", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t /= s; },
       PerSample([&](const ZoImage& s0, const ZoImage& t0, int p, int x, int y) {
         return At(t0, p, x, y) / s_(s0, p, x, y);
       }),
       0},
      {"Sqrt", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Sqrt(s); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return std::sqrt(s_(s0, p, x, y)); }),
       0},
      {"Log", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Log(s); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return std::log(s_(s0, p, x, y)); }),
       4e-7},
      {"Abs", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Abs(s); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return s_(s0, p, x, y); }), 0},
      {"Threshold", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Threshold(s, 1.0f, -1.0f, 2.0f, 5.0f); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) {
         const double v = s_(s0, p, x, y);
         return v < 1.0 ? -1.0 : (v > 2.0 ? 5.0 : v);
       }),
       0},
      {"Threshold_GT", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Threshold_GT(s, 1.5f); },
       PerSample(
           [&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return std::min(s_(s0, p, x, y), 1.5); }),
       0},
      {"Threshold_LT", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Threshold_LT(s, 1.5f); },
       PerSample(
           [&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return std::max(s_(s0, p, x, y), 1.5); }),
       0},
      {"Pad", IppiSize{250, 1994}, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Pad(s, 3); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) {
         return s_(s0, p, std::clamp(x - 3, 0, 249), std::clamp(y - 3, 0, 1993));
       }),
       0},
      {"Transpose", IppiSize{256, 200}, IppiSize{200, 256}, 100, [](ZoImage& t, const ZoImage& s) { t.Transpose(s); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) { return s_(s0, p, y, x); }), 0},
      {"Resize to half", kStrip, IppiSize{128, 1000}, 400,
       [](ZoImage& t, const ZoImage& s) { t.Resize(s, 128, 1000); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) {
         return (s_(s0, p, 2 * x, 2 * y) + s_(s0, p, 2 * x + 1, 2 * y) + s_(s0, p, 2 * x, 2 * y + 1) +
                 s_(s0, p, 2 * x + 1, 2 * y + 1)) /
                4.0;
       }),
       1e-6},
      {"Color_Twist", kStrip, kStrip, 400, [&](ZoImage& t, const ZoImage& s) { t.Color_Twist(s, kTwist); },
       PerSample([&](const ZoImage& s0, const ZoImage&, int p, int x, int y) {
         return kTwist[p][0] * s_(s0, 0, x, y) + kTwist[p][1] * s_(s0, 1, x, y) + kTwist[p][2] * s_(s0, 2, x, y) +
                kTwist[p][3];
       }),
       1e-6},
      {"ColorToGraySSE", kStrip, kStrip, 400, [&](ZoImage& t, const ZoImage& s) { t.ColorToGraySSE(s, grey); },
       PerSample([&](const ZoImage& s0, const ZoImage& t0, int p, int x, int y) {
         return p > 0 ? At(t0, p, x, y)
                      : grey[0] * s_(s0, 0, x, y) + grey[1] * s_(s0, 1, x, y) + grey[2] * s_(s0, 2, x, y);
       }),
       1e-6},
      {"ConvertRgbToLSSE", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.ConvertRgbToLSSE(s); },
       OnCopies([](ZoImage& t, const ZoImage& s) { t.ConvertRgbToLSSE(s); }), 0},
      {"Convert_RGB_to_LAB", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Convert_RGB_to_LAB(s); },
       OnCopies([](ZoImage& t, const ZoImage& s) { t.Convert_RGB_to_LAB(s); }), 0},
      {"Convert_LAB_To_RGB", kStrip, kStrip, 400, [](ZoImage& t, const ZoImage& s) { t.Convert_LAB_To_RGB(s); },
       OnCopies([](ZoImage& t, const ZoImage& s) { t.Convert_LAB_To_RGB(s); }), 0},
      {"Delta_E", kStrip, kStrip, 400, [&](ZoImage& t, const ZoImage& s) { t.Delta_E(s, white, weights); },
       OnCopies([&](ZoImage& t, const ZoImage& s) { t.Delta_E(s, white, weights); }), 0},
  };
  return cases;
}

class OverlappingSource : public ::testing::TestWithParam<size_t> {};

TEST_P(OverlappingSource, IsReadAsItWasOnEntry) {
  const OverlapCase& c = OverlapCases()[GetParam()];
  zo_test::ScopedThreads threads;
  for (const int n : {1, 8}) {
    threads.Set(n);
    for (const bool below : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (below ? ", target below" : ", target above") + ", " + std::to_string(n) +
                   " threads");
      RunOverlap(c, below);
    }
  }
}

// Test names spell the operators: "t += s" runs as t_plusis_s.
std::string CaseName(const ::testing::TestParamInfo<size_t>& info) {
  const std::string signs = "+-*/=";
  const char* const words[] = {"plus", "minus", "times", "over", "is"};
  std::string name;
  for (const char* n = OverlapCases()[info.param].name; *n; ++n) {
    const size_t k = signs.find(*n);
    if (k != std::string::npos)
      name += words[k];
    else
      name += std::isalnum(static_cast<unsigned char>(*n)) ? *n : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(SourceForms, OverlappingSource, ::testing::Range<size_t>(0, OverlapCases().size()), CaseName);

// Sample-by-sample operations whose source may lie over their target, with
// each result sample from the source's (s) and the target's (t) sample on entry.
struct SampleBySampleCase {
  const char* name;
  std::function<void(ZoImage& t, const ZoImage& s)> op;
  std::function<double(double s, double t)> reference;
};

const SampleBySampleCase kSampleBySampleCases[] = {
    {"Sqrt", [](ZoImage& t, const ZoImage& s) { t.Sqrt(s); }, [](double s, double) { return std::sqrt(s); }},
    {"t = s * 2", [](ZoImage& t, const ZoImage& s) { t = s * 2.0f; }, [](double s, double) { return 2.0 * s; }},
    {"t *= s", [](ZoImage& t, const ZoImage& s) { t *= s; }, [](double s, double t) { return t * s; }},
    {"Copy", [](ZoImage& t, const ZoImage& s) { t.Copy(s); }, [](double s, double) { return s; }},
};

// Runs c from s into t and checks t against its reference on copies taken before.
void ExpectReadAsOnEntry(const SampleBySampleCase& c, ZoImage& t, const ZoImage& s) {
  const ZoImage s0(s), t0(t);
  c.op(t, s);
  EXPECT_TRUE(SameSamples(
      t, Expected(t, [&](int p, int x, int y) { return c.reference(At(s0, p, x, y), At(t0, p, x, y)); })));
}

TEST(ZoImageOperands, SourceStartingInTheTargetsLastRowIsReadAsItWasOnEntry) {
  for (const SampleBySampleCase& c : kSampleBySampleCases) {
    SCOPED_TRACE(c.name);
    zo_test::SourceInTargetsLastRow images(20, 6, Sample);
    ASSERT_EQ(images.source.planes[1], images.target.At(0, 0, 5));
    ExpectReadAsOnEntry(c, images.target, images.source);
  }
}

// A source whose first sample is the target's but whose rows are another
// step apart is not the target read in place: a packed 4 x 8 buffer over
// the samples of a 4 x 8 view of a 16-wide image has its row 4 where the
// view has its row 1.
TEST(ZoImageOperands, SourceAtTheTargetsFirstSampleWithAnotherRowStepIsReadAsItWasOnEntry) {
  for (const SampleBySampleCase& c : kSampleBySampleCases) {
    SCOPED_TRACE(c.name);
    ZoImage parent = zo_test::MakeImage(16, 8, 1, Sample);
    ZoImage t = parent.ROI(0, 0, 4, 8);
    const ZoImage s(parent.planes[0], IppiSize{4, 8}, 1);
    ASSERT_EQ(s.planes[0], t.planes[0]);
    ASSERT_NE(s.stepBytes, t.stepBytes);
    ExpectReadAsOnEntry(c, t, s);
  }
}

// A transpose of a view that starts at the target's own first sample gives
// the transpose of an untouched copy, and leaves the target's samples outside
// the transposed square as they were.
TEST(ZoImageOperands, TransposeOfAViewStartingAtTheTargetsFirstSampleIsThatOfAnUntouchedCopy) {
  ZoImage image = zo_test::MakeImage(41, 38, 3, Sample);
  const ZoImage before(image);
  image.Transpose(image.ROI(0, 0, 37, 37));
  EXPECT_TRUE(SameSamples(image, Expected(image, [&](int p, int x, int y) {
                            return x < 37 && y < 37 ? At(before, p, y, x) : At(before, p, x, y);
                          })));
}

}  // namespace
