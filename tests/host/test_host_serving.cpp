// How advanceState serves planes: one whole plane of the whole document with
// unpadded rows is served in place (pointers into the document's own plane
// storage, as an editor serves its tiles); everything else gets buffers of
// its own. Either way the plug-in sees the same samples and its output lands
// in the document the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/filter_host.h"
#include "tests/support/documents.h"
#include "tests/support/fake_plugin.h"

namespace {

using zohost::Document;
using zohost::Host;

Document Pattern(int32_t w, int32_t h, int32_t planes) {
  return zo_test::MakeDocument(w, h, planes, 8, [](int p, int x, int y) { return (p * 40 + x * 5 + y * 11) % 256; });
}

struct Seen {
  const void* inData = nullptr;
  const void* outData = nullptr;
  int32_t inRowBytes = 0, outRowBytes = 0;
  bool inHeldOriginal = true;
};

// Reads plane 1 while writing plane 1 (same call), or in then out in turn.
TEST(HostServing, WholePlanesOfTheWholeDocumentAreServedInPlace) {
  const int32_t W = 9, H = 5;
  struct Case {
    const char* name;
    int32_t padding;
    bool together;      // in and out of plane 1 in one advanceState
    bool inInPlace, outInPlace;
  };
  const Case cases[] = {
      {"in, then out", 0, false, true, true},
      {"in and out together", 0, true, false, true},
      {"padded rows", 2, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Document original = Pattern(W, H, 3);
    Host host(&fake::Entry);
    host.SetDocument(original);
    host.options().rowPadding = c.padding;
    Seen in, out;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      record->inLoPlane = record->inHiPlane = record->outLoPlane = record->outHiPlane = 1;
      record->inRect = record->filterRect;
      record->outRect = c.together ? record->filterRect : Rect{0, 0, 0, 0};
      ASSERT_EQ(record->advanceState(), noErr);
      in.inData = record->inData;
      in.inRowBytes = record->inRowBytes;
      if (!c.together) {
        record->inRect = Rect{0, 0, 0, 0};
        record->outRect = record->filterRect;
        ASSERT_EQ(record->advanceState(), noErr);
      }
      out.outData = record->outData;
      out.outRowBytes = record->outRowBytes;
      // Invert every sample through the output buffer; a served input must not change.
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          uint8_t* s = static_cast<uint8_t*>(record->outData) + y * record->outRowBytes + x;
          *s = uint8_t(255 - *s);
          if (c.together) {
            const uint8_t v = static_cast<const uint8_t*>(record->inData)[y * record->inRowBytes + x];
            in.inHeldOriginal = in.inHeldOriginal && v == original.Sample(1, x, y);
          }
        }
      record->inRect = record->outRect = Rect{0, 0, 0, 0};
    });
    ASSERT_TRUE(host.Run().ok());
    const void* plane = host.document().PlaneData(1);
    EXPECT_EQ(in.inData == plane, c.inInPlace);
    EXPECT_EQ(out.outData == plane, c.outInPlace);
    EXPECT_EQ(in.inRowBytes, W + c.padding);
    EXPECT_EQ(out.outRowBytes, W + c.padding);
    EXPECT_TRUE(in.inHeldOriginal) << "the input showed the plug-in's own writes";
    int wrong = 0;
    for (int32_t p = 0; p < 3; ++p)
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const double v = original.Sample(p, x, y);
          wrong += host.document().Sample(p, x, y) != (p == 1 ? 255 - v : v);
        }
    EXPECT_EQ(wrong, 0);
  }
}

// A rectangle smaller than the document, a plane range, or a selection (whose
// coverage weighs the output) always get buffers of their own.
TEST(HostServing, PartsRangesAndSelectionsGetBuffersOfTheirOwn) {
  struct Case {
    const char* name;
    Rect rect;
    int16_t lo, hi;
    bool selection;
  };
  const Case cases[] = {
      {"part of the document", {1, 0, 4, 9}, 0, 0, false},
      {"two planes", {0, 0, 5, 9}, 0, 1, false},
      {"selection over everything", {0, 0, 5, 9}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = Pattern(9, 5, 3);
    if (c.selection) doc.SetSelection(std::vector<uint8_t>(45, 255));
    Host host(&fake::Entry);
    host.SetDocument(doc);
    const void* outData = nullptr;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      record->outRect = c.rect;
      record->outLoPlane = c.lo;
      record->outHiPlane = c.hi;
      ASSERT_EQ(record->advanceState(), noErr);
      outData = record->outData;
      static_cast<uint8_t*>(record->outData)[0] = 7;
      record->outRect = Rect{0, 0, 0, 0};
    });
    ASSERT_TRUE(host.Run().ok());
    ASSERT_NE(outData, nullptr);
    for (int32_t p = 0; p < 3; ++p) EXPECT_NE(outData, host.document().PlaneData(p));
    EXPECT_EQ(host.document().Sample(c.lo, 0, c.rect.top), 7);
  }
}

// The selection of the whole document, unpadded, is served as the
// document's own coverage bytes; a part of it, or padded rows, as a copy.
// The plug-in sees the same coverage either way.
TEST(HostServing, TheWholeSelectionIsServedInPlace) {
  const int32_t W = 9, H = 5;
  struct Case {
    const char* name;
    int32_t padding;
    Rect rect;
    bool inPlace;
  };
  const Case cases[] = {
      {"whole, unpadded", 0, {0, 0, H, W}, true},
      {"whole, padded rows", 3, {0, 0, H, W}, false},
      {"a part", 0, {1, 2, 4, 7}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = Pattern(W, H, 3);
    std::vector<uint8_t> cover(size_t(W) * H);
    for (size_t i = 0; i < cover.size(); ++i) cover[i] = uint8_t(i * 29 % 256);
    cover[0] = 255;  // the selection's bounds are the whole document
    cover.back() = 255;
    doc.SetSelection(cover);
    Host host(&fake::Entry);
    host.SetDocument(doc);
    host.options().rowPadding = c.padding;
    const void* maskData = nullptr;
    int wrong = 0;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      record->maskRect = c.rect;
      ASSERT_EQ(record->advanceState(), noErr);
      maskData = record->maskData;
      for (int32_t y = c.rect.top; y < c.rect.bottom; ++y)
        for (int32_t x = c.rect.left; x < c.rect.right; ++x)
          wrong += static_cast<const uint8_t*>(record->maskData)[(y - c.rect.top) * record->maskRowBytes + x - c.rect.left] !=
                   cover[size_t(y) * W + size_t(x)];
      record->maskRect = Rect{0, 0, 0, 0};
    });
    ASSERT_TRUE(host.Run().ok());
    EXPECT_EQ(maskData == host.document().Selection().data(), c.inPlace);
    EXPECT_EQ(wrong, 0);
  }
}

// A failed start: with rollback the document comes back whole, however its
// planes were served; without it, what the plug-in wrote into a plane served
// in place stays, while a copied buffer of the failed call is dropped.
TEST(HostServing, FailedCallAndRollbackWithPlanesServedInPlace) {
  for (bool rollback : {true, false})
    for (int32_t padding : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "rollback " << rollback << " padding " << padding);
      const Document original = Pattern(6, 4, 3);
      Host host(&fake::Entry);
      host.SetDocument(original);
      host.options().rollbackOnError = rollback;
      host.options().rowPadding = padding;
      fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t* result) {
        if (selector != filterSelectorStart) return;
        record->outRect = record->filterRect;
        record->outLoPlane = record->outHiPlane = 2;
        record->advanceState();
        static_cast<uint8_t*>(record->outData)[0] = 201;
        *result = memFullErr;
      });
      EXPECT_EQ(host.Run().result, memFullErr);
      const bool kept = !rollback && padding == 0;
      EXPECT_EQ(host.document().Sample(2, 0, 0), kept ? 201 : original.Sample(2, 0, 0));
    }
}

}  // namespace
