// The start road through the host: every depth with and without a selection
// for each output kind, padded rows, odd widths, grey and four-plane
// documents, and the refusals that leave the document untouched.
#include <algorithm>
#include <set>

#include "tests/plugin/plugin_test_support.h"

namespace plugintest {
namespace {

// Colours at each depth, as the document stores them. Documents made of
// exactly k colours cluster (in RGB) to exactly those colours.
std::vector<Colour> ColoursAt(int depth) {
  switch (depth) {
    case 8: return {{255, 0, 0}, {0, 128, 255}, {40, 200, 90}, {250, 250, 10}};
    case 16: return {{32768, 0, 0}, {0, 16384, 65535}, {1234, 32767, 20000}, {30000, 30001, 1}};
    default:  // floats held exactly
      return {{1.0, 0.0, 0.0}, {0.0, 0.25, 1.5}, {0.125, 0.6875, 0.3125}, {0.875, 0.9375, 0.0625}};
  }
}

// An L-shaped selection inside the document: fully selected except a
// notch of unselected pixels inside its bounds.
std::vector<uint8_t> LSelection(int width, int height, VRect* bounds) {
  std::vector<uint8_t> cover(size_t(width) * size_t(height), 0);
  *bounds = VRect{2, 3, height - 1, width - 2};
  for (int y = bounds->top; y < bounds->bottom; ++y)
    for (int x = bounds->left; x < bounds->right; ++x) {
      const bool notch = y < bounds->top + 3 && x >= bounds->right - 4;
      cover[size_t(y) * size_t(width) + size_t(x)] = notch ? 0 : 255;
    }
  return cover;
}

struct RunCase {
  int depth;
  bool selection;
  int outputKind;
};

class FilterRunTest : public PluginTest, public ::testing::WithParamInterface<RunCase> {};

// What the host gets back: bands of the document's colours (kinds 1 and 3) in
// the palette file's order (kind 3), or the document unchanged bit for bit and
// the palette file (kind 2); pixels outside the selection stay as they were.
TEST_P(FilterRunTest, HostReceivesBandsOrTheUnchangedImage) {
  const RunCase c = GetParam();
  const int width = 23, height = 9;  // 23: every row ends in a partial group of 4
  const std::vector<Colour> colours = ColoursAt(c.depth);
  const int k = int(colours.size());
  zohost::Document doc = PatternDocument(width, height, 3, c.depth, colours);
  VRect area{0, 0, height, width};
  Colour outsider = c.depth == 32 ? Colour{0.5, 0.5, 0.5} : Colour{77, 77, 77};
  if (c.selection) {
    doc.SetSelection(LSelection(width, height, &area));
    // Unselected pixels of a colour that must not become a cluster.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (doc.SelectionAt(x, y) == 0)
          for (int p = 0; p < 3; ++p) doc.SetSample(p, x, y, outsider[size_t(p)]);
  }
  zohost::Host host(&PluginMain);
  host.SetDocument(doc);
  zohost::Descriptor d;
  d.Set(FourCC("NUMC"), k);
  d.Set(FourCC("OPMD"), c.outputKind);
  d.Set(FourCC("MODE"), kColourSpaceRgb);
  host.SetDescriptor(d);
  const zohost::RunStatus status = host.Run();
  ASSERT_TRUE(status.ok()) << status.result << " " << status.hostError;
  const zohost::Document& out = host.document();

  // The exchange covered the filter rectangle (the selection's bounds).
  ASSERT_FALSE(host.advanceLog().empty());
  const VRect asked = host.advanceLog().front().inRect;
  EXPECT_EQ(asked.top, area.top);
  EXPECT_EQ(asked.left, area.left);
  EXPECT_EQ(asked.bottom, area.bottom);
  EXPECT_EQ(asked.right, area.right);

  if (c.outputKind == kOutputBands) {
    EXPECT_FALSE(PaletteFileExists());
  } else {
    // One line per cluster, the k colours each once ("%f" keeps 6 decimals).
    const auto palette = ReadPalette();
    ASSERT_EQ(int(palette.size()), k);
    std::set<int> found;
    for (const auto& line : palette) {
      ASSERT_EQ(line.size(), 3u);
      Colour sample;
      for (double v : line) sample.push_back(PaletteToSample(v, c.depth));
      found.insert(MatchColour(sample, colours, c.depth == 32 ? 2e-6 : 0.0));
    }
    EXPECT_EQ(found, (std::set<int>{0, 1, 2, 3}));
  }

  if (c.outputKind == kOutputPaletteFile) {
    EXPECT_TRUE(out.SameSamples(doc));
    return;
  }

  const int areaWidth = area.right - area.left;
  const std::vector<int> ends = BandEnds(areaWidth, k);
  std::vector<Colour> bandColour(static_cast<size_t>(k));
  std::set<int> bandSet;
  for (int g = 0; g < k; ++g) {
    const int x = area.left + ends[size_t(g)];
    int y = area.bottom - 1;  // the bottom row is selected in every case
    bandColour[size_t(g)] = SampleColour(out, x, y, 3);
    bandSet.insert(MatchColour(bandColour[size_t(g)], colours, ToleranceAt(c.depth)));
  }
  EXPECT_EQ(bandSet, (std::set<int>{0, 1, 2, 3}));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool inArea = y >= area.top && y < area.bottom && x >= area.left && x < area.right;
      const bool selected = !c.selection || doc.SelectionAt(x, y) == 255;
      const Colour got = SampleColour(out, x, y, 3);
      if (inArea && selected) {
        ASSERT_EQ(got, bandColour[size_t(BandOf(x - area.left, ends))]) << x << "," << y;
      } else {
        ASSERT_EQ(got, SampleColour(doc, x, y, 3)) << x << "," << y;
      }
    }
  if (c.outputKind == kOutputBandsAndFile) {
    // The palette file lists the bands' colours in band order.
    const auto palette = ReadPalette();
    for (int g = 0; g < k; ++g)
      for (int p = 0; p < 3; ++p) {
        if (c.depth == 32)
          EXPECT_NEAR(palette[size_t(g)][size_t(p)], bandColour[size_t(g)][size_t(p)], 1e-6);
        else
          EXPECT_EQ(PaletteToSample(palette[size_t(g)][size_t(p)], c.depth), bandColour[size_t(g)][size_t(p)]);
      }
  }
}

std::vector<RunCase> AllRunCases() {
  std::vector<RunCase> cases;
  for (int depth : {8, 16, 32})
    for (bool selection : {false, true})
      for (int kind : {kOutputBands, kOutputPaletteFile, kOutputBandsAndFile}) cases.push_back({depth, selection, kind});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(DepthSelectionKind, FilterRunTest, ::testing::ValuesIn(AllRunCases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return "Depth" + std::to_string(info.param.depth) +
                                  (info.param.selection ? "Selection" : "Whole") + "Kind" +
                                  std::to_string(info.param.outputKind);
                         });

class FilterRoadTest : public PluginTest {
 protected:
  static zohost::RunStatus RunWith(zohost::Host& host, int k, int outputKind, int mode = kColourSpaceRgb) {
    zohost::Descriptor d;
    d.Set(FourCC("NUMC"), k);
    d.Set(FourCC("OPMD"), outputKind);
    d.Set(FourCC("MODE"), mode);
    host.SetDescriptor(d);
    return host.Run();
  }
};

// Padded host rows in both directions, for every width remainder modulo 4.
TEST_F(FilterRoadTest, PaddedRowsAndEveryRowRemainder) {
  for (int depth : {8, 16, 32})
    for (int width : {1, 2, 3, 6, 17})
      for (int padding : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << " width " << width << " padding " << padding);
        const std::vector<Colour> colours = ColoursAt(depth);
        const int k = std::min<int>(2, width);
        std::vector<Colour> used(colours.begin(), colours.begin() + k);
        zohost::Document doc = PatternDocument(width, 5, 3, depth, used);
        zohost::Host host(&PluginMain);
        host.SetDocument(doc);
        host.options().rowPadding = padding;
        // Kind 2 round-trips every sample; kind 1 paints.
        ASSERT_TRUE(RunWith(host, k, kOutputPaletteFile).ok());
        EXPECT_TRUE(host.document().SameSamples(doc));
        ASSERT_TRUE(RunWith(host, k, kOutputBands).ok());
        const std::vector<int> ends = BandEnds(width, k);
        std::set<Colour> seen;
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < width; ++x) {
            const Colour got = SampleColour(host.document(), x, y, 3);
            ASSERT_EQ(got, SampleColour(host.document(), ends[size_t(BandOf(x, ends))], 0, 3)) << x << "," << y;
            seen.insert(got);
          }
        // Bands that get no column (a narrow image) paint nothing.
        int painted = 0;
        for (int g = 0, previous = -1; g < k; previous = ends[size_t(g)], ++g) painted += ends[size_t(g)] > previous;
        EXPECT_EQ(int(seen.size()), painted);
        for (const Colour& s : seen)
          EXPECT_GE(MatchColour(s, used, ToleranceAt(depth)), 0) << s[0] << " " << s[1] << " " << s[2];
      }
}

TEST_F(FilterRoadTest, SixteenBitFullScaleAndTop) {
  // 32768 is 1.0 in and out; 65535 (1.99997) comes back as 65535.
  const std::vector<Colour> colours = {{32768, 65535, 0}, {0, 32768, 65535}};
  zohost::Host host(&PluginMain);
  host.SetDocument(PatternDocument(10, 4, 3, 16, colours));
  ASSERT_TRUE(RunWith(host, 2, kOutputBands).ok());
  std::set<Colour> seen;
  for (int x = 0; x < 10; ++x) seen.insert(SampleColour(host.document(), x, 0, 3));
  EXPECT_EQ(seen, std::set<Colour>(colours.begin(), colours.end()));
}

// In CIE L*a*b* the colours make a round trip through the conversion: the
// bands come back within a level of the document's colours.
TEST_F(FilterRoadTest, LabClusteringPaintsTheColoursBackInRgb) {
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const std::vector<Colour> colours = ColoursAt(depth);
    zohost::Host host(&PluginMain);
    const zohost::Document doc = PatternDocument(16, 6, 3, depth, colours);
    host.SetDocument(doc);
    ASSERT_TRUE(RunWith(host, 4, kOutputPaletteFile, kColourSpaceLab).ok());
    EXPECT_TRUE(host.document().SameSamples(doc));
    ASSERT_TRUE(RunWith(host, 4, kOutputBands, kColourSpaceLab).ok());
    const double tolerance = depth == 8 ? 1.0 : 0.002 * 32768;
    for (int g = 0; g < 4; ++g) {
      const Colour got = SampleColour(host.document(), BandEnds(16, 4)[size_t(g)], 3, 3);
      double best = 1e9;
      for (const Colour& w : colours) {
        double worst = 0;
        for (int p = 0; p < 3; ++p) worst = std::max(worst, std::abs(got[size_t(p)] - w[size_t(p)]));
        best = std::min(best, worst);
      }
      EXPECT_LE(best, tolerance) << "band " << g;
    }
  }
}

// A mask byte of 128 selects its pixel, 127 does not.
TEST_F(FilterRoadTest, SelectionThresholdIsAboveOneHalf) {
  const int width = 12, height = 6;
  zohost::Document doc = PatternDocument(width, height, 3, 8, {{200, 0, 0}, {0, 0, 200}});
  std::vector<uint8_t> cover(size_t(width * height), 255);
  const Colour half{0, 255, 0}, belowHalf{255, 255, 255};
  for (int p = 0; p < 3; ++p) {
    doc.SetSample(p, 4, 2, half[size_t(p)]);
    doc.SetSample(p, 7, 3, belowHalf[size_t(p)]);
  }
  cover[size_t(2 * width + 4)] = 128;
  cover[size_t(3 * width + 7)] = 127;
  doc.SetSelection(cover);
  zohost::Host host(&PluginMain);
  host.SetDocument(doc);
  ASSERT_TRUE(RunWith(host, 3, kOutputPaletteFile).ok());
  std::set<Colour> found;
  for (const auto& line : ReadPalette())
    found.insert({PaletteToSample(line[0], 8), PaletteToSample(line[1], 8), PaletteToSample(line[2], 8)});
  EXPECT_EQ(found, (std::set<Colour>{{200, 0, 0}, {0, 0, 200}, {0, 255, 0}}));
  EXPECT_TRUE(host.document().SameSamples(doc));
}

// Grey documents cluster as R = G = B and write back their grey plane only;
// the second plane of a two-plane document (its transparency) stays.
TEST_F(FilterRoadTest, GreyDocumentsClusterTheGreyPlane) {
  for (int planes : {1, 2}) {
    SCOPED_TRACE(planes);
    zohost::Document doc = PatternDocument(14, 5, planes, 8, {{20, 255}, {140, 7}, {230, 99}});
    zohost::Host host(&PluginMain);
    host.SetDocument(doc);
    ASSERT_TRUE(RunWith(host, 3, kOutputBandsAndFile).ok());
    const std::vector<int> ends = BandEnds(14, 3);
    std::set<double> bandGrey;
    for (int x = 0; x < 14; ++x)
      for (int y = 0; y < 5; ++y) {
        ASSERT_EQ(host.document().Sample(0, x, y), host.document().Sample(0, ends[size_t(BandOf(x, ends))], 0));
        bandGrey.insert(host.document().Sample(0, x, y));
        if (planes == 2) {
          ASSERT_EQ(host.document().Sample(1, x, y), doc.Sample(1, x, y));
        }
      }
    EXPECT_EQ(bandGrey, (std::set<double>{20, 140, 230}));
    for (const auto& line : ReadPalette()) {
      EXPECT_EQ(line[0], line[1]);
      EXPECT_EQ(line[1], line[2]);
    }
    for (const auto& event : host.advanceLog()) {
      EXPECT_EQ(event.inLoPlane, 0);
      EXPECT_EQ(event.inHiPlane, 0);
    }
  }
}

// The host is asked for input planes 0, 1, 2 (with the selection) and then
// for output planes 0, 1, 2, each over the filter rectangle; continue empties
// the output rectangle that start leaves set.
TEST_F(FilterRoadTest, PlanesAreRequestedOneByOneInThenOut) {
  zohost::Document doc = PatternDocument(10, 6, 3, 8, ColoursAt(8));
  std::vector<uint8_t> cover(60, 0);
  for (int y = 1; y < 5; ++y)
    for (int x = 2; x < 9; ++x) cover[size_t(y * 10 + x)] = 255;
  doc.SetSelection(cover);
  zohost::Host host(&PluginMain);
  host.SetDocument(doc);
  ASSERT_TRUE(RunWith(host, 2, kOutputBands).ok());
  const VRect area{1, 2, 5, 9};
  auto same = [](const VRect& a, const VRect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
  };
  const VRect none{0, 0, 0, 0};
  const auto& log = host.advanceLog();
  ASSERT_EQ(log.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(same(log[size_t(i)].inRect, area));
    EXPECT_TRUE(same(log[size_t(i)].maskRect, area));
    EXPECT_TRUE(same(log[size_t(i)].outRect, none));
    EXPECT_EQ(log[size_t(i)].inLoPlane, i);
    EXPECT_EQ(log[size_t(i)].inHiPlane, i);
    EXPECT_TRUE(same(log[size_t(i + 3)].inRect, none));
    EXPECT_TRUE(same(log[size_t(i + 3)].maskRect, none));
    EXPECT_TRUE(same(log[size_t(i + 3)].outRect, area));
    EXPECT_EQ(log[size_t(i + 3)].outLoPlane, i);
    EXPECT_EQ(log[size_t(i + 3)].outHiPlane, i);
  }
  const std::vector<int16_t> selectors = {1, 2, 3, 4, 5};
  EXPECT_EQ(host.selectorLog(), selectors);
}

TEST_F(FilterRoadTest, FourPlanesExchangePlanesZeroToTwo) {
  zohost::Document doc = PatternDocument(9, 4, 4, 16, {{100, 200, 300, 400}, {5000, 6000, 7000, 8000}});
  zohost::Host host(&PluginMain);
  host.SetDocument(doc);
  ASSERT_TRUE(RunWith(host, 2, kOutputBands).ok());
  std::set<Colour> seen;
  for (int x = 0; x < 9; ++x)
    for (int y = 0; y < 4; ++y) {
      ASSERT_EQ(host.document().Sample(3, x, y), doc.Sample(3, x, y));
      seen.insert(SampleColour(host.document(), x, y, 3));
    }
  EXPECT_EQ(seen, (std::set<Colour>{{100, 200, 300}, {5000, 6000, 7000}}));
}

// Refusals: the document stays as it was (with the host's rollback off, so
// nothing the plug-in wrote could be undone), no plane is exchanged and the
// result says what kind of failure it was.
struct RefusalCase {
  const char* name;
  int32_t mode, outputKind, clusters;
  int16_t expected;
};

TEST_F(FilterRoadTest, BadReplayedParametersAreRefused) {
  const RefusalCase cases[] = {
      {"MODE 3", kColourSpaceYCbCr, kOutputBandsAndFile, 4, paramErr},
      {"MODE -1", -1, kOutputBandsAndFile, 4, paramErr},
      {"OPMD 0", kColourSpaceRgb, 0, 4, paramErr},
      {"OPMD 4", kColourSpaceRgb, 4, 4, paramErr},
      {"NUMC 0", kColourSpaceRgb, kOutputBandsAndFile, 0, paramErr},
      {"NUMC -5", kColourSpaceRgb, kOutputBandsAndFile, -5, paramErr},
      {"NUMC 257", kColourSpaceRgb, kOutputBandsAndFile, 257, paramErr},
      {"NUMC 1000000", kColourSpaceRgb, kOutputBandsAndFile, 1000000, paramErr},
      {"NUMC 268435456", kColourSpaceRgb, kOutputBands, 1 << 28, paramErr},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    zohost::Host host(&PluginMain);
    const zohost::Document doc = PatternDocument(8, 4, 3, 8, ColoursAt(8));
    host.SetDocument(doc);
    host.options().rollbackOnError = false;
    testing::internal::CaptureStderr();
    const zohost::RunStatus status = RunWith(host, c.clusters, c.outputKind, c.mode);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.result, c.expected);
    EXPECT_EQ(status.selector, filterSelectorStart);
    EXPECT_NE(said.find(std::string(c.name).substr(0, 4)), std::string::npos) << said;
    EXPECT_NE(said.find("(given " + std::string(c.name).substr(5) + ")"), std::string::npos) << said;
    EXPECT_TRUE(host.advanceLog().empty());
    EXPECT_TRUE(host.document().SameSamples(doc));
    EXPECT_FALSE(PaletteFileExists());
  }
}

// Documents one pixel wide or high and longer than the 1500 the clustering
// samples run like any other: the palette holds the document's colours.
TEST_F(FilterRoadTest, OnePixelWideOrHighDocumentsRun) {
  const std::vector<Colour> colours = {{250, 10, 10}, {10, 200, 40}};
  for (const auto& size : {std::pair<int, int>{1, 5000}, std::pair<int, int>{5000, 1}}) {
    SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
    zohost::Host host(&PluginMain);
    // The first half in one colour, the second in the other.
    zohost::Document doc(size.first, size.second, 3, 8);
    for (int y = 0; y < size.second; ++y)
      for (int x = 0; x < size.first; ++x)
        for (int p = 0; p < 3; ++p) doc.SetSample(p, x, y, colours[(x + y) * 2 / (size.first * size.second)][size_t(p)]);
    host.SetDocument(doc);
    const zohost::RunStatus status = RunWith(host, 2, kOutputPaletteFile);
    ASSERT_TRUE(status.ok()) << status.result << " " << status.hostError;
    const auto palette = ReadPalette();
    ASSERT_EQ(palette.size(), 2u);
    // The reduction mixes the two colours only where they meet: each centre
    // stays within a few hundredths of one of them.
    for (const Colour& c : colours) {
      bool found = false;
      for (const auto& line : palette) {
        bool near = true;
        for (int p = 0; p < 3; ++p) near = near && std::abs(line[size_t(p)] - c[size_t(p)] / 255.0) < 0.02;
        found = found || near;
      }
      EXPECT_TRUE(found) << c[0] << " " << c[1] << " " << c[2];
    }
  }
}

// A filter rectangle whose float working copy would not fit in one image
// block is refused with that limit, not reported as a lack of memory.
TEST_F(FilterRoadTest, FilterRectangleBeyondTheWorkingCopyIsRefusedWithTheLimit) {
  zohost::Host host(&PluginMain);
  host.options().rollbackOnError = false;
  host.SetDocument(zohost::Document(32767, 5462, 1, 8));  // 3 x 5462 x 131072 bytes > 2^31 - 1
  testing::internal::CaptureStderr();
  const zohost::RunStatus status = RunWith(host, 2, kOutputBands);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status.result, paramErr);
  EXPECT_NE(said.find("32767 x 5462"), std::string::npos) << said;
  EXPECT_NE(said.find("2147483647 bytes"), std::string::npos) << said;
  EXPECT_TRUE(host.advanceLog().empty());
}

// Record states a host should never send: checked before anything is read.
TEST_F(FilterRoadTest, BadDepthAndEmptyAreaAreRefusedBeforeAnyPlane) {
  struct Case {
    const char* name;
    void (*spoil)(FilterRecord&);
    const char* message;
  };
  const Case cases[] = {
      {"depth 12", [](FilterRecord& r) { r.depth = 12; }, "depth must be 8, 16 or 32 bits (given 12)"},
      {"depth 1", [](FilterRecord& r) { r.depth = 1; }, "depth must be 8, 16 or 32 bits (given 1)"},
      {"no planes", [](FilterRecord& r) { r.planes = 0; }, "plane count must be at least 1 (given 0)"},
      {"empty filter rectangle", [](FilterRecord& r) { r.filterRect.right = r.filterRect.left; }, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zohost::Host host(&PluginMain);
    const zohost::Document doc = PatternDocument(8, 4, 3, 8, ColoursAt(8));
    host.SetDocument(doc);
    ASSERT_EQ(host.BeginRun(), "");
    c.spoil(host.record());
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.Call(filterSelectorStart), paramErr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    EXPECT_TRUE(host.advanceLog().empty());
    EXPECT_TRUE(host.document().SameSamples(doc));
  }
}

// A selection that takes no pixel (every mask byte 127 or less) is refused by
// the clustering: the exception becomes -1 and the document stays.
TEST_F(FilterRoadTest, SelectionWithoutSelectedPixelGivesMinusOne) {
  zohost::Document doc = PatternDocument(8, 4, 3, 8, ColoursAt(8));
  doc.SetSelection(std::vector<uint8_t>(32, 100));
  zohost::Host host(&PluginMain);
  host.SetDocument(doc);
  host.options().rollbackOnError = false;
  testing::internal::CaptureStderr();
  const zohost::RunStatus status = RunWith(host, 2, kOutputBandsAndFile);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("selected pixels (mask values above 0.5) must be at least 1 (given 0)"),
            std::string::npos);
  EXPECT_EQ(status.result, errPlugInException);
  EXPECT_TRUE(host.document().SameSamples(doc));
}

}  // namespace
}  // namespace plugintest
