// ZoImage arithmetic: expression records and their evaluation, compound
// operators, mathematics, Min/Max of plane 0 and thresholds. Expected values
// come from double-precision formulas rounded once to float (exact for +, -,
// x, / and square root of floats).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/support/floats.h"
#include "tests/support/images.h"

namespace {

// With 7 columns a row is one whole group of 4 samples followed by a remainder of 3, so every row
// runs through both.
constexpr int kW = 7;  // not a multiple of 4: rows end in a partial group
constexpr int kH = 3;
constexpr int kPlanes = 3;

// A takes both signs: sample (0, 0, 0) is 0.25 and sample (0, 0, 2) is 0.25 - 2.6 = -2.35; plane p
// is shifted by 0.7p.
float A(int p, int x, int y) { return 0.25f * static_cast<float>(x + 1) - 1.3f * static_cast<float>(y) + 0.7f * p; }
// B is at least 1.1 everywhere, since x*x, y and p are never negative, so dividing by B never
// meets zero.
float B(int p, int x, int y) { return 1.1f + 0.37f * static_cast<float>(x * x) + 0.9f * static_cast<float>(y + p); }

// Fills a kW x kH image of `planes` planes, sample (p, x, y) taken from f(p, x, y).
ZoImage Make(float (*f)(int, int, int), int planes = kPlanes) { return zo_test::MakeImage(kW, kH, planes, f); }

ZoImage Filled(float value, int planes = kPlanes) {
  return zo_test::MakeImage(kW, kH, planes, [value](int, int, int) { return value; });
}

// Compares every sample of `img` with expect(p, x, y); NaNs match NaNs.
void ExpectSamples(const ZoImage& img, const std::function<float(int, int, int)>& expect) {
  // The loops follow the image's own plane count and size, and ASSERT_TRUE returns from this
  // helper at the first mismatch, so only one wrong sample is reported.
  for (int p = 0; p < img.planeCount; ++p)
    for (int y = 0; y < img.size.height; ++y)
      for (int x = 0; x < img.size.width; ++x) {
        ASSERT_TRUE(zo_test::SameFloat(*img.At(p, x, y), expect(p, x, y))) << "plane " << p << " (" << x << ", " << y
                                                                             << ")";
      }
}

float Round(double v) { return static_cast<float>(v); }

TEST(ZoImageArithmetic, OperatorsEvaluateLeftOpRightIntoAnEmptyTarget) {
  const ZoImage a = Make(A);
  const ZoImage b = Make(B);
  const float k = 3.0f;
  // 1/3 is not exact in float, so x * reciprocal and x / 3 can differ in the last bit; the
  // reference for a / 3 multiplies to match.
  const float reciprocal = 1.0f / k;  // division by a constant multiplies by this
  struct Case {
    const char* name;
    std::function<ZO_Generic_Params()> expr;
    std::function<double(double, double)> reference;
  };
  const Case cases[] = {
      {"a + b", [&] { return a + b; }, [](double x, double y) { return x + y; }},
      {"a - b", [&] { return a - b; }, [](double x, double y) { return x - y; }},
      {"a * b", [&] { return a * b; }, [](double x, double y) { return x * y; }},
      {"a / b", [&] { return a / b; }, [](double x, double y) { return x / y; }},
      {"a + 3", [&] { return a + k; }, [&](double x, double) { return x + k; }},
      {"a - 3", [&] { return a - k; }, [&](double x, double) { return x - k; }},
      {"a * 3", [&] { return a * k; }, [&](double x, double) { return x * k; }},
      {"a / 3", [&] { return a / k; }, [&](double x, double) { return x * reciprocal; }},
      {"-a", [&] { return -a; }, [](double x, double) { return -x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoImage target;
    // Assigning the record evaluates it; an empty target takes the operands' size and plane count
    // in a block of its own.
    target = c.expr();
    EXPECT_EQ(target.planeCount, kPlanes);
    EXPECT_EQ(target.size.width, kW);
    EXPECT_EQ(target.size.height, kH);
    EXPECT_EQ(target.ownership, OWNS_BLOCK);
    // Each reference runs on the float operands widened to double and is rounded once, e.g. A + B
    // at (0, 0, 0) is 0.25 + 1.1.
    ExpectSamples(target, [&](int p, int x, int y) { return Round(c.reference(A(p, x, y), B(p, x, y))); });
  }
}

TEST(ZoImageArithmetic, RecordsCarryTheirOperandsAndPrimitive) {
  const ZoImage a = Make(A);
  const ZoImage b = Make(B);
  // A two-image record keeps both operand addresses and the image primitive, with a type that is
  // not 0.
  const ZO_Generic_Params sub = a - b;
  EXPECT_NE(sub.type, 0);
  EXPECT_EQ(sub.src1, &a);
  EXPECT_EQ(sub.src2, &b);
  EXPECT_EQ(sub.imageOp, &ippiSub_32f_C1R);
  // Negation is stored as a scalar record, type 0: multiply src1 by -1, with src2 set to the same
  // image.
  const ZO_Generic_Params neg = -a;
  EXPECT_EQ(neg.type, 0);
  EXPECT_EQ(neg.src1, &a);
  EXPECT_EQ(neg.src2, &a);
  EXPECT_EQ(neg.value, -1.0f);
  EXPECT_EQ(neg.scalarOp, &ippiMulC_32f_C1R);

  ZoImage target;
  ZO_Generic_Params incomplete{};
  // A value-initialised record has no primitive, so assigning it throws and the target stays
  // empty.
  EXPECT_THROW(target = incomplete, std::invalid_argument);
  EXPECT_EQ(target.planeCount, 0);
}

TEST(ZoImageArithmetic, TargetMayBeAnOperandAndViewsRestrictTheRegion) {
  ZoImage a = Make(A);
  // The target is also the operand; doubling is exact in float, so the samples must equal 2A bit
  // for bit.
  a = a * 2.0f;
  ExpectSamples(a, [](int p, int x, int y) { return 2.0f * A(p, x, y); });

  ZoImage c = Filled(-9.0f);
  const ZoImage b = Make(B);
  // ROI(2, 1, 4, 2) is a 4 x 2 view of c over columns 2 to 5 and rows 1 to 2, sharing c's samples.
  ZoImage region = c.ROI(2, 1, 4, 2);
  // The Make(A) temporary lives until the end of this full expression, so its view is still valid
  // while the assignment evaluates.
  region = b.ROI(2, 1, 4, 2) - Make(A).ROI(2, 1, 4, 2);
  ExpectSamples(c, [](int p, int x, int y) {
    const bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
    return inside ? Round(double(B(p, x, y)) - A(p, x, y)) : -9.0f;
  });
}

TEST(ZoImageArithmetic, EvaluationRefusesOperandsWithTooFewPlanes) {
  const ZoImage one = Make(A, 1);
  ZoImage target = Filled(5.0f);
  // Three-plane target, one-plane operands: both refused, and the target keeps its 5s.
  EXPECT_THROW(target = one + one, std::invalid_argument);
  EXPECT_THROW(target = Make(A) * one, std::invalid_argument);
  ExpectSamples(target, [](int, int, int) { return 5.0f; });
}

TEST(ZoImageArithmetic, CompoundWithConstantChangesEveryPlane) {
  struct Case {
    const char* name;
    std::function<void(ZoImage&)> op;
    std::function<double(double)> reference;
  };
  // Matches the division-by-constant rule: /= 3 multiplies by the float reciprocal of 3.
  const float recip = 1.0f / 3.0f;
  const Case cases[] = {
      {"+= 0.5", [](ZoImage& i) { i += 0.5f; }, [](double x) { return x + 0.5f; }},
      {"-= 1.25", [](ZoImage& i) { i -= 1.25f; }, [](double x) { return x - 1.25f; }},
      {"*= -3", [](ZoImage& i) { i *= -3.0f; }, [](double x) { return x * -3.0f; }},
      {"/= 3", [](ZoImage& i) { i /= 3.0f; }, [&](double x) { return x * recip; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoImage a = Make(A);
    c.op(a);
    ExpectSamples(a, [&](int p, int x, int y) { return Round(c.reference(A(p, x, y))); });
  }
  ZoImage empty;
  empty += 1.0f;  // no planes: nothing to do
  empty *= 2.0f;
  EXPECT_EQ(empty.planeCount, 0);
}

TEST(ZoImageArithmetic, CompoundWithImagePairsPlanesButMultiplyBroadcastsOnePlane) {
  // m is one plane of B: *= applies it to every plane of a, while +=, -= and /= change plane 0
  // alone.
  const ZoImage m = Make(B, 1);
  struct Case {
    const char* name;
    std::function<void(ZoImage&)> op;
    std::function<float(int, int, int)> expect;
  };
  const Case cases[] = {
      {"a *= m (one plane, every plane)", [&](ZoImage& a) { a *= m; },
       [](int p, int x, int y) { return Round(double(A(p, x, y)) * B(0, x, y)); }},
      {"a += m (plane 0 only)", [&](ZoImage& a) { a += m; },
       [](int p, int x, int y) { return p == 0 ? Round(double(A(p, x, y)) + B(0, x, y)) : A(p, x, y); }},
      {"a -= m (plane 0 only)", [&](ZoImage& a) { a -= m; },
       [](int p, int x, int y) { return p == 0 ? Round(double(A(p, x, y)) - B(0, x, y)) : A(p, x, y); }},
      {"a /= m (plane 0 only)", [&](ZoImage& a) { a /= m; },
       [](int p, int x, int y) { return p == 0 ? Round(double(A(p, x, y)) / B(0, x, y)) : A(p, x, y); }},
      {"a *= b", [](ZoImage& a) { a *= Make(B); },
       [](int p, int x, int y) { return Round(double(A(p, x, y)) * B(p, x, y)); }},
      {"a -= b", [](ZoImage& a) { a -= Make(B); },
       [](int p, int x, int y) { return Round(double(A(p, x, y)) - B(p, x, y)); }},
      {"a /= b", [](ZoImage& a) { a /= Make(B); },
       [](int p, int x, int y) { return Round(double(A(p, x, y)) / B(p, x, y)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoImage a = Make(A);
    c.op(a);
    ExpectSamples(a, c.expect);
  }
}

// A target with fewer planes than the image operand is refused for every operator and keeps its
// 2s; an empty target is refused for += too.
TEST(ZoImageArithmetic, CompoundWithImageRefusesATargetWithFewerPlanes) {
  const ZoImage b = Make(B);
  ZoImage one = Filled(2.0f, 1);
  ZoImage empty;
  EXPECT_THROW(one += b, std::invalid_argument);
  EXPECT_THROW(one -= b, std::invalid_argument);
  EXPECT_THROW(one *= b, std::invalid_argument);
  EXPECT_THROW(one /= b, std::invalid_argument);
  EXPECT_THROW(empty += b, std::invalid_argument);
  ExpectSamples(one, [](int, int, int) { return 2.0f; });
  empty *= Make(B, 1);  // one-plane factor over no planes: nothing
  EXPECT_EQ(empty.planeCount, 0);
}

TEST(ZoImageArithmetic, DivisionByZero) {
  ZoImage a = Make(A);
  a /= 0.0f;  // refused: samples stay
  ExpectSamples(a, A);
  ZoImage c = Filled(4.0f);
  // Division by the constant zero through a record is refused too: c keeps its 4s rather than
  // taking a / 0.
  c = a / 0.0f;
  ExpectSamples(c, [](int, int, int) { return 4.0f; });

  // Image by image: each sample's IEEE quotient.
  ZoImage num = Filled(1.0f, 1);
  *num.At(0, 1, 0) = -1.0f;
  *num.At(0, 2, 0) = 0.0f;
  ZoImage zero = Filled(0.0f, 1);
  ZoImage q;
  // An image divisor of zeros is not refused: 1/0 = +inf, -1/0 = -inf and 0/0 = NaN, sample by
  // sample.
  q = num / zero;
  EXPECT_EQ(*q.At(0, 0, 0), zo_test::kInf);
  EXPECT_EQ(*q.At(0, 1, 0), -zo_test::kInf);
  EXPECT_TRUE(std::isnan(*q.At(0, 2, 0)));
}

TEST(ZoImageArithmetic, MathematicsFromSourceAndInPlace) {
  // src spans both signs and zero: (0, 0, 0) is 0, (0, 0, 1) is -1 and (0, 6, 0) is 3, so Sqrt and
  // Log meet NaN, -inf and ordinary values.
  auto src = [](int p, int x, int y) { return 0.5f * static_cast<float>(x) - static_cast<float>(y) + 0.25f * p; };
  ZoImage s = Make(+src);
  const float nan = zo_test::kNaN;
  struct Case {
    const char* name;
    std::function<void(ZoImage&)> fromSource;
    std::function<void(ZoImage&)> inPlace;
    std::function<double(double)> reference;
  };
  // Sqrt of a negative sample must be NaN; Abs is exact, so both compare after one rounding.
  const Case cases[] = {
      {"Sqrt", [&](ZoImage& t) { t.Sqrt(s); }, [](ZoImage& t) { t.Sqrt(); },
       [&](double v) { return v < 0 ? nan : std::sqrt(v); }},
      {"Abs", [&](ZoImage& t) { t.Abs(s); }, [](ZoImage& t) { t.Abs(); }, [](double v) { return std::fabs(v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoImage t;
    c.fromSource(t);
    EXPECT_EQ(t.planeCount, kPlanes);
    ExpectSamples(t, [&](int p, int x, int y) { return Round(c.reference(src(p, x, y))); });
    ZoImage u = Make(+src);
    c.inPlace(u);
    ExpectSamples(u, [&](int p, int x, int y) { return Round(c.reference(src(p, x, y))); });
  }

  // Exp and Ln: within a few ulps of the double reference; special values exact.
  ZoImage l;
  // Log from s into an empty target, then Exp and Log in place on fresh copies; only Log has both
  // forms checked against each other.
  l.Log(s);
  ZoImage e = Make(+src);
  e.Exp();
  ZoImage li = Make(+src);
  li.Log();
  for (int p = 0; p < kPlanes; ++p)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double v = src(p, x, y);
        const float logv = *l.At(p, x, y);
        if (v < 0) {
          EXPECT_TRUE(std::isnan(logv)) << v;
        } else if (v == 0) {
          EXPECT_EQ(logv, -zo_test::kInf);
        } else {
          // Relative tolerance of 4e-7, with an absolute floor near log 1 = 0 where the relative
          // bound would shrink to nothing.
          EXPECT_NEAR(logv, std::log(v), 4e-7 * std::max(1.0, std::fabs(std::log(v)))) << v;
        }
        // The in-place Log must equal the source form bit for bit; NaN is checked with isnan
        // because NaN never compares equal.
        if (std::isnan(logv))
          EXPECT_TRUE(std::isnan(*li.At(p, x, y))) << v;
        else
          EXPECT_EQ(*li.At(p, x, y), logv) << v;
        EXPECT_NEAR(*e.At(p, x, y), std::exp(v), 4e-7 * std::exp(v)) << v;
      }
}

TEST(ZoImageArithmetic, InPlaceMathematicsOnAnEmptyImage) {
  ZoImage empty;
  // In-place Sqrt on an image without planes throws NO_MEMORY_ERROR, while Exp, Log, Abs and
  // Threshold_I below return with nothing to do.
  EXPECT_THROW(empty.Sqrt(), NO_MEMORY_ERROR);
  EXPECT_EQ(empty.planeCount, 0);
  empty.Exp();
  empty.Log();
  empty.Abs();
  empty.Threshold_I(1.0f);
  EXPECT_EQ(empty.planeCount, 0);
}

TEST(ZoImageArithmetic, MinAndMaxLookAtPlaneZeroOnly) {
  ZoImage img = Make(A);
  *img.At(0, 3, 1) = -7.5f;
  *img.At(0, 6, 2) = 9.25f;  // last sample of a partial row group
  *img.At(1, 0, 0) = -100.0f;
  *img.At(2, 1, 1) = 100.0f;
  // Plane 0 of A runs from -2.35 to 1.75, so the planted -7.5 and 9.25 are its extremes; -100 and
  // 100 in planes 1 and 2 must be ignored.
  EXPECT_EQ(img.Min(), -7.5f);
  EXPECT_EQ(img.Max(), 9.25f);
  ZoImage empty;
  EXPECT_THROW(empty.Min(), std::invalid_argument);
  EXPECT_THROW(empty.Max(), std::invalid_argument);
}

// One row holding the probe values, every plane alike.
ZoImage Row(std::initializer_list<float> values) {
  ZoImage img(static_cast<int>(values.size()), 1, 2);
  for (int p = 0; p < 2; ++p) {
    int x = 0;
    for (float v : values) *img.At(p, x++, 0) = v;
  }
  return img;
}

void ExpectRow(const ZoImage& img, std::initializer_list<float> values) {
  for (int p = 0; p < img.planeCount; ++p) {
    int x = 0;
    for (float v : values) {
      EXPECT_EQ(*img.At(p, x, 0), v) << "plane " << p << " x " << x;
      ++x;
    }
  }
}

TEST(ZoImageArithmetic, ThresholdsAreStrict) {
  {
    ZoImage img = Row({-0.5f, 0.0f, 0.5f, 1.0f, 1.5f});
    // Threshold_I(1) clamps to [0, 1]: -0.5 becomes 0, 1.5 becomes 1, while 0 and 1 themselves are
    // already in range.
    img.Threshold_I(1.0f);
    ExpectRow(img, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f});
  }
  {
    ZoImage img = Row({-0.5f, 0.5f, 1.5f});
    img.Threshold_I(-1.0f);  // lower bound above upper: refused
    ExpectRow(img, {-0.5f, 0.5f, 1.5f});
  }
  const ZoImage probe = Row({0.1f, 0.2f, 0.5f, 0.8f, 0.9f});
  {
    ZoImage img = Row({0.1f, 0.2f, 0.5f, 0.8f, 0.9f});
    // Below 0.2 becomes 0 and above 0.8 becomes 1; 0.2 and 0.8 themselves stay, since only
    // strictly lower or higher samples are replaced.
    img.Threshold(0.2f, 0.0f, 0.8f, 1.0f);
    ExpectRow(img, {0.0f, 0.2f, 0.5f, 0.8f, 1.0f});
    ZoImage t;
    t.Threshold(probe, 0.2f, -1.0f, 0.8f, 2.0f);
    EXPECT_EQ(t.planeCount, 2);
    ExpectRow(t, {-1.0f, 0.2f, 0.5f, 0.8f, 2.0f});
  }
  {
    ZoImage gt;
    // GT caps samples above 0.5 at 0.5 and LT raises those below it to 0.5; 0.5 itself is
    // untouched either way.
    gt.Threshold_GT(probe, 0.5f);
    ExpectRow(gt, {0.1f, 0.2f, 0.5f, 0.5f, 0.5f});
    ZoImage lt;
    lt.Threshold_LT(probe, 0.5f);
    ExpectRow(lt, {0.5f, 0.5f, 0.5f, 0.8f, 0.9f});
  }
}

TEST(ZoImageArithmetic, SourceFormsReleaseTheirTargetOnAllocationFailure) {
  const long start = ippTestLiveBlocks();
  {
    const ZoImage a = Make(A);
    ZoImage t1, t2;
    // ippTestFailAllocation(1) makes the next allocation fail and 0 turns failing off; each source
    // form must throw NO_MEMORY_ERROR.
    ippTestFailAllocation(1);
    EXPECT_THROW(t1 = a + 1.0f, NO_MEMORY_ERROR);
    ippTestFailAllocation(1);
    EXPECT_THROW(t2.Sqrt(a), NO_MEMORY_ERROR);
    ippTestFailAllocation(0);
  }
  // Back to the starting count once the scope ends: neither failed target kept a block.
  EXPECT_EQ(ippTestLiveBlocks(), start);
}

}  // namespace
