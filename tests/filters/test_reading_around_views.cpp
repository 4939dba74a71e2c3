// The filters that read around their source (the in-memory border of the
// Gaussians and the box mean, dilation and erosion with the window that
// leaves the view) take a view only when the whole window of every pixel lies
// inside the image the view was made from: a view with a frame of at least
// the window's half-width on every side. Anything less is refused before a
// sample is written; a frame of exactly the half-width gives the same bits as
// a wider one.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/zo_image.h"
#include "tests/support/filter_reference.h"

namespace {

using filter_ref::FillPlane;
using filter_ref::Noise;

struct Operation {
  const char* name;
  int reach;  // the window's half-width
  std::function<void(ZoImage& target, const ZoImage& src)> run;
};

std::vector<unsigned char> kSquare3(49, 1);
std::vector<unsigned char> kCross1 = {0, 1, 0, 1, 1, 1, 0, 1, 0};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"Gauss_Blur", 4, [](ZoImage& t, const ZoImage& s) { t.Gauss_Blur(s, 1.0f, 4, false); }},  // ceil(4 x 1)
      {"GaussBlur16", 3, [](ZoImage& t, const ZoImage& s) { t.GaussBlur16(s, 1.5f, 2, false); }},  // ceil(2 x 1.5)
      {"GaussBlur8", 2, [](ZoImage& t, const ZoImage& s) { t.GaussBlur8(s, 0.5f, 4, false); }},    // ceil(4 x 0.5)
      {"ApplyBoxFilter", 5,
       [](ZoImage& t, const ZoImage& s) { t.ApplyBoxFilter(s, 5, ZoImage::BORDER_IN_MEMORY, 0.0f, false); }},
      {"Dilate", 3, [](ZoImage& t, const ZoImage& s) { t.Dilate(s, kSquare3.data(), 3, true); }},
      {"Erode", 3, [](ZoImage& t, const ZoImage& s) { t.Erode(s, kSquare3.data(), 3, true); }},
      {"Dilate by a cross", 1, [](ZoImage& t, const ZoImage& s) { t.Dilate(s, kCross1.data(), 1, true); }},
  };
  return ops;
}

// Two planes of whole and fractional samples from 0 to 200 (the integer
// Gaussians see whole numbers), the same at every size for a given origin.
ZoImage Parent(int w, int h, int origin = 0) {
  ZoImage image(w, h, 2);
  for (int p = 0; p < 2; ++p)
    FillPlane(image, p, [&](int x, int y) { return 200.0f * Noise(x - origin, y - origin, 11 + p); });
  return image;
}

ZoImage Filled(IppiSize size, int planes, float value) {
  ZoImage image(size, planes);
  for (int p = 0; p < planes; ++p) FillPlane(image, p, [=](int, int) { return value; });
  return image;
}

TEST(ReadingAroundAView, RefusedUnlessEveryWindowLiesInsideTheParent) {
  for (const Operation& op : Operations()) {
    const int r = op.reach;
    const int W = 24 + 2 * r, H = 19 + 2 * r;
    ZoImage parent = Parent(W, H);
    std::vector<float> packed(size_t(W) * H, 0.5f);
    const ZoImage noFrameBelow = parent.ROI(r, r, W - 2 * r, H - r);  // a plane view points into its array
    struct Case {
      const char* name;
      ZoImage view;
    };
    Case cases[] = {
        {"an image with its own block", ZoImage(parent)},
        {"a wrapped buffer", ZoImage(packed.data(), IppiSize{W, H}, 1)},
        {"Plane(0) of an image", parent.Plane(0)},
        {"ROI of the whole image", parent.ROI(0, 0, W, H)},
        {"Sub_Section(0, 0)", parent.Sub_Section(0, 0)},
        {"a frame narrower than the window", parent.Sub_Section(r - 1)},
        {"a frame one short at the left", parent.ROI(r - 1, r, W - 2 * r, H - 2 * r)},
        {"a frame one short at the top", parent.ROI(r, r - 1, W - 2 * r, H - 2 * r)},
        {"a frame one short at the right", parent.ROI(r, r, W - 2 * r + 1, H - 2 * r)},
        {"a frame one short at the bottom", parent.ROI(r, r, W - 2 * r, H - 2 * r + 1)},
        {"a plane of a view with no frame below", noFrameBelow.Plane(1)},
    };
    for (const Case& c : cases) {
      ZoImage target = Filled(c.view.size, c.view.planeCount, 0.25f);
      EXPECT_THROW(op.run(target, c.view), std::invalid_argument) << op.name << ": " << c.name;
      for (int p = 0; p < target.planeCount; ++p)
        EXPECT_EQ(filter_ref::MaxError(target, p, filter_ref::Grid(target.size.width, target.size.height, 0.25)), 0.0)
            << op.name << ": " << c.name << " wrote plane " << p;
    }
  }
}

TEST(ReadingAroundAView, AFrameOfExactlyTheWindowGivesTheBitsOfAWiderOne) {
  for (const Operation& op : Operations()) {
    const int r = op.reach, wider = r + 3;
    const int w = 21, h = 17;
    ZoImage exact = Parent(w + 2 * r, h + 2 * r, r);
    ZoImage roomy = Parent(w + 2 * wider, h + 2 * wider, wider);  // the same samples around the view
    const ZoImage exactView = exact.Sub_Section(r), roomyView = roomy.Sub_Section(wider);
    struct Case {
      const char* name;
      ZoImage view, reference;
    };
    Case cases[] = {
        {"Sub_Section", exact.Sub_Section(r), roomy.Sub_Section(wider)},
        {"a plane of a view", exactView.Plane(1), roomyView.Plane(1)},
        {"a view of a view", exact.Sub_Section(1).ROI(r - 1, r - 1, w, h), roomy.Sub_Section(wider)},
    };
    for (Case& c : cases) {
      ZoImage got, want;
      ASSERT_NO_THROW(op.run(got, c.view)) << op.name << ": " << c.name;
      op.run(want, c.reference);
      for (int p = 0; p < c.view.planeCount; ++p)
        EXPECT_TRUE(filter_ref::SameBits(got, p, want, p)) << op.name << ": " << c.name << " plane " << p;
    }
  }
}

}  // namespace
