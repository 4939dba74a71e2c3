// Views of a ZoImage (Plane, Sub_Section, ROI, ROI_BOX, Block), element
// access, and the band/strip runner DoMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"

namespace {

class LiveBlocks {
 public:
  LiveBlocks() : start_(ippTestLiveBlocks()) {}
  ~LiveBlocks() { EXPECT_EQ(ippTestLiveBlocks(), start_) << "blocks leaked or released twice"; }

 private:
  long start_;
};

// The image's 10 floats round up to a 64-byte step of 16 floats, so a view at (x, y) starts y x 16
// + x floats into each plane.
TEST(ZoImageViews, SectionAndRegionGeometry) {
  ZoImage img(10, 8, 3);
  const ZoImage& constImg = img;
  struct Case {
    const char* name;
    ZoImage view;
    int kind, x, y, width, height;
  };
  // Sub_Section(n) insets n on every side, 10 - 4 by 8 - 4 for n = 2; Sub_Section(1, 3) insets 1
  // across and 3 down. ROI_BOX(1, 3, 2, 2) gives the region ROI(1, 2, 3, 1) gives: x from 1 to 3
  // and y at 2, both ends included. An inset of 6 gives -2 x -4, kept as is.
  Case cases[] = {
      {"Sub_Section(2)", img.Sub_Section(2), SECTION_VIEW, 2, 2, 6, 4},
      {"Sub_Section(1, 3)", img.Sub_Section(1, 3), SECTION_VIEW, 1, 3, 8, 2},
      {"const Sub_Section(1, 3)", constImg.Sub_Section(1, 3), SECTION_VIEW, 1, 3, 8, 2},
      {"Sub_Section_Aux(1, 3)", Sub_Section_Aux(img, 1, 3), SECTION_VIEW, 1, 3, 8, 2},
      {"ROI_BOX(1, 3, 2, 2)", img.ROI_BOX(1, 3, 2, 2), ROI_VIEW, 1, 2, 3, 1},
      {"ROI(1, 2, 3, 1)", img.ROI(1, 2, 3, 1), ROI_VIEW, 1, 2, 3, 1},
      {"ROI(ZoRect)", img.ROI(ZoRect{4, 5, 6, 3}), ROI_VIEW, 4, 5, 6, 3},
      {"const ROI(ZoRect)", constImg.ROI(ZoRect{4, 5, 6, 3}), ROI_VIEW, 4, 5, 6, 3},
      {"Sub_Section(6) (negative size kept)", img.Sub_Section(6), SECTION_VIEW, 6, 6, -2, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.view.ownership, c.kind);
    EXPECT_EQ(c.view.planeCount, 3);
    EXPECT_EQ(c.view.stepBytes, img.stepBytes);
    EXPECT_EQ(c.view.size.width, c.width);
    EXPECT_EQ(c.view.size.height, c.height);
    // Each section and region view has a pointer array of its own.
    EXPECT_NE(c.view.planes, img.planes);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(c.view.planes[p], img.planes[p] + c.y * 16 + c.x) << "plane " << p;
  }
}

TEST(ZoImageViews, AtAddressesSampleOfPlane) {
  ZoImage img(17, 4, 2);  // rows of 32 floats
  EXPECT_EQ(img.At(0, 0, 0), img.planes[0]);
  // Plane 1, column 16, row 3 lies 16 + 3 x 32 floats from plane 1's start.
  EXPECT_EQ(img.At(1, 16, 3), img.planes[1] + 16 + 3 * 32);
  ZoImage roi = img.ROI(2, 1, 5, 2);
  // A region's (4, 1) is the parent's (2 + 4, 1 + 1).
  EXPECT_EQ(roi.At(1, 4, 1), img.At(1, 6, 2));
}

TEST(ZoImageViews, ViewsWriteThroughAndReleaseOnlyTheirArray) {
  LiveBlocks live;
  ZoImage img(6, 5, 3);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) *img.At(p, x, y) = 0.0f;
  {
    ZoImage plane = img.Plane(1);
    EXPECT_EQ(plane.ownership, PLANE_VIEW);
    EXPECT_EQ(plane.planeCount, 1);
    EXPECT_EQ(plane.planes, img.planes + 1);  // no array of its own
    EXPECT_EQ(plane.size.width, 6);
    *plane.At(0, 2, 3) = 4.0f;
    const ZoImage& constImg = img;
    EXPECT_EQ(*constImg.Plane(1).At(0, 2, 3), 4.0f);
  }
  {
    ZoImage section = img.Sub_Section(1);
    *section.At(2, 0, 0) = 5.0f;
    ZoImage roi = section.ROI(1, 1, 2, 2);  // a view of a view
    *roi.At(0, 1, 1) = 6.0f;
  }
  EXPECT_EQ(img.planeCount, 3);
  EXPECT_EQ(*img.At(1, 2, 3), 4.0f);
  EXPECT_EQ(*img.At(2, 1, 1), 5.0f);
  // The region's (1, 1), at (1, 1) of the section at (1, 1), is the image's (3, 3).
  EXPECT_EQ(*img.At(0, 3, 3), 6.0f);
  EXPECT_EQ(*img.At(0, 2, 3), 0.0f);

  ZoImage empty;
  // Views of an image without planes have no planes either.
  ZoImage emptyPlane = empty.Plane(0);
  EXPECT_EQ(emptyPlane.planeCount, 0);
  EXPECT_EQ(empty.ROI(0, 0, 2, 2).planeCount, 0);
}

TEST(ZoImageViews, BlockCutsStripsAndTheLastTakesTheRest) {
  ZoImage src(7, 25, 2);
  struct Case {
    int height, index, count, overlap, row, rows;
  };
  // With strip height h, index i and overlap v a strip starts at row i x (h - v), and the last of
  // the count takes every row left: index 2 with overlap 2 starts at 16 and gets 25 - 16 = 9 rows.
  const Case cases[] = {
      {10, 2, 3, 0, 20, 5},
      {10, 0, 3, 0, 0, 10},
      {10, 1, 3, 2, 8, 10},
      {10, 2, 3, 2, 16, 9},  // 25 - 8 x 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " of " << c.count << ", overlap " << c.overlap);
    ZoImage strip;
    strip.Block(src, IppiSize{7, c.height}, c.index, c.count, c.overlap);
    EXPECT_EQ(strip.ownership, SECTION_VIEW);
    EXPECT_EQ(strip.planeCount, 2);
    EXPECT_EQ(strip.stepBytes, src.stepBytes);
    EXPECT_EQ(strip.size.width, 7);
    EXPECT_EQ(strip.size.height, c.rows);
    EXPECT_EQ(strip.planes[1], src.At(1, 0, c.row));
  }
  // Re-cutting an image that already is a strip releases its old array.
  LiveBlocks live;
  ZoImage strip;
  strip.Block(src, IppiSize{7, 10}, 0, 3, 0);
  strip.Block(src, IppiSize{7, 10}, 1, 3, 0);
  EXPECT_EQ(strip.planes[0], src.At(0, 0, 10));
  // The strip covers rows 10 to 19; its second 5-row strip starts 5 rows in, at row 15 of `src`,
  // and as the last takes the 5 rows left.
  strip.Block(strip, IppiSize{7, 5}, 1, 2, 0);  // a view may become a strip of itself
  EXPECT_EQ(strip.planes[0], src.At(0, 0, 15));
  EXPECT_EQ(strip.size.height, 5);
  // An image owning its block is refused as a strip of itself and keeps its planes.
  EXPECT_THROW(src.Block(src, IppiSize{7, 5}, 0, 5, 0), std::invalid_argument);
  EXPECT_EQ(src.planeCount, 2);
}

// One call of the strip function: where each strip starts and its size.
struct StripCall {
  int row1, rows1, row2, rows2, width;
  // Ordered by row1 so recorded calls can be sorted before comparison, whatever order the strips
  // ran in.
  bool operator<(const StripCall& o) const { return row1 < o.row1; }
};

struct Recorder {
  const ZoImage* image1;
  const ZoImage* image2;
  // Serializes pushes to `calls` from strip calls that may run at the same time.
  std::mutex mutex;
  std::vector<StripCall> calls;
};

int RowOf(const ZoImage& strip, const ZoImage& image) {
  // Plane offset divided by floats per row; exact only for strips that start at column 0, as every
  // strip here does.
  return static_cast<int>((strip.planes[0] - image.planes[0]) / (image.stepBytes / 4));
}

void RecordStrip(ZoImage& a, ZoImage& b, void* data) {
  auto* rec = static_cast<Recorder*>(data);
  const StripCall call{RowOf(a, *rec->image1), a.size.height, RowOf(b, *rec->image2), b.size.height, a.size.width};
  std::lock_guard<std::mutex> lock(rec->mutex);
  rec->calls.push_back(call);
}

// The strips of bands given as (first row, rows): 10-row strips, the last of
// each band taking what remains.
std::vector<StripCall> ExpectedStrips(std::initializer_list<std::pair<int, int>> bands, int width) {
  std::vector<StripCall> out;
  for (const auto& band : bands)
    for (int r = 0; r < band.second; r += 10) {
      // A band of 48 rows gives strips of 10, 10, 10, 10 and 8.
      const int rows = std::min(10, band.second - r);
      // Both images are expected at the same rows because in these cases they share a height.
      out.push_back({band.first + r, rows, band.first + r, rows, width});
    }
  return out;
}

// Height 199 gives one band and 200 gives four; four bands take ceil(height / 4) rows each with
// the last taking the rest, so 201 gives 51, 51, 51 and 201 - 153 = 48.
TEST(ZoImageDoMP, StripTablesByHeight) {
  struct Case {
    int height;
    std::vector<StripCall> strips;
  };
  const Case cases[] = {
      {5, ExpectedStrips({{0, 5}}, 9)},
      {0, {}},
      {199, ExpectedStrips({{0, 199}}, 9)},  // one band: 19 strips of 10, one of 9
      {200, ExpectedStrips({{0, 50}, {50, 50}, {100, 50}, {150, 50}}, 9)},
      // Four bands of 51, 51, 51 and 48 rows: 6, 6, 6 and 5 strips.
      {201, ExpectedStrips({{0, 51}, {51, 51}, {102, 51}, {153, 48}}, 9)},
  };
  LiveBlocks live;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "height " << c.height);
    // Storage needs at least one row, so a height of 0 is tested through a view with no rows.
    ZoImage one(9, std::max(c.height, 1), 2);
    ZoImage two(9, std::max(c.height, 1), 1);
    // A height of 0 is a view of no rows.
    ZoImage image1 = one.ROI(0, 0, 9, c.height);
    ZoImage image2 = two.ROI(0, 0, 9, c.height);
    Recorder rec{&image1, &image2, {}, {}};
    DoMP(image1, image2, RecordStrip, &rec);
    std::sort(rec.calls.begin(), rec.calls.end());
    ASSERT_EQ(rec.calls.size(), c.strips.size());
    for (size_t k = 0; k < c.strips.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "strip " << k);
      EXPECT_EQ(rec.calls[k].row1, c.strips[k].row1);
      EXPECT_EQ(rec.calls[k].rows1, c.strips[k].rows1);
      EXPECT_EQ(rec.calls[k].row2, c.strips[k].row2);
      EXPECT_EQ(rec.calls[k].rows2, c.strips[k].rows2);
      EXPECT_EQ(rec.calls[k].width, 9);
    }
  }
  // 6 + 6 + 6 + 5 strips for height 201.
  EXPECT_EQ(ExpectedStrips({{0, 51}, {51, 51}, {102, 51}, {153, 48}}, 9).size(), 23u);
}

TEST(ZoImageDoMP, SecondImageLastBandTakesItsOwnRemainingRows) {
  ZoImage image1(4, 201, 1);
  ZoImage image2(4, 205, 1);
  Recorder rec{&image1, &image2, {}, {}};
  DoMP(image1, image2, RecordStrip, &rec);
  std::sort(rec.calls.begin(), rec.calls.end());
  ASSERT_EQ(rec.calls.size(), 23u);
  // The second image's bands start where the first's do, so its last band runs from row 153 to its
  // own 205 rows; that band's fifth strip starts at 153 + 40 = 193 and keeps all 12 rows rather
  // than splitting off 2.
  EXPECT_EQ(rec.calls.back().row2, 193);
  EXPECT_EQ(rec.calls.back().rows1, 8);
  EXPECT_EQ(rec.calls.back().rows2, 12);  // 205 - 153 - 4 x 10
}

void FailOnRow50(ZoImage& a, ZoImage&, void* data) {
  // data is the image whose rows RowOf measures against.
  const ZoImage* image = static_cast<const ZoImage*>(data);
  // With 240 rows in four bands of 60, the first band's strips start at 0, 10, ..., 50, so one
  // strip throws.
  if (RowOf(a, *image) == 50) throw std::runtime_error("strip failed");
}

TEST(ZoImageDoMP, FailureInsideABandReachesTheCallerAfterTheLoop) {
  LiveBlocks live;
  ZoImage image1(8, 240, 1);
  ZoImage image2(8, 240, 1);
  // The strip's runtime_error reaches the caller of DoMP, and the live check confirms no block is
  // left behind.
  EXPECT_THROW(DoMP(image1, image2, FailOnRow50, &image1), std::runtime_error);
  // A null strip function is refused with invalid_argument.
  EXPECT_THROW(DoMP(image1, image2, nullptr, nullptr), std::invalid_argument);
}

}  // namespace
