// Operands of the tone and blending operations that overlap their target:
// a curve's source and an overlay's base whose first sample lies in the
// target's last row are read as they were on entry (against double-precision
// formulas on copies taken before the call); and the curves that copy their
// source (gamma 1, a contrast of at most 0.5) refuse one that does not cover
// the target before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "image/zo_image.h"
#include "tests/support/images.h"
#include "tests/tone/tone_test_support.h"

namespace {

using namespace tone_test;

// Samples in (0, 1) that differ from row to row and plane to plane.
float Sample(int p, int x, int y) { return 0.05f + static_cast<float>((x * 7 + y * 13 + p * 101) % 90) / 100.0f; }

double At(const ZoImage& image, int p, int x, int y) { return *image.At(p, x, y); }

double Overlay(double k, double b) {
  if (k < 0.5) return 2.0 * k * b;
  if (k > 0.5) return 1.0 - 2.0 * (1.0 - k) * (1.0 - b);
  return b;
}

TEST(ToneOperands, OperandStartingInTheTargetsLastRowIsReadAsItWasOnEntry) {
  const ZoImage blend = MakeImage(20, 6, 2, [](int p, int x, int y) { return Sample(p + 1, x + 3, y); });
  struct Case {
    const char* name;
    std::function<void(ZoImage& t, const ZoImage& operand)> op;
    std::function<double(const ZoImage& operand0, int p, int x, int y)> reference;
  };
  const Case cases[] = {
      {"ApplyGammaCurve source", [](ZoImage& t, const ZoImage& s) { t.ApplyGammaCurve(s, 0.5f); },
       [](const ZoImage& s0, int p, int x, int y) { return std::sqrt(At(s0, p, x, y)); }},
      {"OverlayBlend base", [&](ZoImage& t, const ZoImage& base) { t.OverlayBlend(base, blend); },
       [&](const ZoImage& k0, int p, int x, int y) { return Overlay(At(k0, p, x, y), At(blend, p, x, y)); }},
  };
  ScopedThreads threads(1);
  for (const Case& c : cases) {
    zo_test::SourceInTargetsLastRow images(20, 6, Sample);
    const ZoImage operand0(images.source);
    c.op(images.target, images.source);
    ExpectNear(images.target, [&](int p, int x, int y) { return c.reference(operand0, p, x, y); }, 1e-6, c.name);
  }
}

TEST(ToneOperands, AlphaCombineReadsOperandsOverlappingItsTargetAsTheyWereOnEntry) {
  // Operands 4 rows above and below the target in one parent: plane 0 of the
  // target = 0.25 first + 0.75 second, from both as they were on entry.
  struct Case {
    const char* name;
    int targetTop, firstTop, secondTop;
  };
  const Case cases[] = {
      {"first above", 4, 0, 16},
      {"first below", 0, 4, 16},
      {"second above", 4, 16, 0},
      {"second below", 0, 16, 4},
  };
  ScopedThreads threads(1);
  for (const Case& c : cases) {
    ZoImage parent = MakeImage(20, 24, 1, Sample);
    ZoImage target = parent.ROI(0, c.targetTop, 20, 8);
    const ZoImage first = parent.ROI(0, c.firstTop, 20, 8), second = parent.ROI(0, c.secondTop, 20, 8);
    const ZoImage first0(first), second0(second);
    target.AlphaCombine(first, second, 0.25f);
    ExpectNear(target, [&](int p, int x, int y) { return 0.25 * At(first0, p, x, y) + 0.75 * At(second0, p, x, y); },
               1e-6, c.name);
  }
}

TEST(ToneOperands, CurvesThatCopyRefuseASourceThatDoesNotCoverTheTarget) {
  const ZoImage small = MakeImage(8, 1, 1, Sample);
  struct Case {
    const char* name;
    std::function<void(ZoImage& t)> step;
  };
  const Case cases[] = {
      {"ApplyGammaCurve at 1", [&](ZoImage& t) { t.ApplyGammaCurve(small, 1.0f); }},
      {"Sigmoidal_Contrast at 0.5", [&](ZoImage& t) { t.Sigmoidal_Contrast(small, 0.5f); }},
      {"Sigmoidal_Contrast at 2", [&](ZoImage& t) { t.Sigmoidal_Contrast(small, 2.0f); }},
  };
  for (const Case& c : cases) {
    ZoImage t = MakeImage(8, 2, 1, [](int, int, int) { return 7.0f; });
    EXPECT_THROW(c.step(t), std::invalid_argument) << c.name;
    ExpectSameImage(t, MakeImage(8, 2, 1, [](int, int, int) { return 7.0f; }), false, c.name);
  }
}

}  // namespace
