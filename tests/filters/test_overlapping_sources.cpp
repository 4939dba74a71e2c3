// Every filter that takes a source, with the source and the target in one
// parent however they overlap (tests/support/overlapping_sources.h): the
// source, and the frame an in-memory border reads around it, are read as they
// were on entry, so the call gives the bits of the same call on an untouched
// copy of the parent; an operation documented to refuse a shared source
// refuses before writing.
#include <gtest/gtest.h>

#include <vector>

#include "filters/kernel.h"
#include "image/zo_image.h"
#include "tests/support/overlapping_sources.h"

namespace {

using zo_test::OverlapOperation;
// Each entry carries one of these two expectations for CheckOverlappingEverywhere; only the two
// HighPassPS entries use the refusing one, and every other filter must read its shared source as
// it was on entry.
constexpr auto kRead = zo_test::SharedSource::kRead;
constexpr auto kRefusedInPlaneZero = zo_test::SharedSource::kRefusedInPlaneZero;

// The 1 x 1 element for extent 0, since an element holds (2 x extent + 1) squared bytes. The
// arrays are left non-const so that data() gives the plain pointer Dilate and Erode take.
unsigned char kOne[1] = {1};
// The full 3 x 3 square for extent 1.
std::vector<unsigned char> kSquare1(9, 1);
// The same 3 x 3 size with zero corners, so the window is not the full square.
std::vector<unsigned char> kCross1 = {0, 1, 0, 1, 1, 1, 0, 1, 0};

// Every box entry passes the same fixed fourth argument, so the table varies only the radius, the
// border and the divide flag.
void Box(ZoImage& t, const ZoImage& s, int r, ZoImage::ZoBorderType border, bool divide) {
  t.ApplyBoxFilter(s, r, border, 0.25f, divide);
}

// A negative direction selects Filter_With_Pad. Directions 0, 1 and 2 go to Filter, which filters
// both ways, rows only or columns only.
void Filter(ZoImage& t, const ZoImage& s, int direction) {
  // Radius 2 gives a five-tap Gaussian with sigma 1. It is built on each call, so no kernel is
  // shared between runs.
  const Kernel kernel(Kernel::KERNEL_GAUSSIAN, 2, 1);
  if (direction < 0)
    t.Filter_With_Pad(s, kernel);
  else
    t.Filter(s, kernel, direction);
}

// A function-local static is built once, on first use, so the Range and the name generator in
// INSTANTIATE_TEST_SUITE_P see the same list as the test body. The second field is the half-width
// an in-memory entry reads around its source and 0 for the rest: for example 2 for the radius-2
// box, and 2 = 2 x 1.0 for GaussBlur16. The third field is 1 except for the 16-bit and 8-bit
// blurs.
const std::vector<OverlapOperation>& Operations() {
  using T = ZoImage;
  using S = const ZoImage;
  // Every lambda ignores its third image.
  static const std::vector<OverlapOperation> ops = {
      {"Min radius 0", 0, 1, kRead, [](T& t, S& s, S&) { t.Min(s, 0); }},
      {"Max radius 0", 0, 1, kRead, [](T& t, S& s, S&) { t.Max(s, 0); }},
      {"Min radius 1", 0, 1, kRead, [](T& t, S& s, S&) { t.Min(s, 1); }},
      {"Max radius 2", 0, 1, kRead, [](T& t, S& s, S&) { t.Max(s, 2); }},
      {"Max radius 30, clipped", 0, 1, kRead, [](T& t, S& s, S&) { t.Max(s, 30); }},
      {"Dilate extent 0", 0, 1, kRead, [](T& t, S& s, S&) { t.Dilate(s, kOne, 0, false); }},
      {"Erode extent 0", 0, 1, kRead, [](T& t, S& s, S&) { t.Erode(s, kOne, 0, false); }},
      {"Dilate extent 0 in memory", 0, 1, kRead, [](T& t, S& s, S&) { t.Dilate(s, kOne, 0, true); }},
      {"Dilate square", 0, 1, kRead, [](T& t, S& s, S&) { t.Dilate(s, kSquare1.data(), 1, false); }},
      {"Dilate square in memory", 1, 1, kRead, [](T& t, S& s, S&) { t.Dilate(s, kSquare1.data(), 1, true); }},
      {"Erode square in memory", 1, 1, kRead, [](T& t, S& s, S&) { t.Erode(s, kSquare1.data(), 1, true); }},
      {"Erode cross", 0, 1, kRead, [](T& t, S& s, S&) { t.Erode(s, kCross1.data(), 1, false); }},
      {"Dilate cross in memory", 1, 1, kRead, [](T& t, S& s, S&) { t.Dilate(s, kCross1.data(), 1, true); }},
      {"Box_Blur radius 0", 0, 1, kRead, [](T& t, S& s, S&) { t.Box_Blur(s, 0); }},
      {"Box_Blur radius 2", 0, 1, kRead, [](T& t, S& s, S&) { t.Box_Blur(s, 2); }},
      {"ApplyBoxFilter radius 0 constant", 0, 1, kRead,
       [](T& t, S& s, S&) { Box(t, s, 0, T::BORDER_CONSTANT, false); }},
      {"ApplyBoxFilter radius 0 in memory", 0, 1, kRead,
       [](T& t, S& s, S&) { Box(t, s, 0, T::BORDER_IN_MEMORY, false); }},
      {"ApplyBoxFilter radius 0 replicate", 0, 1, kRead,
       [](T& t, S& s, S&) { Box(t, s, 0, T::BORDER_REPLICATE, true); }},
      {"ApplyBoxFilter radius 0 mirror", 0, 1, kRead, [](T& t, S& s, S&) { Box(t, s, 0, T::BORDER_MIRROR, false); }},
      {"ApplyBoxFilter radius 1 constant", 0, 1, kRead,
       [](T& t, S& s, S&) { Box(t, s, 1, T::BORDER_CONSTANT, true); }},
      {"ApplyBoxFilter radius 1 in memory", 1, 1, kRead,
       [](T& t, S& s, S&) { Box(t, s, 1, T::BORDER_IN_MEMORY, false); }},
      {"ApplyBoxFilter radius 2 in memory", 2, 1, kRead,
       [](T& t, S& s, S&) { Box(t, s, 2, T::BORDER_IN_MEMORY, true); }},
      {"ApplyBoxFilter radius 1 mirror", 0, 1, kRead, [](T& t, S& s, S&) { Box(t, s, 1, T::BORDER_MIRROR, false); }},
      {"Gaussian_Box_Blur first pass radius 0", 0, 1, kRead,
       [](T& t, S& s, S&) { t.Gaussian_Box_Blur(s, 0.8f, 3); }},
      {"Gaussian_Box_Blur", 0, 1, kRead, [](T& t, S& s, S&) { t.Gaussian_Box_Blur(s, 2.0f, 3); }},
      {"ApplyLocalLinearFilter", 0, 1, kRead, [](T& t, S& s, S&) { t.ApplyLocalLinearFilter(s, 1, 0.01f); }},
      {"Gaussian_IIR_Blur", 0, 1, kRead, [](T& t, S& s, S&) { t.Gaussian_IIR_Blur(s, 1.5); }},
      {"Gaussian_IIR_Blur sigma 0", 0, 1, kRead, [](T& t, S& s, S&) { t.Gaussian_IIR_Blur(s, 0.0); }},
      {"Gauss_Blur", 0, 1, kRead, [](T& t, S& s, S&) { t.Gauss_Blur(s, 1.0f, 2, true); }},
      {"Gauss_Blur in memory", 1, 1, kRead, [](T& t, S& s, S&) { t.Gauss_Blur(s, 1.0f, 1, false); }},
      {"GaussBlur16", 0, 60000, kRead, [](T& t, S& s, S&) { t.GaussBlur16(s, 1.0f, 2, true); }},
      {"GaussBlur16 in memory", 2, 60000, kRead, [](T& t, S& s, S&) { t.GaussBlur16(s, 1.0f, 2, false); }},
      {"GaussBlur8 in memory", 1, 250, kRead, [](T& t, S& s, S&) { t.GaussBlur8(s, 0.5f, 2, false); }},
      {"GaussBlurSSE", 0, 1, kRead,
       [](T& t, S& s, S&) {
         // GaussBlurSSE needs a work image. A fresh one for each call keeps one run's leftovers
         // out of the next.
         ZoImage work;
         t.GaussBlurSSE(s, work, 1.0f, 2);
       }},
      {"GaussBlurFast", 0, 1, kRead, [](T& t, S& s, S&) { t.GaussBlurFast(s, 1.0f, 2); }},
      {"GaussBlurFast radius 0", 0, 1, kRead, [](T& t, S& s, S&) { t.GaussBlurFast(s, 0.0f, 2); }},
      {"GaussBlurDecimate", 0, 1, kRead, [](T& t, S& s, S&) { t.GaussBlurDecimate(s, 1.5f, 2); }},
      {"GaussBlurDecimate sigma above 3", 0, 1, kRead, [](T& t, S& s, S&) { t.GaussBlurDecimate(s, 3.5f, 2); }},
      {"Filter_With_Pad", 0, 1, kRead, [](T& t, S& s, S&) { Filter(t, s, -1); }},
      {"Filter rows and columns", 0, 1, kRead, [](T& t, S& s, S&) { Filter(t, s, 0); }},
      {"Filter rows", 0, 1, kRead, [](T& t, S& s, S&) { Filter(t, s, 1); }},
      {"Filter columns", 0, 1, kRead, [](T& t, S& s, S&) { Filter(t, s, 2); }},
      {"UsmPS", 0, 1, kRead, [](T& t, S& s, S&) { t.UsmPS(s, 80.0f, 1.0f, 0.01f); }},
      {"HighPassFilter", 0, 1, kRead, [](T& t, S& s, S&) { t.HighPassFilter(s, 1.0f, false); }},
      {"HighPassFilter sigma above 3", 0, 1, kRead, [](T& t, S& s, S&) { t.HighPassFilter(s, 3.5f, false); }},
      {"HighPassPS", 0, 1, kRefusedInPlaneZero, [](T& t, S& s, S&) { t.HighPassPS(s, 1.0f, 2); }},
      {"HighPassPS sigma above 3", 0, 1, kRefusedInPlaneZero, [](T& t, S& s, S&) { t.HighPassPS(s, 3.5f, 2); }},
  };
  // This returns a reference to the static, so indices stay valid for the whole run.
  return ops;
}

// The parameter is an index into Operations().
class OverlappingFilterSource : public ::testing::TestWithParam<size_t> {};

// Each instance runs one table entry through every overlap that CheckOverlappingEverywhere builds.
TEST_P(OverlappingFilterSource, IsReadAsItWasOnEntry) { zo_test::CheckOverlappingEverywhere(Operations()[GetParam()]); }

// Range(0, size) makes one test per entry, so adding an entry to the table adds a test with no
// other change.
INSTANTIATE_TEST_SUITE_P(Filters, OverlappingFilterSource, ::testing::Range<size_t>(0, Operations().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // Each test is named after its entry through OperationTestName. Two
                           // entries whose names convert to the same string would give clashing
                           // parameter names.
                           return zo_test::OperationTestName(Operations()[info.param].name);
                         });

}  // namespace
