// The host's selector sequence, its advance-state serving and the write-back
// of output planes, driven by a stand-in plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/filter_host.h"
#include "tests/support/documents.h"
#include "tests/support/fake_plugin.h"

namespace {

using zohost::Document;
using zohost::Host;
using zohost::RunStatus;

// 8-bit samples wrap at 256 and 16-bit samples at 32769, so they stay within 0..32768. The float
// value is rounded through float so it matches a 32-bit plane exactly. Example: plane 1 at (3, 2),
// 8 bits, is 50 + 9 + 14 = 73.
Document PatternDocument(int32_t w, int32_t h, int32_t planes, int32_t depth) {
  return zo_test::MakeDocument(w, h, planes, depth, [depth](int p, int x, int y) {
    if (depth == 8) return double((p * 50 + x * 3 + y * 7) % 256);
    if (depth == 16) return double((p * 5000 + x * 300 + y * 700) % 32769);
    return double(float(p + x / 32.0 + y / 1000.0));
  });
}

// The fake plug-in's edit: 255 - v, 32768 - v or 1 - v.
double Inverted(double v, int32_t depth) { return depth == 8 ? 255 - v : depth == 16 ? 32768 - v : double(1.0f - float(v)); }

TEST(HostRun, SendsSelectorsInTheEditorsOrder) {
  struct Case {
    bool about, parameters;
    // The plug-in asks for another call by leaving inRect non-empty and ends by emptying it.
    int continues;  // continue calls the plug-in asks for
    std::vector<int16_t> expected;
  };
  // The logs use the filter selector numbers: 0 about, 1 parameters, 2 prepare, 3 start, 4
  // continue, 5 finish. With two continues, the second one empties the rectangle, so finish
  // follows.
  const Case cases[] = {
      {false, true, 0, {1, 2, 3, 5}},
      {true, true, 0, {0, 1, 2, 3, 5}},
      {false, false, 2, {2, 3, 4, 4, 5}},
  };
  for (const Case& c : cases) {
    int left = c.continues;
    bool aboutSawBasicSuite = false;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t* result) {
      EXPECT_EQ(*result, 0) << "the host clears the result cell before each call";
      // The about call must already see the basic suite pointer set.
      if (selector == filterSelectorAbout) aboutSawBasicSuite = sSPBasic != nullptr;
      // Start asks for a continue only when continues are expected; otherwise the empty rectangle
      // leads straight to finish.
      if (selector == filterSelectorStart && left > 0) record->inRect = Rect{0, 0, 1, 1};
      // left reaches 0 on the last expected continue, which empties the rectangle.
      if (selector == filterSelectorContinue && --left == 0) record->inRect = Rect{0, 0, 0, 0};
    });
    Host host(&fake::Entry);
    host.SetDocument(Document(4, 3, 3, 8));
    host.options().about = c.about;
    host.options().parameters = c.parameters;
    const RunStatus status = host.Run();
    EXPECT_TRUE(status.ok()) << status.hostError;
    EXPECT_EQ(host.selectorLog(), c.expected) << "about " << c.about << " continues " << c.continues;
    EXPECT_EQ(aboutSawBasicSuite, c.about);
  }
}

TEST(HostRun, FailedStartStopsTheRunAndRestoresTheDocument) {
  for (bool rollback : {true, false}) {
    // Runs twice, once restoring the document after the failure and once keeping the partial
    // output.
    fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t* result) {
      if (selector != filterSelectorStart) return;
      // Write plane 0 through the output buffer, move on (which commits it), then fail.
      record->outRect = record->filterRect;
      record->outLoPlane = record->outHiPlane = 0;
      record->advanceState();
      static_cast<uint8_t*>(record->outData)[0] = 99;
      record->outLoPlane = record->outHiPlane = 1;
      record->advanceState();
      *result = memFullErr;
    });
    Host host(&fake::Entry);
    host.SetDocument(Document(4, 3, 3, 8));
    host.options().rollbackOnError = rollback;
    const RunStatus status = host.Run();
    EXPECT_EQ(status.result, memFullErr);
    EXPECT_EQ(status.selector, filterSelectorStart);
    EXPECT_EQ(host.selectorLog(), (std::vector<int16_t>{1, 2, 3})) << "no continue or finish after a failure";
    // The fresh document starts at 0, so 0 means the committed 99 was rolled back.
    EXPECT_EQ(host.document().Sample(0, 0, 0), rollback ? 0 : 99) << "rollback " << rollback;
  }
}

TEST(HostRun, StopsAPlugInThatNeverFinishes) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    // inRect stays non-empty after start, so the plug-in keeps asking for continue calls.
    if (selector == filterSelectorStart) record->inRect = Rect{0, 0, 1, 1};
  });
  Host host(&fake::Entry);
  host.SetDocument(Document(4, 3, 3, 8));
  // After five continue calls the host gives up and reports the count in its error.
  host.options().continueLimit = 5;
  const RunStatus status = host.Run();
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.hostError.find("5 continue calls"), std::string::npos) << status.hostError;
  EXPECT_EQ(std::count(host.selectorLog().begin(), host.selectorLog().end(), filterSelectorContinue), 5);
}

TEST(HostRun, RefusesDocumentsItCannotDescribe) {
  Host host(&fake::Entry);
  // Each refusal is checked through a word of the host's error text.
  EXPECT_NE(host.Run().hostError.find("no document"), std::string::npos);
  Document doc(4, 3, 3, 8);
  // A selection of 12 zero bytes covers the 4 by 3 document without selecting any pixel.
  doc.SetSelection(std::vector<uint8_t>(12, 0));
  host.SetDocument(doc);
  EXPECT_NE(host.Run().hostError.find("selection is empty"), std::string::npos);
  // A width of 32768 exceeds 32767, the largest value a 16-bit coordinate can hold.
  host.SetDocument(Document(32768, 1, 1, 8));
  EXPECT_NE(host.Run().hostError.find("32767"), std::string::npos);
  EXPECT_TRUE(host.selectorLog().empty()) << "the plug-in is not called";
}

// Row padding outside 0..4096 stops a run before the plug-in sees it, and an
// advanceState after the padding was changed mid-run serves nothing.
TEST(HostRun, RefusesRowPaddingOutsideItsRange) {
  // The two values just outside 0..4096.
  for (int32_t padding : {-1, 4097}) {
    SCOPED_TRACE(padding);
    Host host(&fake::Entry);
    host.SetDocument(Document(4, 3, 3, 8));
    host.options().rowPadding = padding;
    EXPECT_NE(host.Run().hostError.find("row padding"), std::string::npos);
    EXPECT_TRUE(host.selectorLog().empty());

    // A second run starts with valid padding; the plug-in then sets the bad value before asking
    // for input.
    OSErr served = noErr;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      host.options().rowPadding = padding;
      record->inRect = record->filterRect;
      served = record->advanceState();
      // A refused advanceState leaves no input buffer.
      EXPECT_EQ(record->inData, nullptr);
      // Empties the rectangle so the run finishes instead of continuing.
      record->inRect = Rect{0, 0, 0, 0};
    });
    host.options().rowPadding = 0;
    EXPECT_TRUE(host.Run().ok());
    EXPECT_EQ(served, paramErr);
  }
}

// One plane at a time over a selection's bounding box smaller than the image,
// at each depth and with padded rows: the served input holds the document's
// samples, the output buffer starts with them, the mask holds the coverage,
// and what the plug-in writes lands in the document by the coverage.
TEST(HostAdvanceState, ServesPlanesOfTheFilterRectangleAtEachDepthWithPaddedRows) {
  const int32_t W = 32, H = 24;
  // top, left, bottom, right: a box 13 wide and 12 high, which the filter rectangle must equal.
  const VRect box{5, 7, 17, 20};
  std::vector<uint8_t> coverage(size_t(W * H), 0);
  for (int32_t y = box.top; y < box.bottom; ++y)
    for (int32_t x = box.left; x < box.right; ++x) coverage[size_t(y * W + x)] = 255;
  coverage[size_t(6 * W + 8)] = 0;     // inside the box, not selected
  coverage[size_t(10 * W + 10)] = 128; // partly selected

  struct Case {
    int32_t depth, padding, expectedPadding;
  };
  // Padding is rounded up to whole samples: 3 becomes 4 at 16 bits and 6 becomes 8 at 32 bits.
  // Mask rows hold one byte per pixel and keep the raw padding.
  const Case cases[] = {{8, 0, 0}, {8, 3, 3}, {16, 0, 0}, {16, 3, 4}, {32, 0, 0}, {32, 6, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " padding " + std::to_string(c.padding));
    const int32_t bps = c.depth / 8;
    const Document original = PatternDocument(W, H, 3, c.depth);
    Document doc = original;
    doc.SetSelection(coverage);
    Host host(&fake::Entry);
    host.SetDocument(doc);
    host.options().rowPadding = c.padding;
    int inMismatches = 0, outMismatches = 0, maskMismatches = 0;

    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      // Start leaves its rectangles set, so one continue follows; clearing them there ends the
      // run.
      if (selector == filterSelectorContinue) {
        SetInRect(VRect{0, 0, 0, 0});
        SetOutRect(VRect{0, 0, 0, 0});
        SetMaskRect(VRect{0, 0, 0, 0});
      }
      if (selector != filterSelectorStart) return;
      const VRect f = GetFilterRect();
      EXPECT_EQ(f.top, box.top);
      EXPECT_EQ(f.left, box.left);
      EXPECT_EQ(f.bottom, box.bottom);
      EXPECT_EQ(f.right, box.right);
      EXPECT_EQ(record->imageSize.h, W);
      EXPECT_EQ(record->imageSize.v, H);
      EXPECT_EQ(record->haveMask, 1);
      SetInRect(f);
      SetOutRect(f);
      SetMaskRect(f);
      const int32_t w = f.right - f.left, h = f.bottom - f.top;
      // One plane per request, with the same plane for input and output, so each advanceState also
      // commits the previous plane's output.
      for (int16_t i = 0; i < 3; ++i) {
        record->inLoPlane = record->inHiPlane = record->outLoPlane = record->outHiPlane = i;
        ASSERT_EQ(record->advanceState(), noErr);
        if (i > 0) {
          // The previous plane's output is in the document once the plug-in moved on.
          const double before = original.Sample(i - 1, f.left, f.top);
          EXPECT_EQ(host.document().Sample(i - 1, f.left, f.top), Inverted(before, c.depth));
        }
        // For example, at 16 bits with padding 3: 13 * 2 + 4 = 30 bytes per row.
        ASSERT_EQ(record->inRowBytes, w * bps + c.expectedPadding);
        ASSERT_EQ(record->outRowBytes, w * bps + c.expectedPadding);
        ASSERT_EQ(record->maskRowBytes, w + c.padding);
        for (int32_t y = 0; y < h; ++y) {
          const uint8_t* in = static_cast<uint8_t*>(record->inData) + y * record->inRowBytes;
          uint8_t* out = static_cast<uint8_t*>(record->outData) + y * record->outRowBytes;
          const uint8_t* mask = static_cast<uint8_t*>(record->maskData) + y * record->maskRowBytes;
          for (int32_t x = 0; x < w; ++x) {
            const double expected = original.Sample(i, x + f.left, y + f.top);
            inMismatches += zohost::SampleValue(in + x * bps, c.depth) != expected;
            outMismatches += zohost::SampleValue(out + x * bps, c.depth) != expected;
            maskMismatches += mask[x] != coverage[size_t((y + f.top) * W + x + f.left)];
            // Each served output sample is overwritten with its inverse, which the document check
            // below expects.
            fake::WriteSample(out + x * bps, c.depth, Inverted(expected, c.depth));
          }
        }
      }
    });
    const RunStatus status = host.Run();
    ASSERT_TRUE(status.ok()) << status.result << " " << status.hostError;
    EXPECT_EQ(inMismatches, 0);
    EXPECT_EQ(outMismatches, 0);
    EXPECT_EQ(maskMismatches, 0);

    int wrong = 0;
    for (int32_t p = 0; p < 3; ++p)
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const double v = original.Sample(p, x, y), inv = Inverted(v, c.depth);
          const int cover = coverage[size_t(y * W + x)];
          // Coverage 0 keeps the original and 255 takes the inverse; 128 blends the two.
          double expected = cover == 0 ? v : inv;
          if (cover == 128) {
            // Integer depths round (v * 127 + inv * 128) / 255: at 8 bits, pixel (10, 10) of plane
            // 0 has v = 100 and inv = 155, giving floor(32667 / 255) = 128. Floats blend in float
            // arithmetic.
            expected = c.depth == 32 ? double(float(v) + (float(inv) - float(v)) * (128.0f / 255.0f))
                                     : std::floor((v * 127 + inv * 128 + 127) / 255);
          }
          if (host.document().Sample(p, x, y) != expected) {
            ++wrong;
            ADD_FAILURE() << "plane " << p << " (" << x << ", " << y << ") cover " << cover << ": "
                          << host.document().Sample(p, x, y) << " expected " << expected;
          }
          // More than five wrong samples end the whole test, including the cases not yet run.
          if (wrong > 5) return;
        }
  }
}

TEST(HostAdvanceState, InterleavesAPlaneRange) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    // Rect fields are top, left, bottom, right: columns 2 to 4 and rows 1 to 2.
    record->inRect = Rect{1, 2, 3, 5};  // 3 x 2 pixels at (2, 1)
    record->inLoPlane = 1;
    record->inHiPlane = 2;
    ASSERT_EQ(record->advanceState(), noErr);
    // Two interleaved planes at one byte each: 3 pixels * 2 = 6 bytes per row.
    ASSERT_EQ(record->inRowBytes, 3 * 2);
    const uint8_t* in = static_cast<uint8_t*>(record->inData);
    // Pixel (3, 2) of the document: row 1, column 1 of the rectangle; planes 1 and 2.
    EXPECT_EQ(in[1 * 6 + 1 * 2 + 0], (1 * 50 + 3 * 3 + 2 * 7) % 256);
    // Plane 2 of the same pixel: 100 + 9 + 14 = 123.
    EXPECT_EQ(in[1 * 6 + 1 * 2 + 1], (2 * 50 + 3 * 3 + 2 * 7) % 256);
    record->inRect = Rect{0, 0, 0, 0};
  });
  Host host(&fake::Entry);
  host.SetDocument(PatternDocument(6, 4, 3, 8));
  EXPECT_TRUE(host.Run().ok());
}

TEST(HostAdvanceState, RefusesRequestsOutsideTheDocument) {
  struct Case {
    Rect rect;
    int16_t lo, hi;
  };
  const Case cases[] = {
      {{0, 0, 3, 7}, 0, 0},   // one column too wide
      {{-1, 0, 2, 2}, 0, 0},  // above the top
      {{0, 0, 2, 2}, 0, 3},   // plane 3 of 3
      {{0, 0, 2, 2}, 2, 1},   // last before first
  };
  for (const Case& c : cases) {
    OSErr err = noErr;
    // A non-null marker, so a null afterwards shows the host cleared inData.
    void* data = reinterpret_cast<void*>(1);
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      record->inRect = c.rect;
      record->inLoPlane = c.lo;
      record->inHiPlane = c.hi;
      err = record->advanceState();
      data = record->inData;
      record->inRect = Rect{0, 0, 0, 0};
    });
    Host host(&fake::Entry);
    host.SetDocument(Document(6, 3, 3, 8));
    host.Run();
    EXPECT_EQ(err, paramErr) << c.rect.top << " " << c.rect.right << " planes " << c.lo << ".." << c.hi;
    EXPECT_EQ(data, nullptr);
    // Each refusal is also logged as a host message.
    EXPECT_FALSE(host.messages().empty());
  }
}

TEST(HostAdvanceState, ServesNoMaskWithoutASelection) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    // Without a selection there is no mask, and the filter rectangle is the whole 6 by 3 image.
    EXPECT_EQ(record->haveMask, 0);
    EXPECT_EQ(record->filterRect.bottom, 3);
    EXPECT_EQ(record->filterRect.right, 6);
    record->maskRect = record->filterRect;
    // Asking for a mask is not an error; the host just serves none.
    EXPECT_EQ(record->advanceState(), noErr);
    EXPECT_EQ(record->maskData, nullptr);
    record->maskRect = Rect{0, 0, 0, 0};
  });
  Host host(&fake::Entry);
  host.SetDocument(Document(6, 3, 3, 8));
  EXPECT_TRUE(host.Run().ok());
}

}  // namespace

namespace {

// A plug-in routine called straight from a test, inside the host's call.
TEST(HostRun, RoutinesCalledInsideTheHostReachItsSuites) {
  Host host(&fake::Entry);
  host.SetDocument(Document(4, 3, 3, 8));
  Ptr buffer = nullptr;
  // Inside runs the body as if within a plug-in call, so the suites resolve through the host's
  // record.
  host.Inside([&] {
    fake::Suites suites(&host.record());
    ASSERT_NE(suites.buffers, nullptr);
    buffer = suites.buffers->New(nullptr, 32);
    host.record().progressProc(1, 2);
  });
  // The run stays open after Inside returns, so the buffer is still live and the progress call is
  // logged.
  EXPECT_TRUE(host.RunOpen());
  EXPECT_NE(buffer, nullptr);
  EXPECT_EQ(host.LiveBuffers(), 1u);
  EXPECT_EQ(host.progressLog(), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
  // An exception thrown in the body reaches the caller unchanged.
  EXPECT_THROW(host.Inside([] { throw std::logic_error("from the body"); }), std::logic_error);
  // Outside, the suites refuse: no host is active.
  fake::Suites outside(&host.record());
  EXPECT_EQ(outside.buffers, nullptr);
  host.EndRun();
  host.SetDocument(Document());
  // Once the run is ended and the document is empty, Inside throws instead of running the body.
  EXPECT_THROW(host.Inside([] {}), std::runtime_error);
}

}  // namespace
