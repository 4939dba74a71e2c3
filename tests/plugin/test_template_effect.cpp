// DoEffect and UpdateProxyView through our host's channel-port and buffer
// suites, over documents with target, transparency, alpha, merged, layer and
// selection channels: what each channel holds afterwards, the progress
// reports, the result cell, and that every buffer and scratch port is given
// back, also when the host's calls fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/filter_host.h"
#include "plugin/template_effect.h"
#include "plugin/template_preview.h"
#include "tests/support/fake_plugin.h"
#include "tests/plugin/template_test_support.h"
#include "tests/support/documents.h"

namespace {

using templatetest::Cell;
using zohost::Document;
using zohost::Host;

// Runs `body` with a Globals record set up as the plug-in's entry sets it,
// inside the host's start call. The record lives across runs, as the
// preview buffers do.
struct EffectRun {
  ScriptParams params{};
  Globals globals{};
  std::function<void(GPtr)> body;

  zohost::RunStatus Run(Host& host) {
    fake::Plugin plugin([this](int16_t selector, FilterRecord* record, intptr_t*, int16_t* result) {
      if (selector != filterSelectorStart) return;
      fake::Suites suites(record);
      globals.result = result;
      globals.filterRecord = record;
      globals.documentInfo = record->documentInfo;
      globals.channelPortsSuite = const_cast<PSChannelPortsSuite1*>(suites.ports);
      globals.bufferSuite = const_cast<PSBufferSuite2*>(suites.buffers);
      char* p = reinterpret_cast<char*>(&params);
      Handle saved = record->parameters;
      record->parameters = &p;
      body(&globals);
      record->parameters = saved;
    });
    return host.Run();
  }
};

Document Uniform(int w, int h, int planes, int depth, double value) {
  return zo_test::MakeDocument(w, h, planes, depth, [value](int, int, int) { return value; });
}

// What a stamped plane holds at (x, y): the stamp inside the text rectangle,
// `before` outside.
double Stamped(const ScriptParams& p, int depth, int x, int y, double before) {
  const int s = p.textScale;
  const int i = y - p.textTop, j = x - p.textLeft;
  if (i < 0 || j < 0 || i >= 8 * s || j >= 88 * s) return before;
  return Cell(i / s, j / s) == 0 ? 0.0 : zo_test::FullScale(depth);
}

bool InText(const ScriptParams& p, int x, int y) {
  return y >= p.textTop && y < p.textTop + 8 * p.textScale && x >= p.textLeft && x < p.textLeft + 88 * p.textScale;
}

// What each plane of the document should end as.
enum class PlaneEnd { kUntouched, kStamped, kOpaqueText };

struct EffectCase {
  const char* name;
  int depth, planes, scale;
  std::function<void(ReadImageDocumentDesc&)> adjust;  // shapes the description
  std::map<std::string, int> failing;                  // host calls made to fail
  std::vector<PlaneEnd> ends;                          // per document plane
  int16_t result;
  std::vector<std::pair<int32_t, int32_t>> progress;
};

TEST(TemplateEffect, StampsTheChannelsTheDocumentOffers) {
  using E = PlaneEnd;
  const EffectCase cases[] = {
      {"RGB and transparency, scale 1", 8, 4, 1, nullptr, {},
       {E::kStamped, E::kStamped, E::kStamped, E::kOpaqueText}, 0, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}},
      {"scale 2 at 16 bits", 16, 4, 2, nullptr, {},
       {E::kStamped, E::kStamped, E::kStamped, E::kOpaqueText}, 0, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}},
      {"float, no transparency", 32, 3, 1, nullptr, {}, {E::kStamped, E::kStamped, E::kStamped}, 0,
       {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}},
      {"empty target list: the alpha channel", 8, 5, 1,
       [](ReadImageDocumentDesc& d) { d.targetCompositeChannels = nullptr; }, {},
       {E::kUntouched, E::kUntouched, E::kUntouched, E::kOpaqueText, E::kStamped}, 0, {{0, 2}, {1, 2}, {2, 2}}},
      {"both lists empty: only the transparency", 8, 4, 1,
       [](ReadImageDocumentDesc& d) {
         d.targetCompositeChannels = nullptr;
         d.alphaChannels = nullptr;
       },
       {}, {E::kUntouched, E::kUntouched, E::kUntouched, E::kOpaqueText}, 0, {{0, 1}, {1, 1}}},
      {"red without a read port is stamped all the same", 8, 4, 1,
       [](ReadImageDocumentDesc& d) { d.targetCompositeChannels->port = nullptr; }, {},
       {E::kStamped, E::kStamped, E::kStamped, E::kOpaqueText}, 0, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}},
      {"green without a write port is left alone", 8, 4, 1,
       [](ReadImageDocumentDesc& d) { d.targetCompositeChannels->next->writePort = nullptr; }, {},
       {E::kStamped, E::kUntouched, E::kStamped, E::kOpaqueText}, 0, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}},
      {"green's read fails: green finishes, blue and the transparency are skipped", 8, 4, 1, nullptr,
       {{"ChannelPorts.ReadPixelsFromLevel", 2}},
       {E::kStamped, E::kStamped, E::kUntouched, E::kUntouched}, errPlugInHostInsufficient,
       {{0, 4}, {1, 4}, {2, 4}, {3, 4}}},
      {"red's can-write fails", 8, 4, 1, nullptr, {{"ChannelPorts.CanWrite", 1}},
       {E::kUntouched, E::kUntouched, E::kUntouched, E::kUntouched}, errPlugInHostInsufficient,
       {{0, 4}, {1, 4}, {2, 4}}},
      {"the transparency's write fails", 8, 4, 1, nullptr, {{"ChannelPorts.WritePixelsToBaseLevel", 4}},
       {E::kStamped, E::kStamped, E::kStamped, E::kUntouched}, errPlugInHostInsufficient,
       {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}},
      {"no text buffer: nothing at all", 8, 4, 1, nullptr, {{"Buffer.New", 0}},
       {E::kUntouched, E::kUntouched, E::kUntouched, E::kUntouched}, 0, {}},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double before = c.depth == 32 ? 0.375 : c.depth == 16 ? 12345 : 77;
    const Document original = Uniform(100, 40, c.planes, c.depth, before);
    Host host(&fake::Entry);
    host.SetDocument(original);
    host.options().rollbackOnError = false;
    host.options().failingCalls = c.failing;
    if (c.adjust) host.options().adjustDescription = c.adjust;
    EffectRun run;
    run.params.textTop = 5;
    run.params.textLeft = 3;
    run.params.textScale = c.scale;
    run.body = [](GPtr g) { DoEffect(g); };
    const zohost::RunStatus status = run.Run(host);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(host.progressLog(), c.progress);
    EXPECT_EQ(host.LiveBuffers(), 0u);
    const Document& doc = host.document();
    for (int p = 0; p < c.planes; ++p) {
      int wrong = 0;
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
          double want = before;
          if (c.ends[size_t(p)] == E::kStamped) want = Stamped(run.params, c.depth, x, y, before);
          if (c.ends[size_t(p)] == E::kOpaqueText && InText(run.params, x, y)) want = zo_test::FullScale(c.depth);
          wrong += doc.Sample(p, x, y) != want;
        }
      EXPECT_EQ(wrong, 0) << "plane " << p;
    }
  }
}

TEST(TemplateEffect, RefusesAScaleBelowOne) {
  Host host(&fake::Entry);
  const Document original = Uniform(20, 10, 3, 8, 9);
  host.SetDocument(original);
  EffectRun run;
  run.params.textScale = 0;
  run.body = [](GPtr g) { DoEffect(g); };
  EXPECT_EQ(run.Run(host).result, paramErr);
  EXPECT_TRUE(host.document().SameSamples(original));
  EXPECT_TRUE(host.progressLog().empty());
}

// A host blur run with some of the host's calls made to fail, and whether the
// first channel should come out blurred.
struct BlurCase {
  const char* name;
  std::map<std::string, int> failing;
  bool blurred;
};

// With the blur on, the stamp is softened by the host's Gaussian: values
// between black and white appear at the letters' edges, the rectangle's
// outside is untouched, and no scratch port is left. A blur that cannot run
// (any of its steps failing, here on red, the first channel) leaves the
// plain stamp, with the ports it made disposed. Red's own read is the first
// read of the run, so the blur's read-back is the second.
TEST(TemplateEffect, BlurSoftensTheStampOrLeavesItPlain) {
  const BlurCase cases[] = {
      {"blur runs", {}, true},
      {"operation not answered", {{"ChannelPorts.SupportsOperation", 0}}, false},
      {"first scratch port fails", {{"ChannelPorts.New", 1}}, false},
      {"second scratch port fails", {{"ChannelPorts.New", 2}}, false},
      {"write into the source port fails", {{"ChannelPorts.WritePixelsToBaseLevel", 1}}, false},
      {"the blur itself fails", {{"ChannelPorts.ApplyOperation", 1}}, false},
      {"reading the blurred port back fails", {{"ChannelPorts.ReadPixelsFromLevel", 2}}, false},
  };
  for (const BlurCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(&fake::Entry);
    host.SetDocument(Uniform(100, 20, 3, 8, 77));
    host.options().failingCalls = c.failing;
    EffectRun run;
    run.params.textTop = 2;
    run.params.textLeft = 4;
    run.params.textScale = 1;
    run.params.applyBlur = 1;
    run.body = [](GPtr g) { DoEffect(g); };
    // A failed write into the scratch port is not the channel's failure.
    EXPECT_EQ(run.Run(host).result, 0);
    int between = 0, plainWrong = 0, outsideWrong = 0;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
          const double v = host.document().Sample(p, x, y);
          if (!InText(run.params, x, y)) {
            outsideWrong += v != 77;
            continue;
          }
          between += v > 0 && v < 255;
          // Red is the channel whose blur meets the failing call.
          if (p == 0) plainWrong += v != Stamped(run.params, 8, x, y, 77);
        }
    EXPECT_EQ(outsideWrong, 0);
    if (c.blurred) {
      EXPECT_GT(between, 100);
    } else {
      EXPECT_EQ(plainWrong, 0);
    }
    EXPECT_EQ(host.ScratchPortsLeft(), 0u);
    EXPECT_EQ(host.LiveBuffers(), 0u);
  }
}

TEST(TemplateEffect, CountsChannelsAndLayers) {
  Document doc = Uniform(8, 8, 5, 8, 1);
  doc.AddLayer("Back", Uniform(8, 8, 4, 8, 2));
  doc.AddLayer("Top", Uniform(8, 8, 3, 8, 3));
  Host host(&fake::Entry);
  host.SetDocument(doc);
  int16_t channels = -1, secondary = -1;
  int32_t layers = -1;
  EffectRun run;
  run.body = [&](GPtr g) {
    channels = NumberOfChannels(g);
    layers = NumberOfLayers(g);
    g->documentInfo->targetCompositeChannels = nullptr;
    secondary = NumberOfChannels(g);
  };
  run.Run(host);
  EXPECT_EQ(channels, 3);
  EXPECT_EQ(secondary, 1);
  EXPECT_EQ(layers, 2);
}

// ---- the preview ----

// A 100 x 50 document previewed in a 300 x 300 area: f = 2, proxyRect
// (0, 0, 25, 50), scale 2; the text at (10, 20), scale 1, previews at
// (5, 10, 9, 54), clipped at the plane's right edge.
struct PreviewFixture {
  Host host{&fake::Entry};
  EffectRun run;
  Document doc;
  PreviewFixture()
      : doc(zo_test::MakeDocument(100, 50, 4, 8, [](int p, int x, int y) { return (p * 50 + x + 3 * y) % 200 + 10; })) {
    run.params.textTop = 10;
    run.params.textLeft = 20;
    run.params.textScale = 1;
    run.body = [](GPtr g) {
      const VRect filter{0, 0, 50, 100};
      g->proxyRect = Rect{0, 0, 300, 300};
      CalcProxyScaleFactor(&filter, &g->proxyRect, &g->proxyScale);
      UpdateProxyView(g);
    };
  }
  // Disposes the preview buffers as ReleaseProxyMemory does, inside a run;
  // then the host holds no buffer at all, so one the preview made anew
  // without disposing the old would show here.
  ~PreviewFixture() {
    host.options().failingCalls.clear();
    run.body = [](GPtr g) {
      Ptr* buffers[] = {&g->proxyPixels, &g->proxyMask, &g->proxySelection, &g->proxyTextMask};
      for (Ptr* b : buffers)
        if (*b) g->bufferSuite->Dispose(b);
    };
    run.Run(host);
    EXPECT_EQ(host.LiveBuffers(), 0u) << "buffers the preview lost track of";
  }
  unsigned char At(Ptr plane, int x, int y) const { return static_cast<unsigned char>(plane[y * 50 + x]); }
  // The preview buffers the globals hold now.
  size_t HeldBuffers() const {
    const Globals& g = run.globals;
    return size_t(g.proxyPixels != nullptr) + size_t(g.proxyMask != nullptr) + size_t(g.proxySelection != nullptr) +
           size_t(g.proxyTextMask != nullptr);
  }
};

bool InPreviewText(int x, int y) { return y >= 5 && y < 9 && x >= 10 && x < 54; }

// Channel k's preview plane at (x, y) before any blur: the host samples the
// channel at every second pixel; the stamp is the table stretched over 44 x 4
// preview pixels.
int PreviewStamped(const Document& doc, int k, int x, int y) {
  return InPreviewText(x, y) ? Cell(int(float(y - 5) * (8.0f / 4.0f)), int(float(x - 10) * (88.0f / 44.0f)))
                             : int(doc.Sample(k, 2 * x, 2 * y));
}

TEST(TemplatePreview, BuildsThePlanesAndMasksOfTheWorkedExample) {
  PreviewFixture f;
  f.host.SetDocument(f.doc);
  ASSERT_TRUE(f.run.Run(f.host).ok());
  const Globals& g = f.run.globals;
  EXPECT_EQ(g.proxyRect.bottom, 25);
  EXPECT_EQ(g.proxyRect.right, 50);
  EXPECT_EQ(g.proxyScale, 2.0f);
  ASSERT_NE(g.proxyPixels, nullptr);
  ASSERT_NE(g.proxyMask, nullptr);
  ASSERT_NE(g.proxyTextMask, nullptr);
  EXPECT_EQ(g.proxySelection, nullptr);
  int wrong = 0;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 50; ++x) {
      for (int k = 0; k < 3; ++k) wrong += f.At(g.proxyPixels + k * 1250, x, y) != PreviewStamped(f.doc, k, x, y);
      wrong += f.At(g.proxyTextMask, x, y) != (InPreviewText(x, y) ? 255 : 0);
      wrong += f.At(g.proxyMask, x, y) != (InPreviewText(x, y) ? 255 : f.doc.Sample(3, 2 * x, 2 * y));
    }
  EXPECT_EQ(wrong, 0);
}

TEST(TemplatePreview, LayerBeyondTheListPreviewsTheSecondaryChannelsWithoutMask) {
  PreviewFixture f;
  Document doc(100, 50, 5, 8);  // RGB, transparency and one alpha channel
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) doc.SetSample(4, x, y, 99);
  doc.AddLayer("Only", Document(100, 50, 4, 8));
  f.host.SetDocument(doc);
  f.run.globals.layerIndex = 2;
  ASSERT_TRUE(f.run.Run(f.host).ok());
  const Globals& g = f.run.globals;
  EXPECT_EQ(g.proxyMask, nullptr);
  ASSERT_NE(g.proxyPixels, nullptr);
  EXPECT_EQ(f.At(g.proxyPixels, 0, 0), 99);  // the alpha channel in plane 0
  EXPECT_EQ(f.At(g.proxyPixels, 12, 20), 99);
}

TEST(TemplatePreview, SelectionKeptFromAnEarlierCallCutsTheMask) {
  PreviewFixture f;
  std::vector<uint8_t> cover(100 * 50, 255);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 40; ++x) cover[size_t(y * 100 + x)] = 0;  // preview columns 0..19 unselected
  f.doc.SetSelection(cover);
  f.host.SetDocument(f.doc);
  ASSERT_TRUE(f.run.Run(f.host).ok());
  ASSERT_NE(f.run.globals.proxySelection, nullptr);
  // The next call's document has no selection: the kept one still cuts.
  f.doc.ClearSelection();
  f.host.SetDocument(f.doc);
  ASSERT_TRUE(f.run.Run(f.host).ok());
  const Globals& g = f.run.globals;
  int wrong = 0;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 50; ++x) {
      const int mask = InPreviewText(x, y) ? 255 : int(f.doc.Sample(3, 2 * x, 2 * y));
      wrong += f.At(g.proxyMask, x, y) != (x < 20 ? 0 : mask);
    }
  EXPECT_EQ(wrong, 0);
}

TEST(TemplatePreview, BuffersGrowWithTheChannelsAndThePreview) {
  PreviewFixture f;
  f.host.SetDocument(f.doc);
  ASSERT_TRUE(f.run.Run(f.host).ok());
  EXPECT_EQ(f.run.globals.proxyPixelsBytes, 3u * 1250u);
  // Merged channels with one more plane than the target list, in a larger preview.
  Document doc = f.doc;
  Document merged(100, 50, 4, 8);
  doc.SetMerged(merged);
  f.host.SetDocument(doc);
  f.run.globals.useMergedChannels = 1;
  f.run.body = [](GPtr g) {
    g->proxyRect = Rect{0, 0, 50, 100};
    UpdateProxyView(g);
  };
  ASSERT_TRUE(f.run.Run(f.host).ok());
  EXPECT_GE(f.run.globals.proxyPixelsBytes, 3u * 5000u);
  EXPECT_GE(f.run.globals.proxyTextMaskBytes, 5000u);
}

// Deeper channels arrive in the one-byte preview planes as 255 x sample /
// full scale, rounded to nearest.
TEST(TemplatePreview, SixteenAndThirtyTwoBitChannelsNarrowToBytes) {
  for (int depth : {16, 32}) {
    SCOPED_TRACE(depth);
    PreviewFixture f;
    Document doc(100, 50, 3, depth);
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) doc.SetSample(0, x, y, depth == 16 ? x * 300 + y : (x + y) / 149.0);
    f.host.SetDocument(doc);
    ASSERT_TRUE(f.run.Run(f.host).ok());
    int wrong = 0;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 50; ++x) {
        if (InPreviewText(x, y)) continue;
        const double v = doc.Sample(0, 2 * x, 2 * y);
        const double want = std::min(255.0, std::nearbyint(depth == 16 ? v * 255.0 / 32768.0 : v * 255.0));
        wrong += f.At(f.run.globals.proxyPixels, x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// The preview blur of a text rectangle reaching past every edge of its plane
// works on the part inside and writes nothing outside the plane.
TEST(TemplatePreview, BlurStaysInsideThePlane) {
  PreviewFixture f;
  f.host.SetDocument(f.doc);
  std::vector<char> plane(64 + 25 * 50 + 64, char(33));
  f.run.body = [&](GPtr g) {
    Rect bounds{0, 0, 25, 50};
    Rect text{-3, -7, 13, 81};
    char* p = plane.data() + 64;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 50; ++x) p[y * 50 + x] = char((x / 2 + y) % 2 ? 200 : 10);
    GaussianBlurEffect(g, &text, &bounds, p);
  };
  ASSERT_TRUE(f.run.Run(f.host).ok());
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(plane[size_t(i)], 33);
    EXPECT_EQ(plane[plane.size() - 1 - size_t(i)], 33);
  }
  int between = 0;
  for (int i = 0; i < 25 * 50; ++i) {
    const unsigned char v = static_cast<unsigned char>(plane[size_t(64 + i)]);
    between += v > 10 && v < 200;
  }
  EXPECT_GT(between, 100);  // blurred
  EXPECT_EQ(f.host.ScratchPortsLeft(), 0u);
  EXPECT_EQ(f.host.LiveBuffers(), 0u);
}

// A preview blur that cannot run (any step failing, here on the first
// channel's) leaves that channel's plane as stamped, and gives back its work
// buffer and every scratch port it made. The first buffer of the run is
// proxyPixels, the second the blur's work buffer; the channels come in by
// scaled reads, so the blur's read-back is the first plain read.
TEST(TemplatePreview, BlurFailureLeavesThePlaneAsStamped) {
  const BlurCase cases[] = {
      {"blur runs", {}, true},
      {"operation not answered", {{"ChannelPorts.SupportsOperation", 1}}, false},
      {"no work buffer", {{"Buffer.New", 2}}, false},
      {"first scratch port fails", {{"ChannelPorts.New", 1}}, false},
      {"second scratch port fails", {{"ChannelPorts.New", 2}}, false},
      {"write into the source port fails", {{"ChannelPorts.WritePixelsToBaseLevel", 1}}, false},
      {"the blur itself fails", {{"ChannelPorts.ApplyOperation", 1}}, false},
      {"reading the blurred port back fails", {{"ChannelPorts.ReadPixelsFromLevel", 1}}, false},
  };
  for (const BlurCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewFixture f;
    f.host.SetDocument(f.doc);
    f.host.options().failingCalls = c.failing;
    f.run.params.applyBlur = 1;
    ASSERT_TRUE(f.run.Run(f.host).ok());
    ASSERT_NE(f.run.globals.proxyPixels, nullptr);
    int differ = 0;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 50; ++x) differ += f.At(f.run.globals.proxyPixels, x, y) != PreviewStamped(f.doc, 0, x, y);
    if (c.blurred) {
      EXPECT_GT(differ, 0);
    } else {
      EXPECT_EQ(differ, 0);
    }
    EXPECT_EQ(f.host.ScratchPortsLeft(), 0u);
    EXPECT_EQ(f.host.LiveBuffers(), f.HeldBuffers()) << "only the preview buffers stay";
  }
}

TEST(TemplatePreview, AllocationFailuresReportOutOfMemory) {
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    PreviewFixture f;
    f.doc.SetSelection(std::vector<uint8_t>(100 * 50, 255));
    f.host.SetDocument(f.doc);
    f.host.options().rollbackOnError = false;
    f.host.options().failingCalls = {{"Buffer.New", n}};
    EXPECT_EQ(f.run.Run(f.host).result, memFullErr);
    EXPECT_EQ(f.host.ScratchPortsLeft(), 0u);
  }
}

}  // namespace
