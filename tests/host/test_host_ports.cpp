// The channel-port suite over every kind of channel the document description
// offers (target, transparency, alpha, merged, layers, selection): reads,
// writes, scaled reads, depth conversion between port and memory, and the
// refusal of ports the host does not know.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/filter_host.h"
#include "tests/support/documents.h"
#include "tests/support/fake_plugin.h"

namespace {

using zohost::Document;
using zohost::Host;

// Every document in the channel tests is 6 pixels wide and 4 high, and each channel's bounds are
// checked against these two values.
constexpr int32_t kW = 6, kH = 4;

// Distinct values per source, plane and pixel.
int Target(int p, int x, int y) { return (p * 40 + x * 7 + y * 13 + 1) % 256; }
// The offset of 100 keeps merged samples apart from target samples at the same position: for
// example Merged(2, 0, 0) is 118, while Target(2, 0, 0) is 81.
int Merged(int p, int x, int y) { return (100 + p * 9 + x * 2 + y * 5) % 256; }
// The offset of 200 separates layer samples from target and merged ones; for example Back(0, 0, 0)
// is 200.
int Back(int p, int x, int y) { return (200 + p * 11 + x + y * 6) % 256; }
// The plane argument is ignored because the selection has only one plane; for example Cover(0, 1,
// 1) is 85.
int Cover(int, int x, int y) { return (x * 30 + y * 50 + 5) % 256; }

// Builds a kW by kH, 8-bit document whose samples come from value(plane, x, y), so any sample can
// be recomputed later to check a read.
Document Filled(int32_t planes, int (*value)(int, int, int)) { return zo_test::MakeDocument(kW, kH, planes, 8, value); }

// RGB, transparency and one alpha channel; a selection; a merged image; two layers.
Document LayeredDocument() {
  // Five planes: 0 to 2 are RGB, 3 is read as the target transparency and 4 as the single alpha
  // channel, as the cases below expect.
  Document doc = Filled(5, Target);
  // The coverage is stored row by row (index y * kW + x), the same order as the memory buffers the
  // reads fill.
  std::vector<uint8_t> cover;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) cover.push_back(uint8_t(Cover(0, x, y)));
  doc.SetSelection(cover);
  // The merged image has four planes, so it also gets a merged transparency, which is read from
  // its plane 3.
  doc.SetMerged(Filled(4, Merged));
  // This layer's plane 0 is read as its red channel and its plane 3 as its layer mask, which makes
  // the first layer in the description this one.
  doc.AddLayer("Back", Filled(4, Back));
  // A one-plane layer is described as a single black (grey) channel with no mask; this is checked
  // after the cases.
  doc.AddLayer("Top", Document(kW, kH, 1, 8));
  return doc;
}

TEST(HostPorts, EveryChannelKindReadsItsSourceAndOnlyTargetAndAlphaWrite) {
  struct Case {
    const char* name;
    // Picks one channel out of the document description the plug-in receives, such as a step along
    // a composite list.
    std::function<const ReadChannelDesc*(const ReadImageDocumentDesc*)> channel;
    // The value each pixel of the chosen channel must read, in the 8-bit units of the source that
    // fills it.
    std::function<int(int x, int y)> expected;
    int32_t type;
    int32_t writtenPlane;  // the document plane a write lands in; -1 read only
  };
  // The composite lists are walked with next: green is the second target channel and blue the
  // third merged channel. The "layer red" case uses the head of layersDescriptor, which is the
  // layer added first.
  const Case cases[] = {
      {"target green", [](auto d) { return d->targetCompositeChannels->next; },
       [](int x, int y) { return Target(1, x, y); }, ctGreen, 1},
      {"target transparency", [](auto d) { return d->targetTransparency; },
       [](int x, int y) { return Target(3, x, y); }, ctTransparency, 3},
      {"alpha", [](auto d) { return d->alphaChannels; }, [](int x, int y) { return Target(4, x, y); },
       ctUnspecified, 4},
      {"merged blue", [](auto d) { return d->mergedCompositeChannels->next->next; },
       [](int x, int y) { return Merged(2, x, y); }, ctBlue, -1},
      {"merged transparency", [](auto d) { return d->mergedTransparency; },
       [](int x, int y) { return Merged(3, x, y); }, ctTransparency, -1},
      {"selection", [](auto d) { return d->selection; }, [](int x, int y) { return Cover(0, x, y); },
       ctSelectionMask, -1},
      {"layer red", [](auto d) { return d->layersDescriptor->compositeChannelsList; },
       [](int x, int y) { return Back(0, x, y); }, ctRed, -1},
      {"layer mask", [](auto d) { return d->layersDescriptor->layerMask; },
       [](int x, int y) { return Back(3, x, y); }, ctTransparency, -1},
  };
  // All checks run inside the start call, where the suites and the description exist; every other
  // selector is ignored.
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    fake::Suites suites(record);
    const ReadImageDocumentDesc* doc = record->documentInfo;
    // Each case reads its whole channel and compares it, then checks writability and tries to
    // write the inverted samples through the same port.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const ReadChannelDesc* channel = c.channel(doc);
      ASSERT_NE(channel, nullptr);
      EXPECT_EQ(channel->channelType, c.type);
      EXPECT_EQ(channel->depth, 8);
      EXPECT_EQ(channel->bounds.bottom, kH);
      EXPECT_EQ(channel->bounds.right, kW);
      std::vector<uint8_t> buf(kW * kH, 0);
      // The memory has one byte per sample and rows of kW samples, so the buffer index for pixel
      // (x, y) is y * kW + x.
      PixelMemoryDesc mem = fake::Memory(buf.data(), kW, 8);
      // VRect fields are top, left, bottom, right, so this rectangle covers the whole channel.
      VRect r{0, 0, kH, kW};
      ASSERT_EQ(suites.ports->ReadPixelsFromLevel(channel->port, 0, &r, &mem), kSPNoError);
      int wrong = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) wrong += buf[size_t(y * kW + x)] != c.expected(x, y);
      EXPECT_EQ(wrong, 0);

      // The flag starts at 1, so a read-only channel must actively report 0 for this check to
      // pass.
      Boolean canWrite = 1;
      ASSERT_EQ(suites.ports->CanWrite(channel->port, &canWrite), kSPNoError);
      EXPECT_EQ(canWrite != 0, c.writtenPlane >= 0);
      EXPECT_EQ(channel->writePort != nullptr, c.writtenPlane >= 0);
      // Inverting makes a write that landed distinguishable from the original: a sample of 41
      // becomes 214.
      for (uint8_t& v : buf) v = uint8_t(255 - v);
      // The rectangle is passed by pointer, so it is set again in case the read rewrote it.
      r = VRect{0, 0, kH, kW};
      // Writes go through the read port: they succeed on target and alpha channels and are refused
      // with kSPBadParameterError everywhere else.
      EXPECT_EQ(suites.ports->WritePixelsToBaseLevel(channel->port, &r, &mem),
                c.writtenPlane >= 0 ? kSPNoError : kSPBadParameterError);
    }
    // The second layer: grey, without a mask.
    const ReadLayerDesc* top = doc->layersDescriptor->next;
    // The second layer is reached through the first layer's next and is the last one in the list.
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->name, "Top");
    EXPECT_EQ(top->compositeChannelsList->channelType, ctBlack);
    EXPECT_EQ(top->compositeChannelsList->next, nullptr);
    EXPECT_EQ(top->layerMask, nullptr);
    EXPECT_EQ(top->next, nullptr);
  });
  Host host(&fake::Entry);
  host.SetDocument(LayeredDocument());
  ASSERT_TRUE(host.Run().ok());
  // After the run, only the writable cases' document planes must hold 255 minus the original
  // samples.
  for (const Case& c : cases) {
    if (c.writtenPlane < 0) continue;
    SCOPED_TRACE(c.name);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) wrong += host.document().Sample(c.writtenPlane, x, y) != 255 - c.expected(x, y);
    EXPECT_EQ(wrong, 0);
  }
  // Writes to the target must not spill into the separate merged image.
  EXPECT_EQ(host.document().Merged()->Sample(2, 0, 0), Merged(2, 0, 0)) << "the merged image stays as it was";
}

// Without a merged image, the merged list mirrors the target document through read-only
// descriptors of its own.
TEST(HostPorts, WithoutAMergedImageTheMergedChannelsReadTheDocumentOnly) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    fake::Suites suites(record);
    const ReadImageDocumentDesc* doc = record->documentInfo;
    const ReadChannelDesc* red = doc->mergedCompositeChannels;
    ASSERT_NE(red, nullptr);
    EXPECT_NE(red, doc->targetCompositeChannels) << "channels of their own";
    EXPECT_EQ(red->writePort, nullptr);
    // Three planes means RGB with no transparency plane, so there is no merged transparency.
    EXPECT_EQ(doc->mergedTransparency, nullptr) << "an RGB document without transparency";
    EXPECT_EQ(doc->layersDescriptor, nullptr);
    uint8_t v = 0;
    PixelMemoryDesc mem = fake::Memory(&v, 1, 8);
    // A one-pixel rectangle at x = 3, y = 2; the expected value is Target(0, 3, 2) = 48.
    VRect r{2, 3, 3, 4};
    ASSERT_EQ(suites.ports->ReadPixelsFromLevel(red->port, 0, &r, &mem), kSPNoError);
    EXPECT_EQ(v, Target(0, 3, 2));
  });
  Host host(&fake::Entry);
  host.SetDocument(Filled(3, Target));
  ASSERT_TRUE(host.Run().ok());
}

// Each rejected layer differs from the 6 by 4, 8-bit, 3-plane document in one way: width, depth,
// or a plane count above four. An empty merged image is refused too.
TEST(HostPorts, LayersAndTheMergedImageMustFitTheDocument) {
  Document doc(kW, kH, 3, 8);
  EXPECT_THROW(doc.AddLayer("small", Document(kW - 1, kH, 3, 8)), std::invalid_argument);
  EXPECT_THROW(doc.AddLayer("deep", Document(kW, kH, 3, 16)), std::invalid_argument);
  EXPECT_THROW(doc.AddLayer("five planes", Document(kW, kH, 5, 8)), std::invalid_argument);
  EXPECT_THROW(doc.SetMerged(Document()), std::invalid_argument);
  // The rejected calls must leave the document without layers or a merged image.
  EXPECT_TRUE(doc.Layers().empty());
  EXPECT_EQ(doc.Merged(), nullptr);
}

// A scaled read samples the top-left source pixel of each destination pixel's share.
TEST(HostPorts, ScaledReadsTakeTheNearestSourceSample) {
  // In an 8 by 6 document the largest value is 7 + 50 = 57, so it fits in 8 bits, and the value
  // reveals the source position it came from.
  auto value = [](int x, int y) { return x + 10 * y; };
  struct Case {
    const char* name;
    // source is the document area that is scaled, destination is its scaled size, and read is the
    // part of the destination that is requested. All three use top, left, bottom, right.
    VRect source, destination, read;
    VRect expectedRect;
    // For "whole, halved", the 8 by 6 source shrinks to 4 by 3, so destination (1, 2) takes source
    // (2, 4), which has the value 42.
    std::function<int(int x, int y)> expected;  // by destination position
  };
  // In "part of the destination" the read reaches column 5, but the destination ends at 4, so the
  // returned rectangle is clipped and column 4 stays untouched. "three to two" uses integer
  // division: destination 1, 2 and 3 take source 1, 3 and 4.
  const Case cases[] = {
      {"whole, halved", {0, 0, 6, 8}, {0, 0, 3, 4}, {0, 0, 3, 4}, {0, 0, 3, 4},
       [&](int x, int y) { return value(2 * x, 2 * y); }},
      {"part of the destination", {0, 0, 6, 8}, {0, 0, 3, 4}, {1, 2, 3, 5}, {1, 2, 3, 4},
       [&](int x, int y) { return value(2 * x, 2 * y); }},
      {"part of the source", {2, 4, 6, 8}, {0, 0, 2, 2}, {0, 0, 2, 2}, {0, 0, 2, 2},
       [&](int x, int y) { return value(4 + 2 * x, 2 + 2 * y); }},
      {"three to two", {0, 0, 6, 6}, {0, 0, 4, 4}, {0, 0, 4, 4}, {0, 0, 4, 4},
       [&](int x, int y) { return value(x * 6 / 4, y * 6 / 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      fake::Suites suites(record);
      const int32_t w = c.read.right - c.read.left, h = c.read.bottom - c.read.top;
      // 0xEE marks bytes the read must not touch, such as clipped columns.
      std::vector<uint8_t> buf(size_t(w * h), 0xEE);
      PixelMemoryDesc mem = fake::Memory(buf.data(), w, 8);
      VRect r = c.read;
      const PSScaling scaling{c.source, c.destination};
      ASSERT_EQ(suites.ports->ReadScaledPixels(record->documentInfo->targetCompositeChannels->port, &r, &scaling, &mem),
                kSPNoError);
      EXPECT_EQ(r.top, c.expectedRect.top);
      EXPECT_EQ(r.left, c.expectedRect.left);
      EXPECT_EQ(r.bottom, c.expectedRect.bottom);
      EXPECT_EQ(r.right, c.expectedRect.right);
      for (int y = c.read.top; y < c.read.bottom; ++y)
        for (int x = c.read.left; x < c.read.right; ++x) {
          // Only bottom and right are compared because in every case the returned rectangle keeps
          // the read's top and left.
          const bool inside = y < c.expectedRect.bottom && x < c.expectedRect.right;
          EXPECT_EQ(buf[size_t((y - c.read.top) * w + (x - c.read.left))], inside ? c.expected(x, y) : 0xEE)
              << "at (" << x << ", " << y << ")";
        }
    });
    // Only plane 0 is filled; the scaled reads use the first target channel, which is plane 0.
    Document doc(8, 6, 3, 8);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) doc.SetSample(0, x, y, value(x, y));
    Host host(&fake::Entry);
    host.SetDocument(doc);
    ASSERT_TRUE(host.Run().ok());
  }
}

// Reads convert the port's samples to the memory's depth and writes the
// memory's to the port's: 8-bit 0..255, 16-bit 0..32768, float 0..1, rounded
// to nearest (ties to even), saturated, NaN to 0.
TEST(HostPorts, TransfersConvertBetweenThePortsAndTheMemorysDepth) {
  // Each case goes through its own one-pixel run, either reading the port into memory or writing
  // memory into the port. The given value is in the source's depth units.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool write;  // memory to port; else port to memory
    int32_t portDepth, memoryDepth;
    double given, expected;
  };
  // Worked examples: 128 at 8 bits becomes 128 * 32768 / 255 = 16448.25 and rounds to 16448. Float
  // 0.5 at 8 bits is 127.5 and rounds to even, 128. 40000 at 16 bits is above 32768 and saturates
  // to 255. Equal depths pass samples unchanged, even 40000.
  const Case cases[] = {
      {false, 8, 16, 255, 32768},   {false, 8, 16, 128, 16448},  // 16448.25
      {false, 8, 32, 51, 0.2f},     {false, 16, 8, 16384, 128},   // 127.5, to even
      {false, 16, 8, 16320, 127},   {false, 16, 32, 32768, 1.0},  // 127.002
      {false, 32, 8, 0.5, 128},     {false, 32, 16, 0.25, 8192},  {false, 32, 8, nan, 0},
      {false, 32, 8, 2.0, 255},     {false, 32, 16, -0.5, 0},     {false, 16, 8, 40000, 255},
      {false, 8, 8, 77, 77},        {false, 16, 16, 40000, 40000},
      {true, 16, 8, 255, 32768},    {true, 8, 32, 0.5, 128},      {true, 32, 16, 32768, 1.0},
      {true, 8, 16, 129, 1},        // 1.0039
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.write ? "write " : "read ") << c.given << " port " << c.portDepth
                                    << " memory " << c.memoryDepth);
    double seen = -1;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      fake::Suites suites(record);
      const ReadChannelDesc* red = record->documentInfo->targetCompositeChannels;
      // Four bytes hold the widest memory sample, a 32-bit float.
      uint8_t mem[4] = {0, 0, 0, 0};
      PixelMemoryDesc desc = fake::Memory(mem, 1, c.memoryDepth);
      VRect r{0, 0, 1, 1};
      if (c.write) {
        fake::WriteSample(mem, c.memoryDepth, c.given);
        ASSERT_EQ(suites.ports->WritePixelsToBaseLevel(red->writePort, &r, &desc), kSPNoError);
      } else {
        ASSERT_EQ(suites.ports->ReadPixelsFromLevel(red->port, 0, &r, &desc), kSPNoError);
        // The value read is decoded from memory in the memory's depth units.
        seen = zohost::SampleValue(mem, c.memoryDepth);
      }
    });
    Document doc(1, 1, 3, c.portDepth);
    // Only a read needs the port's sample preset; a write's result is taken from the document
    // after the run.
    if (!c.write) doc.SetSample(0, 0, 0, c.given);
    Host host(&fake::Entry);
    host.SetDocument(doc);
    ASSERT_TRUE(host.Run().ok());
    if (c.write) seen = host.document().Sample(0, 0, 0);
    // The comparison is exact, so any rounding other than the expected result fails; 0.2f is
    // compared as the float it is.
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(HostPorts, NaNPassesUnchangedBetweenFloatPortAndFloatMemory) {
  float seen = 0;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    fake::Suites suites(record);
    // The float itself serves as the one-pixel, 32-bit memory, so the NaN is seen exactly as the
    // host copied it.
    PixelMemoryDesc desc = fake::Memory(&seen, 1, 32);
    VRect r{0, 0, 1, 1};
    ASSERT_EQ(suites.ports->ReadPixelsFromLevel(record->documentInfo->targetCompositeChannels->port, 0, &r, &desc),
              kSPNoError);
  });
  Document doc(1, 1, 3, 32);
  doc.SetSample(0, 0, 0, std::numeric_limits<double>::quiet_NaN());
  Host host(&fake::Entry);
  host.SetDocument(doc);
  ASSERT_TRUE(host.Run().ok());
  EXPECT_TRUE(std::isnan(seen));
}

// Null, made-up, disposed and last run's ports are all refused by every call.
TEST(HostPorts, PortsTheHostDoesNotKnowAreRefused) {
  // The first run only records its target red port; the second run checks that this port is
  // refused.
  PIChannelPort lastRun = nullptr;
  int calls = 0;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    fake::Suites suites(record);
    const PSChannelPortsSuite1* ports = suites.ports;
    const ReadChannelDesc* red = record->documentInfo->targetCompositeChannels;
    if (lastRun == nullptr) {
      lastRun = red->port;
      return;
    }
    EXPECT_NE(red->port, lastRun) << "a new run's ports are new";
    PIChannelPort disposed = nullptr;
    VRect area{0, 0, 2, 2};
    // A scratch port is created and disposed at once, so its handle is known to be stale.
    ASSERT_EQ(ports->New(&disposed, &area, 8, 1), kSPNoError);
    // Dispose takes the handle by pointer, so a copy is passed and the original value stays in
    // disposed.
    PIChannelPort copy = disposed;
    ASSERT_EQ(ports->Dispose(&copy), kSPNoError);
    // 0x7777 is a handle the host never issued.
    const PIChannelPort unknown[] = {nullptr, reinterpret_cast<PIChannelPort>(uintptr_t(0x7777)), disposed, lastRun};
    for (PIChannelPort p : unknown) {
      SCOPED_TRACE(testing::Message() << "port " << static_cast<const void*>(p));
      uint8_t buf[4] = {};
      PixelMemoryDesc mem = fake::Memory(buf, 2, 8);
      Boolean flag = 1;
      VRect r{0, 0, 2, 2};
      const PSScaling scaling{r, r};
      // Blur parameters are given so that the refusal comes from the unknown port rather than from
      // missing arguments.
      const int32_t blur[2] = {65536, -1};
      // Another copy, so that Dispose cannot change p before the two ApplyOperation checks.
      PIChannelPort q = p;
      EXPECT_EQ(ports->CanRead(p, &flag), kSPBadParameterError);
      EXPECT_EQ(ports->CanWrite(p, &flag), kSPBadParameterError);
      EXPECT_EQ(ports->ReadPixelsFromLevel(p, 0, &r, &mem), kSPBadParameterError);
      EXPECT_EQ(ports->WritePixelsToBaseLevel(p, &r, &mem), kSPBadParameterError);
      EXPECT_EQ(ports->ReadScaledPixels(p, &r, &scaling, &mem), kSPBadParameterError);
      EXPECT_EQ(ports->Dispose(&q), kSPBadParameterError);
      // The unknown port is tried once as the source and once as the destination, paired with a
      // valid port each time.
      EXPECT_EQ(ports->ApplyOperation(kPSGaussianBlurFilterOperation, p, red->writePort, nullptr,
                                      const_cast<int32_t*>(blur), &r),
                kSPBadParameterError);
      EXPECT_EQ(ports->ApplyOperation(kPSGaussianBlurFilterOperation, red->port, p, nullptr,
                                      const_cast<int32_t*>(blur), &r),
                kSPBadParameterError);
      ++calls;
    }
  });
  Host host(&fake::Entry);
  host.SetDocument(Document(4, 4, 3, 8));
  ASSERT_TRUE(host.Run().ok());
  ASSERT_TRUE(host.Run().ok());
  // Four counted passes, one for each unknown port, all from the second run; the first run
  // returned early.
  EXPECT_EQ(calls, 4);
  // The port disposed in the second run leaves no scratch port behind.
  EXPECT_EQ(host.ScratchPortsLeft(), 0u);
}

TEST(HostPorts, ScratchPortsLeftAtTheEndAreCountedAndReleased) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    fake::Suites suites(record);
    PIChannelPort a = nullptr, b = nullptr;
    VRect area{0, 0, 3, 3};
    // Both scratch ports are left undisposed; the host reports them at the end of the run.
    ASSERT_EQ(suites.ports->New(&a, &area, 8, 1), kSPNoError);
    ASSERT_EQ(suites.ports->New(&b, &area, 16, 1), kSPNoError);
  });
  Host host(&fake::Entry);
  host.SetDocument(Document(4, 4, 3, 8));
  ASSERT_TRUE(host.Run().ok());
  // Two ports were left over, none stay live after the run, and a message records the leftover.
  EXPECT_EQ(host.ScratchPortsLeft(), 2u);
  EXPECT_EQ(host.LiveScratchPorts(), 0u);
  EXPECT_FALSE(host.messages().empty());
}

// The options' hook reshapes the description: an empty target list, a
// channel without its write port.
TEST(HostPorts, TheDescriptionCanBeReshapedForARun) {
  // Non-null markers, so a null seen afterwards proves that the plug-in stored what it received.
  const ReadChannelDesc* target = reinterpret_cast<const ReadChannelDesc*>(1);
  PIChannelPort alphaWrite = reinterpret_cast<PIChannelPort>(1);
  PIChannelPort alphaRead = nullptr;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    target = record->documentInfo->targetCompositeChannels;
    alphaWrite = record->documentInfo->alphaChannels->writePort;
    alphaRead = record->documentInfo->alphaChannels->port;
  });
  Host host(&fake::Entry);
  // Five planes give the document an alpha channel whose write port the hook removes.
  host.SetDocument(Document(4, 4, 5, 8));
  host.options().adjustDescription = [](ReadImageDocumentDesc& d) {
    d.targetCompositeChannels = nullptr;
    d.alphaChannels->writePort = nullptr;
  };
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(alphaWrite, nullptr);
  // The hook removed only the write port, so the alpha channel still has its read port.
  EXPECT_NE(alphaRead, nullptr);
}

}  // namespace

namespace {

// A port looks its channel up at each call: once the document has lost the
// channel (a selection dropped, layers removed, another merged image) the
// port is refused instead of reading what is no longer there.
TEST(HostPorts, PortsOfChannelsTheDocumentLostAreRefused) {
  // Each case takes a channel that exists at the start and a change to the document that removes
  // it.
  struct Case {
    const char* name;
    std::function<const ReadChannelDesc*(const ReadImageDocumentDesc*)> channel;
    std::function<void(Document&)> change;
  };
  // Making the merged image grey leaves it with one plane, so the merged green channel (the second
  // one) no longer exists.
  const Case cases[] = {
      {"selection dropped", [](auto d) { return d->selection; }, [](Document& doc) { doc.ClearSelection(); }},
      {"layers removed", [](auto d) { return d->layersDescriptor->layerMask; },
       [](Document& doc) { doc.Layers().clear(); }},
      {"merged image now grey", [](auto d) { return d->mergedCompositeChannels->next; },
       [](Document& doc) { doc.SetMerged(Document(kW, kH, 1, 8)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host is created before the plug-in because the plug-in changes the host's document
    // during the call.
    Host host(&fake::Entry);
    SPErr before = -1, after = -1;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      fake::Suites suites(record);
      const ReadChannelDesc* channel = c.channel(record->documentInfo);
      std::vector<uint8_t> buf(kW * kH);
      PixelMemoryDesc mem = fake::Memory(buf.data(), kW, 8);
      VRect r{0, 0, kH, kW};
      before = suites.ports->ReadPixelsFromLevel(channel->port, 0, &r, &mem);
      // The document is changed in the middle of the call, between two reads through the same
      // port.
      c.change(host.document());
      // The rectangle is reset in case the first read rewrote it.
      r = VRect{0, 0, kH, kW};
      after = suites.ports->ReadPixelsFromLevel(channel->port, 0, &r, &mem);
    });
    host.SetDocument(LayeredDocument());
    host.options().rollbackOnError = false;
    ASSERT_TRUE(host.Run().ok());
    EXPECT_EQ(before, kSPNoError);
    EXPECT_EQ(after, kSPBadParameterError);
  }
}

}  // namespace
