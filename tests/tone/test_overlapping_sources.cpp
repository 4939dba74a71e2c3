// Every tone and blending operation that takes a source, with the source (or
// one operand) and the target in one parent however they overlap
// (tests/support/overlapping_sources.h): operands are read as they were on
// entry, so the call gives the bits of the same call on an untouched copy of
// the parent; an operand the operation documents it refuses when shared is
// refused before anything is written.
#include <gtest/gtest.h>

#include <vector>

#include "image/zo_image.h"
#include "tests/support/overlapping_sources.h"
#include "tone/blend_records.h"

namespace {

using zo_test::OverlapOperation;
// These state, for each entry, whether the shared operand must be read as it was on entry or
// refused before anything is written.
constexpr auto kRead = zo_test::SharedSource::kRead;
constexpr auto kRefused = zo_test::SharedSource::kRefused;

// Nine entries, all 1, passed with 1 to the dilation and erosion records.
std::vector<unsigned char> kSquare1(9, 1);
// Increasing inputs with their outputs, used as the three control points of the ApplyLut entry.
float kInputs[3] = {0.0f, 0.4f, 1.0f};
float kOutputs[3] = {0.1f, 0.7f, 0.9f};

// The function-local static builds the list once. The test body, the parameter range and the name
// generator all index into it, so the order of entries fixes each parameter's meaning.
const std::vector<OverlapOperation>& Operations() {
  using T = ZoImage;
  using S = const ZoImage;
  // Each entry has a name, two numbers, the expectation, and a call taking target t, the shared
  // operand s and the other operand o; paired entries swap s between operand positions.
  static const std::vector<OverlapOperation> ops = {
      {"ApplyGammaCurve", 0, 1, kRead, [](T& t, S& s, S&) { t.ApplyGammaCurve(s, 0.5f); }},
      {"SigmoidalCurve", 0, 1, kRead, [](T& t, S& s, S&) { t.SigmoidalCurve(s, 5.0f, 0.4f); }},
      {"SigmoidalCurve2", 0, 1, kRead, [](T& t, S& s, S&) { t.SigmoidalCurve2(s, 5.0f, 0.2f, 0.8f); }},
      {"Sigmoidal_Contrast", 0, 1, kRead, [](T& t, S& s, S&) { t.Sigmoidal_Contrast(s, 2.0f); }},
      {"ApplyLut", 0, 1, kRead,
       [](T& t, S& s, S&) {
         // ApplyLut is given a full-size ROI of s rather than s itself, so the source it reads
         // covers the same shared pixels.
         ZoImage source = s.ROI(0, 0, s.size.width, s.size.height);
         t.ApplyLut(source, kInputs, kOutputs, 3);
       }},
      {"OverlayBlend base", 0, 1, kRead, [](T& t, S& s, S& o) { t.OverlayBlend(s, o); }},
      {"OverlayBlend blend", 0, 1, kRefused, [](T& t, S& s, S& o) { t.OverlayBlend(o, s); }},
      {"OverlayBlendSSE base", 0, 1, kRead, [](T& t, S& s, S& o) { t.OverlayBlendSSE(s, o); }},
      {"OverlayBlendSSE blend", 0, 1, kRead, [](T& t, S& s, S& o) { t.OverlayBlendSSE(o, s); }},
      {"overlay record base", 0, 1, kRefused, [](T& t, S& s, S& o) { t = s.OverlayBlend_R(o); }},
      {"linear-light record blend", 0, 1, kRead, [](T& t, S& s, S& o) { t = s.Blend_R(o, 0.3f); }},
      {"linear-light record base", 0, 1, kRefused, [](T& t, S& s, S& o) { t = o.Blend_R(s, 0.3f); }},
      {"dilation record", 0, 1, kRead, [](T& t, S& s, S&) { t = s.Dilate_R(kSquare1.data(), 1); }},
      {"erosion record", 0, 1, kRead, [](T& t, S& s, S&) { t = s.Erode_R(kSquare1.data(), 1); }},
      {"AlphaCombine first", 0, 1, kRead, [](T& t, S& s, S& o) { t.AlphaCombine(s, o, 0.3f); }},
      {"AlphaCombine second", 0, 1, kRead, [](T& t, S& s, S& o) { t.AlphaCombine(o, s, 0.3f); }},
      {"ApplyTonalMask src", 0, 1, kRefused, [](T& t, S& s, S& o) { t.ApplyTonalMask(s, o, 0.2f, 0.5f, 0.9f); }},
      {"ApplyTonalMask other", 0, 1, kRead, [](T& t, S& s, S& o) { t.ApplyTonalMask(o, s, 0.2f, 0.5f, 0.9f); }},
      {"LocalAutoLevels", 0, 1, kRead, [](T& t, S& s, S&) { t.LocalAutoLevels(s, 1, false); }},
      {"LocalAutoLevels with detail", 0, 1, kRead, [](T& t, S& s, S&) { t.LocalAutoLevels(s, 2, true); }},
      {"ApplyLocalContrast", 0, 1, kRead, [](T& t, S& s, S&) { t.ApplyLocalContrast(s, 1.0f, 0.6f, 2.0f, 0.3f); }},
      {"ApplyLocalContrast second pass only", 0, 1, kRead,
       [](T& t, S& s, S&) { t.ApplyLocalContrast(s, 0.0f, 0.6f, 2.0f, 0.3f); }},
  };
  return ops;
}

// The parameter is an index into Operations().
class OverlappingToneSource : public ::testing::TestWithParam<size_t> {};

TEST_P(OverlappingToneSource, IsReadAsItWasOnEntry) { zo_test::CheckOverlappingEverywhere(Operations()[GetParam()]); }

// One instance per entry; each test is named after its entry's name, passed through
// OperationTestName.
INSTANTIATE_TEST_SUITE_P(Tone, OverlappingToneSource, ::testing::Range<size_t>(0, Operations().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return zo_test::OperationTestName(Operations()[info.param].name);
                         });

}  // namespace
