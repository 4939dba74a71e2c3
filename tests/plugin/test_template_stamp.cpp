// The template effect's stamp and masks and the preview's rectangle
// arithmetic, without a host: the HelloWorld table against its column lists,
// the full stamp at scales 1 and 2, the preview stamp and masks clipped to
// their plane, CalcProxyScaleFactor's worked examples and its refusals, and
// the rectangle helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "plugin/globals.h"
#include "plugin/template_effect.h"
#include "plugin/template_preview.h"
#include "tests/plugin/template_test_support.h"

namespace {

using templatetest::Cell;
using templatetest::XColumns;

TEST(TemplateStamp, TableHoldsTheListedColumns) {
  for (int r = 0; r < 8; ++r) {
    const std::set<int> xs = XColumns(r);
    for (int c = 0; c < 87; ++c) EXPECT_EQ(HelloWorld[r][c], xs.count(c) ? 'X' : ' ') << r << "," << c;
    EXPECT_EQ(HelloWorld[r][87], '\0') << r;
  }
}

// A Globals record whose filter record's parameters handle holds `params`.
struct EffectRecords {
  ScriptParams params{};
  char* paramsPtr = reinterpret_cast<char*>(&params);
  FilterRecord record{};
  int16_t result = 0;
  Globals globals{};
  EffectRecords() {
    record.parameters = &paramsPtr;
    globals.result = &result;
    globals.filterRecord = &record;
  }
};

TEST(TemplateStamp, FullStampMagnifiesEveryCell) {
  for (int s : {1, 2}) {
    EffectRecords r;
    r.params.textScale = s;
    const int rows = 8 * s, cols = 88 * s;
    std::vector<char> buffer(size_t(rows * cols) + 16, 'g');
    HelloWorldData(&r.globals, buffer.data());
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        ASSERT_EQ(static_cast<unsigned char>(buffer[size_t(y * cols + x)]), Cell(y / s, x / s))
            << "scale " << s << " at " << x << "," << y;
    for (int y = 0; y < rows; ++y)
      for (int x = cols - s; x < cols; ++x) EXPECT_EQ(static_cast<unsigned char>(buffer[size_t(y * cols + x)]), 255);
    EXPECT_EQ(buffer[size_t(rows * cols)], 'g');  // nothing past the stamp

    std::vector<char> mask(size_t(rows * cols) + 1, 'g');
    HelloWorldMaskData(&r.globals, mask.data());
    for (int i = 0; i < rows * cols; ++i) ASSERT_EQ(static_cast<unsigned char>(mask[size_t(i)]), 255);
    EXPECT_EQ(mask.back(), 'g');
  }
}

TEST(TemplateStamp, ScaleBelowOneStampsNothing) {
  EffectRecords r;
  r.params.textScale = 0;
  std::vector<char> buffer(64, 'g');
  HelloWorldData(&r.globals, buffer.data());
  HelloWorldMaskData(&r.globals, buffer.data());
  EXPECT_EQ(buffer, std::vector<char>(64, 'g'));
}

// A preview plane laid out like bounds, with a guard band before and after it.
struct PreviewPlane {
  Rect bounds;
  int stride, rows;
  std::vector<unsigned char> bytes;
  static constexpr int kGuard = 64;
  explicit PreviewPlane(Rect b)
      : bounds(b), stride(b.right - b.left), rows(b.bottom - b.top), bytes(size_t(stride * rows + 2 * kGuard), 7) {}
  char* data() { return reinterpret_cast<char*>(bytes.data() + kGuard); }
  unsigned char at(int x, int y) const { return bytes[size_t(kGuard + y * stride + x)]; }
  bool GuardsIntact() const {
    for (int i = 0; i < kGuard; ++i)
      if (bytes[size_t(i)] != 7 || bytes[bytes.size() - 1 - size_t(i)] != 7) return false;
    return true;
  }
};

// What the preview stamp puts at plane (x, y) for a text rectangle, or -1
// where it draws nothing (single-precision index arithmetic, as drawn).
int PreviewStampAt(const Rect& t, const Rect& bounds, int x, int y) {
  const int w = t.right - t.left, h = t.bottom - t.top;
  const int i = y - t.top, j = x - t.left;
  if (i < 0 || j < 0 || i >= h || j >= w) return -1;
  if (y >= bounds.bottom || x >= bounds.right) return -1;
  const int row = int(float(i) * (8.0f / float(h)));
  const int col = int(float(j) * (88.0f / float(w)));
  return Cell(row, col);
}

TEST(TemplateStamp, PreviewStampStretchesTheTableAndStaysInsideThePlane) {
  const Rect bounds{0, 0, 25, 50};
  const Rect texts[] = {
      {5, 10, 9, 54},     // the worked rectangle: clipped at the right
      {20, 3, 36, 91},    // clipped at the bottom and right
      {-3, -7, 13, 81},   // starts above and left of the plane: clipped there too
      {0, 0, 25, 50},     // the whole plane
  };
  for (const Rect& t : texts) {
    PreviewPlane plane(bounds);
    Rect text = t;
    Rect b = bounds;
    HelloWorldData(plane.data(), &text, &b);
    for (int y = 0; y < plane.rows; ++y)
      for (int x = 0; x < plane.stride; ++x) {
        const int want = PreviewStampAt(t, bounds, x, y);
        ASSERT_EQ(int(plane.at(x, y)), want < 0 ? 7 : want)
            << "text (" << t.top << "," << t.left << "," << t.bottom << "," << t.right << ") at " << x << "," << y;
      }
    EXPECT_TRUE(plane.GuardsIntact());
  }
}

TEST(TemplateStamp, PreviewMasksCoverTheClippedTextRectangle) {
  const Rect bounds{0, 0, 25, 50};
  const Rect texts[] = {{5, 10, 9, 54}, {-3, -7, 13, 81}, {30, 10, 40, 20}};
  for (const Rect& t : texts) {
    for (unsigned char clear : {0, 1}) {
      PreviewPlane plane(bounds);
      Rect text = t, b = bounds;
      HelloWorldMaskData(plane.data(), &text, &b, clear);
      for (int y = 0; y < plane.rows; ++y)
        for (int x = 0; x < plane.stride; ++x) {
          const bool inside = y >= t.top && y < t.bottom && x >= t.left && x < t.right;
          ASSERT_EQ(int(plane.at(x, y)), inside ? 255 : clear ? 0 : 7) << x << "," << y << " clear " << int(clear);
        }
      EXPECT_TRUE(plane.GuardsIntact());
    }
  }
}

TEST(TemplateStamp, MergeCutsTheMaskWhereTheSelectionIsZero) {
  EffectRecords r;
  r.globals.proxyRect = Rect{0, 0, 2, 3};
  char mask[6] = {10, 20, 30, 40, 50, 60};
  char selection[6] = {1, 0, 5, 0, 0, 9};
  r.globals.proxyMask = mask;
  r.globals.proxySelection = selection;
  r.globals.proxyMaskBytes = r.globals.proxySelectionBytes = 6;
  MergeSelectionAndMaskIntoMask(&r.globals);
  EXPECT_EQ(std::vector<char>(mask, mask + 6), (std::vector<char>{10, 0, 30, 0, 0, 60}));
  // A selection kept from a smaller preview cuts only the bytes it has.
  char small[2] = {0, 0};
  char mask2[6] = {1, 2, 3, 4, 5, 6};
  r.globals.proxyMask = mask2;
  r.globals.proxySelection = small;
  r.globals.proxySelectionBytes = 2;
  MergeSelectionAndMaskIntoMask(&r.globals);
  EXPECT_EQ(std::vector<char>(mask2, mask2 + 6), (std::vector<char>{0, 0, 3, 4, 5, 6}));
}

struct ScaleCase {
  VRect filter;
  Rect area;
  Rect wantRect;
  float wantScale;
};

TEST(PreviewRects, ProxyScaleFactorWorkedExamples) {
  const ScaleCase cases[] = {
      // 100 x 50 in 300 x 300: f = 2, and a rectangle that fits is still halved.
      {{0, 0, 50, 100}, {0, 0, 300, 300}, {0, 0, 25, 50}, 2.0f},
      // 1000 wide into a usable 196: qx = 6 beats qy = 2, f = 6.
      {{0, 0, 100, 1000}, {0, 0, 200, 200}, {0, 0, 16, 166}, float(1000.0 / 166.0)},
      // Height decides: 400 high into a usable 96.
      {{40, 20, 440, 120}, {0, 0, 100, 100}, {8, 4, 88, 24}, 5.0f},
  };
  for (const ScaleCase& c : cases) {
    Rect proxy = c.area;
    float scale = -1.0f;
    CalcProxyScaleFactor(&c.filter, &proxy, &scale);
    EXPECT_EQ(proxy.top, c.wantRect.top);
    EXPECT_EQ(proxy.left, c.wantRect.left);
    EXPECT_EQ(proxy.bottom, c.wantRect.bottom);
    EXPECT_EQ(proxy.right, c.wantRect.right);
    EXPECT_FLOAT_EQ(scale, c.wantScale);
  }
}

TEST(PreviewRects, ProxyScaleFactorLeavesEverythingForAreasItCannotDivide) {
  const struct {
    VRect filter;
    Rect area;
  } cases[] = {
      {{0, 0, 50, 100}, {0, 0, 4, 300}},    // 4 rows: no usable height
      {{0, 0, 50, 100}, {10, 10, 14, 14}},  // 4 x 4
      {{0, 0, 0, 100}, {0, 0, 300, 300}},   // empty filter rectangle
      {{5, 9, 50, 9}, {0, 0, 300, 300}},
      {{0, 0, 1, 1}, {0, 0, 300, 300}},     // one pixel: halved to nothing
      // One row 1000 wide into 200 x 200: the width decides f = 6, and the
      // single row divides to no height; likewise one column, no width.
      {{0, 0, 1, 1000}, {0, 0, 200, 200}},
      {{0, 0, 1000, 1}, {0, 0, 200, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter (" << c.filter.top << ", " << c.filter.left << ", " << c.filter.bottom
                                    << ", " << c.filter.right << ") area (" << c.area.top << ", " << c.area.left
                                    << ", " << c.area.bottom << ", " << c.area.right << ")");
    Rect proxy = c.area;
    float scale = 3.5f;
    CalcProxyScaleFactor(&c.filter, &proxy, &scale);
    EXPECT_EQ(proxy.bottom, c.area.bottom);
    EXPECT_EQ(proxy.right, c.area.right);
    EXPECT_EQ(proxy.top, c.area.top);
    EXPECT_EQ(proxy.left, c.area.left);
    EXPECT_EQ(scale, 3.5f);
  }
}

TEST(PreviewRects, ScaleShrinkAndCopy) {
  Rect r{10, -5, 31, 41};
  scaleRect(&r, 3, 2);
  EXPECT_EQ(r.top, 15);
  EXPECT_EQ(r.left, -7);  // -15 / 2 truncates toward zero
  EXPECT_EQ(r.bottom, 46);
  EXPECT_EQ(r.right, 61);
  scaleRect(&r, 5, 0);  // no division by zero: unchanged
  EXPECT_EQ(r.left, -7);
  EXPECT_EQ(r.bottom, 46);

  Rect s{1, 2, 3, 32767};
  shrinkRect(&s, -1, 4);
  EXPECT_EQ(s.left, 1);
  EXPECT_EQ(s.top, 5);
  EXPECT_EQ(s.right, -32768);  // 16-bit arithmetic wraps
  EXPECT_EQ(s.bottom, -1);

  Rect c{};
  const VRect v{70000, -1, 32768, 12};
  copyRect(&c, &v);
  EXPECT_EQ(c.top, 4464);
  EXPECT_EQ(c.left, -1);
  EXPECT_EQ(c.bottom, -32768);
  EXPECT_EQ(c.right, 12);
}

}  // namespace
