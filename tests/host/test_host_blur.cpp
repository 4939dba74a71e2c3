// The host's Gaussian blur as a plug-in runs it through the channel-port
// suite ("Photoshop Gaussian Blur Filter", radius in 16.16 fixed point),
// checked against a two-dimensional sum in double precision with the edges of
// the blurred area replicated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/filter_host.h"
#include "tests/support/fake_plugin.h"

namespace {

using zohost::Document;
using zohost::Host;

// The reference: sigma = radius, 2*ceil(3 sigma)+1 taps of exp(-i^2/2s^2)
// normalised, summed over both axes at once; samples beyond the area's
// edges repeat the edge sample.
std::vector<double> ReferenceBlur(const std::vector<double>& v, int w, int h, double sigma) {
  // The tap count follows from sigma: radius 1 gives half 3 and 7 taps, radius 2.5 gives ceil(7.5)
  // = 8 and 17 taps, and radius 0.5 gives ceil(1.5) = 2 and 5 taps. Tap i is stored at index i +
  // half.
  const int half = int(std::ceil(3 * sigma));
  std::vector<double> weight;
  double sum = 0;
  // The weights are left unnormalised here. Their total in sum is divided out in the inner loop so
  // the kernel adds up to 1 and a flat area keeps its value.
  for (int i = -half; i <= half; ++i) {
    weight.push_back(std::exp(-double(i * i) / (2 * sigma * sigma)));
    sum += weight.back();
  }
  std::vector<double> out(v.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int j = -half; j <= half; ++j)
        for (int i = -half; i <= half; ++i) {
          // Coordinates are relative to the area passed in, not to the port, so clamping repeats
          // the area's own edge. For example, x = 0 with i = -3 reads column 0 three extra times.
          const int sx = std::clamp(x + i, 0, w - 1), sy = std::clamp(y + j, 0, h - 1);
          // The 2-D weight is the product of two normalised 1-D weights, each divided by sum, so
          // every output is a convex mix of the area's samples.
          s += weight[size_t(i + half)] / sum * weight[size_t(j + half)] / sum * v[size_t(sy * w + sx)];
        }
      out[size_t(y * w + x)] = s;
    }
  return out;
}

// Bright blocks and single pixels on a dark ground, as a text stamp is.
double Stamp(int x, int y) { return ((x / 3 + y / 2) % 2 == 0 || (x * 7 + y) % 11 == 0) ? 255 : 12; }

// One blur scenario. Rectangles use the SDK's VRect field order top, left, bottom, right, so {0,
// 0, 12, 15} is 15 wide and 12 tall.
struct BlurCase {
  const char* name;
  // 16.16 fixed point: 65536 is radius 1.0, 163840 is 2.5 and 32768 is 0.5. The reference uses
  // this value directly as sigma.
  int32_t fixedRadius;
  int32_t depth;     // of both scratch ports and the memory
  VRect portRect;    // both ports
  VRect blurRect;    // the operation's rectangle
};

TEST(HostBlur, MatchesTheDoubleReferenceOverTheRectangleWithReplicatedEdges) {
  const BlurCase cases[] = {
      {"radius 1, 8-bit, the port's rectangle", 65536, 8, {10, 20, 26, 108}, {10, 20, 26, 108}},
      {"radius 1, 8-bit, part of the port", 65536, 8, {0, 0, 12, 15}, {2, 3, 9, 11}},
      {"radius 2.5, 16-bit", 163840, 16, {0, 0, 9, 14}, {0, 0, 9, 14}},
      {"radius 0.5, float", 32768, 32, {5, 5, 12, 17}, {5, 5, 12, 17}},
      {"radius 1, a rectangle past the port", 65536, 8, {0, 0, 8, 10}, {-4, 3, 20, 40}},
  };
  for (const BlurCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For example, port {10, 20, 26, 108} gives pw = 108 - 20 = 88 and ph = 26 - 10 = 16.
    const int32_t pw = c.portRect.right - c.portRect.left, ph = c.portRect.bottom - c.portRect.top;
    // Bytes per sample: 1, 2 or 4 for depths 8, 16 and 32.
    const size_t bytes = size_t(c.depth / 8);
    // Maps the stamp's 0..255 values into each depth's range. 8-bit stays as is, 16-bit scales 255
    // to 32768 (12 becomes 1542.02 before rounding), and float scales 255 to 1.0.
    auto unit = [&](double v) { return c.depth == 8 ? v : c.depth == 16 ? v / 255 * 32768 : v / 255; };
    std::vector<uint8_t> in(size_t(pw * ph) * bytes), out(in.size());
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const double v = unit(Stamp(x, y));
        // Integer depths are rounded before storing, so the reference, which reads the stored
        // samples back, starts from exactly what the port holds. Float samples are stored
        // unrounded.
        fake::WriteSample(in.data() + size_t(y * pw + x) * bytes, c.depth, c.depth == 32 ? v : std::nearbyint(v));
      }
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      fake::Suites suites(record);
      const PSChannelPortsSuite1* ports = suites.ports;
      Boolean supported = 0;
      // The operation is checked as supported before it is applied. The refusal test shows that an
      // unsupported name fails with kSPUnimplementedError.
      ASSERT_EQ(ports->SupportsOperation(kPSGaussianBlurFilterOperation, &supported), kSPNoError);
      ASSERT_EQ(supported, 1);
      PIChannelPort source = nullptr, destination = nullptr;
      // Both scratch ports share the rectangle and depth. The destination's untouched samples must
      // read back as zero, which the outside-the-area check relies on.
      ASSERT_EQ(ports->New(&source, &c.portRect, int16_t(c.depth), 1), kSPNoError);
      ASSERT_EQ(ports->New(&destination, &c.portRect, int16_t(c.depth), 1), kSPNoError);
      PixelMemoryDesc mem = fake::Memory(in.data(), pw, c.depth);
      // The port calls take the rectangle by pointer and may rewrite it, as the read in the
      // services test shows. r is therefore reset from portRect before each call.
      VRect r = c.portRect;
      ASSERT_EQ(ports->WritePixelsToBaseLevel(source, &r, &mem), kSPNoError);
      // The first entry is the radius in 16.16 fixed point. A null parameter block is refused, as
      // the refusal test's "no parameters" case shows.
      int32_t parameters[2] = {c.fixedRadius, -1};
      ASSERT_EQ(ports->ApplyOperation(kPSGaussianBlurFilterOperation, source, destination, nullptr, parameters,
                                      &c.blurRect),
                kSPNoError);
      // The same memory description is reused for the read, pointed at out instead of in.
      mem.data = out.data();
      r = c.portRect;
      ASSERT_EQ(ports->ReadPixelsFromLevel(destination, 0, &r, &mem), kSPNoError);
      EXPECT_EQ(ports->Dispose(&source), kSPNoError);
      EXPECT_EQ(ports->Dispose(&destination), kSPNoError);
    });
    Host host(&fake::Entry);
    // The document only gives the run something to open; this plug-in works on scratch ports
    // alone.
    host.SetDocument(Document(4, 4, 3, 8));
    ASSERT_TRUE(host.Run().ok());

    // The area: the rectangle within the ports, in port coordinates.
    const int left = std::max(c.blurRect.left, c.portRect.left) - c.portRect.left;
    const int top = std::max(c.blurRect.top, c.portRect.top) - c.portRect.top;
    const int right = std::min(c.blurRect.right, c.portRect.right) - c.portRect.left;
    const int bottom = std::min(c.blurRect.bottom, c.portRect.bottom) - c.portRect.top;
    const int aw = right - left, ah = bottom - top;
    std::vector<double> area;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        area.push_back(zohost::SampleValue(in.data() + size_t(y * pw + x) * bytes, c.depth));
      }
    // The reference sees only the area's samples, so its edge replication repeats the area's
    // border, not the port's.
    const std::vector<double> expected = ReferenceBlur(area, aw, ah, c.fixedRadius / 65536.0);
    int wrong = 0, checked = 0;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const double got = zohost::SampleValue(out.data() + size_t(y * pw + x) * bytes, c.depth);
        const bool inside = x >= left && x < right && y >= top && y < bottom;
        if (!inside) {
          wrong += got != 0;  // outside the area the destination keeps its zeros
          continue;
        }
        const double e = expected[size_t((y - top) * aw + (x - left))];
        if (c.depth == 32) {
          // Float results get a relative tolerance of 1e-6, with an absolute floor of 1e-6 when
          // |e| is below 1.
          wrong += std::fabs(got - e) > 1e-6 * std::max(1.0, std::fabs(e));
        } else {
          // An expected value sitting exactly on .5, such as 127.5, could round either way
          // depending on the host's summation order. Such samples are neither judged nor counted.
          if (std::fabs(e - std::floor(e) - 0.5) < 1e-9) continue;  // a tie the two sums may break apart
          wrong += got != std::nearbyint(e);
        }
        ++checked;
      }
    EXPECT_EQ(wrong, 0);
    // Requiring more than half the area to be checked keeps skipped ties from emptying the
    // comparison.
    EXPECT_GT(checked, aw * ah / 2);
    // Both scratch ports were disposed inside the plug-in, so none may remain after the run.
    EXPECT_EQ(host.ScratchPortsLeft(), 0u);
  }
}

// The blur of a document channel into itself: in place, over the whole channel.
TEST(HostBlur, BlursADocumentChannelInPlace) {
  const int w = 9, h = 6;
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    fake::Suites suites(record);
    // Green is the second target composite channel. Reading its port and writing its writePort
    // blurs the channel into itself over its full bounds.
    const ReadChannelDesc* green = record->documentInfo->targetCompositeChannels->next;
    int32_t parameters[2] = {65536, -1};
    ASSERT_EQ(suites.ports->ApplyOperation(kPSGaussianBlurFilterOperation, green->port, green->writePort, nullptr,
                                           parameters, &green->bounds),
              kSPNoError);
  });
  Document doc(w, h, 3, 8);
  std::vector<double> plane;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Only plane 1 is filled. Plane 0 is expected to stay at zero, which shows the blur touched
      // no other channel.
      doc.SetSample(1, x, y, Stamp(x, y));
      plane.push_back(Stamp(x, y));
    }
  Host host(&fake::Entry);
  host.SetDocument(doc);
  ASSERT_TRUE(host.Run().ok());
  // Radius 65536 is sigma 1. Because the bounds are the whole 9 x 6 channel, the reference runs
  // over the whole plane.
  const std::vector<double> expected = ReferenceBlur(plane, w, h, 1.0);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      wrong += host.document().Sample(1, x, y) != std::nearbyint(expected[size_t(y * w + x)]);
      wrong += host.document().Sample(0, x, y) != 0;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(HostBlur, RefusesWhatItCannotBlur) {
  struct Case {
    const char* name;
    const char* operation;
    int32_t fixedRadius;
    bool mask, readOnlyDestination, noParameters;
    SPErr expected;
  };
  // Each case changes one thing from a valid call. The radius must lie above 0 and at most 250
  // (251 * 65536 is refused). The merged composite port serves as a destination the plug-in may
  // not write.
  const Case cases[] = {
      {"another operation", "Photoshop Motion Blur Filter", 65536, false, false, false, kSPUnimplementedError},
      {"a mask port", kPSGaussianBlurFilterOperation, 65536, true, false, false, kSPUnimplementedError},
      {"radius 0", kPSGaussianBlurFilterOperation, 0, false, false, false, kSPBadParameterError},
      {"negative radius", kPSGaussianBlurFilterOperation, -65536, false, false, false, kSPBadParameterError},
      {"radius above 250", kPSGaussianBlurFilterOperation, 251 * 65536, false, false, false, kSPBadParameterError},
      {"read-only destination", kPSGaussianBlurFilterOperation, 65536, false, true, false, kSPBadParameterError},
      {"no parameters", kPSGaussianBlurFilterOperation, 65536, false, false, true, kSPBadParameterError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SPErr err = kSPNoError;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      fake::Suites suites(record);
      const ReadImageDocumentDesc* doc = record->documentInfo;
      const ReadChannelDesc* red = doc->targetCompositeChannels;
      int32_t parameters[2] = {c.fixedRadius, -1};
      err = suites.ports->ApplyOperation(c.operation, red->port,
                                         c.readOnlyDestination ? doc->mergedCompositeChannels->port : red->writePort,
                                         c.mask ? doc->selection->port : nullptr,
                                         c.noParameters ? nullptr : parameters, &red->bounds);
    });
    Document doc(4, 4, 3, 8);
    // A full selection makes a selection port exist for the mask case.
    doc.SetSelection(std::vector<uint8_t>(16, 255));
    // One bright red sample means any blur that did happen would change the document, and
    // SameSamples would catch it.
    doc.SetSample(0, 1, 1, 200);
    Host host(&fake::Entry);
    host.SetDocument(doc);
    ASSERT_TRUE(host.Run().ok());
    EXPECT_EQ(err, c.expected);
    EXPECT_TRUE(host.document().SameSamples(doc)) << "nothing blurred";
  }
}

}  // namespace
