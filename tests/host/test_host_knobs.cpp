// The host's failure knobs (handle allocation, suite acquisition) and its
// handle, buffer and channel-port services as a plug-in meets them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/filter_host.h"
#include "tests/host/fake_plugin.h"

namespace {

using zohost::Host;
using zohost::SuiteBehaviour;
using zohost::HostOptions;

TEST(HostKnobs, TheNthHandleAllocationFails) {
  std::vector<bool> got;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorPrepare) return;
    for (int i = 0; i < 4; ++i) {
      Handle h = HostNewHandle(record->handleProcs, 16);
      got.push_back(h != nullptr);
      HostDisposeHandle(record->handleProcs, h);
    }
  });
  Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  host.FailHandleAllocation(3);
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(got, (std::vector<bool>{true, true, false, true})) << "one failure, on the third request";
  EXPECT_EQ(host.LiveHandles(), 0u);
}

TEST(HostKnobs, AllocateGlobalsReportsAFailedHandle) {
  Ptr globals = reinterpret_cast<Ptr>(1);
  intptr_t cellSeen = -1;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result) {
    if (selector != filterSelectorParameters) return;
    globals = AllocateGlobals(result, record, record->handleProcs, 64, data, nullptr);
    cellSeen = *data;
  });
  Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  host.FailHandleAllocation(1);
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(globals, nullptr);
  EXPECT_EQ(cellSeen, 0) << "the data cell stays empty";
}

TEST(HostKnobs, SuiteAcquisitionFollowsEachSuitesBehaviour) {
  struct Case {
    SuiteBehaviour HostOptions::*kind;  // which suite's knob
    const char* name;
    int32_t version;
    SuiteBehaviour behaviour;
    SPErr expectedErr;
    bool expectTable;
  };
  const Case cases[] = {
      {&HostOptions::channelPorts, kPSChannelPortsSuite, 3, SuiteBehaviour::kProvide, kSPNoError, true},
      {&HostOptions::channelPorts, kPSChannelPortsSuite, 3, SuiteBehaviour::kRefuse, kSPSuiteNotFoundError, false},
      {&HostOptions::channelPorts, kPSChannelPortsSuite, 3, SuiteBehaviour::kProvideNull, kSPNoError, false},
      {&HostOptions::channelPorts, kPSChannelPortsSuite, 2, SuiteBehaviour::kProvide, kSPSuiteNotFoundError, false},
      {&HostOptions::bufferSuite, kPSBufferSuite, 2, SuiteBehaviour::kProvide, kSPNoError, true},
      {&HostOptions::bufferSuite, kPSBufferSuite, 2, SuiteBehaviour::kRefuse, kSPSuiteNotFoundError, false},
      {&HostOptions::bufferSuite, kPSBufferSuite, 2, SuiteBehaviour::kProvideNull, kSPNoError, false},
      {&HostOptions::bufferSuite, "Some Other Suite", 2, SuiteBehaviour::kProvide, kSPSuiteNotFoundError, false},
  };
  for (const Case& c : cases) {
    SPErr err = -1;
    const void* table = reinterpret_cast<const void*>(1);
    const void* other = nullptr;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorPrepare) return;
      err = record->sSPBasic->AcquireSuite(c.name, c.version, &table);
      // The other suite is not affected by this one's knob.
      const bool ports = c.kind == &HostOptions::channelPorts;
      record->sSPBasic->AcquireSuite(ports ? kPSBufferSuite : kPSChannelPortsSuite, ports ? 2 : 3, &other);
    });
    Host host(&fake::Entry);
    host.SetDocument(zohost::Document(2, 2, 3, 8));
    host.options().*c.kind = c.behaviour;
    ASSERT_TRUE(host.Run().ok());
    SCOPED_TRACE(std::string(c.name) + " v" + std::to_string(c.version));
    EXPECT_EQ(err, c.expectedErr);
    EXPECT_EQ(table != nullptr, c.expectTable);
    EXPECT_NE(other, nullptr);
  }
}

TEST(HostServices, HandlesResizeKeepTheirBytesAndRefuseWhileLocked) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorPrepare) return;
    HandleProcs* procs = record->handleProcs;
    Handle h = HostNewHandle(procs, 4);
    ASSERT_NE(h, nullptr);
    Ptr p = HostLockHandle(procs, h, 0);
    std::memcpy(p, "abcd", 4);
    EXPECT_EQ(HostSetHandleSize(procs, h, 8), paramErr) << "a locked handle keeps its place";
    HostUnlockHandle(procs, h);
    ASSERT_EQ(HostSetHandleSize(procs, h, 8), noErr);
    EXPECT_EQ(HostGetHandleSize(procs, h), 8);
    EXPECT_EQ(std::memcmp(*h, "abcd\0\0\0\0", 8), 0);
    HostDisposeHandle(procs, h);
    EXPECT_EQ(HostGetHandleSize(procs, h), 0) << "an unknown handle has no size";
    EXPECT_EQ(HostLockHandle(procs, h, 0), nullptr) << "and cannot be locked";
  });
  Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(host.LiveHandles(), 0u);
  EXPECT_FALSE(host.messages().empty()) << "the lock of a disposed handle is noted";
}

TEST(HostServices, ChannelPortsReadAndWriteTheDocument) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorStart) return;
    const PSChannelPortsSuite1* ports = nullptr;
    const PSBufferSuite2* buffers = nullptr;
    ASSERT_EQ(record->sSPBasic->AcquireSuite(kPSChannelPortsSuite, 3, reinterpret_cast<const void**>(&ports)), 0);
    ASSERT_EQ(record->sSPBasic->AcquireSuite(kPSBufferSuite, 2, reinterpret_cast<const void**>(&buffers)), 0);
    const ReadImageDocumentDesc* doc = record->documentInfo;
    ASSERT_NE(doc->targetCompositeChannels, nullptr);
    const ReadChannelDesc* green = doc->targetCompositeChannels->next;
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->channelType, ctGreen);
    EXPECT_NE(doc->targetTransparency, nullptr) << "plane 3 is the transparency";
    EXPECT_NE(doc->selection, nullptr);

    Ptr buf = buffers->New(nullptr, 6);
    ASSERT_NE(buf, nullptr);
    // A 3 x 2 read that reaches one column past the right edge (width 5):
    // only the part inside is read and the rectangle says so.
    VRect r{1, 3, 3, 6};
    PixelMemoryDesc mem{buf, 3 * 8, 8, 0, 8};
    Boolean ok = 0;
    ASSERT_EQ(ports->CanRead(green->port, &ok), 0);
    EXPECT_EQ(ok, 1);
    std::memset(buf, 0xEE, 6);
    ASSERT_EQ(ports->ReadPixelsFromLevel(green->port, 0, &r, &mem), 0);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(uint8_t(buf[0]), 10 * 1 + 1 * 3 + 1);  // pixel (3, 1) of plane 1
    EXPECT_EQ(uint8_t(buf[1]), 10 * 1 + 1 * 4 + 1);
    EXPECT_EQ(uint8_t(buf[2]), 0xEE) << "outside the channel: untouched";
    EXPECT_EQ(uint8_t(buf[3]), 10 * 2 + 1 * 3 + 1);

    buf[0] = 42;
    r = VRect{1, 3, 2, 4};
    ok = 1;
    ASSERT_EQ(ports->CanWrite(green->writePort, &ok), 0);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(ports->WritePixelsToBaseLevel(green->writePort, &r, &mem), 0);
    ok = 1;
    EXPECT_EQ(ports->CanWrite(doc->selection->port, &ok), 0);
    EXPECT_EQ(ok, 0) << "the selection is read-only";

    PixelMemoryDesc deep{buf, 3 * 16, 8, 0, 16};
    r = VRect{0, 0, 1, 3};
    EXPECT_NE(ports->ReadPixelsFromLevel(green->port, 0, &r, &deep), 0) << "depth must match the channel";

    PIChannelPort scratch = nullptr;
    VRect area{0, 0, 4, 4};
    ASSERT_EQ(ports->New(&scratch, &area, 8, 1), 0);
    Boolean supported = 1;
    EXPECT_EQ(ports->SupportsOperation(kPSGaussianBlurFilterOperation, &supported), 0);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(ports->Dispose(&scratch), 0);
    EXPECT_EQ(scratch, nullptr);
    PIChannelPort documentPort = green->port;
    EXPECT_NE(ports->Dispose(&documentPort), 0) << "document ports cannot be disposed";
    buffers->Dispose(&buf);
    EXPECT_EQ(buf, nullptr);
  });
  zohost::Document doc(5, 3, 4, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int p = 0; p < 4; ++p) doc.SetSample(p, x, y, 10 * y + p * x + 1);
  doc.SetSelection(std::vector<uint8_t>(15, 255));
  Host host(&fake::Entry);
  host.SetDocument(doc);
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(host.document().Sample(1, 3, 1), 42);
  EXPECT_EQ(host.LiveBuffers(), 0u);
  EXPECT_EQ(host.LiveScratchPorts(), 0u);
}

TEST(HostServices, ProgressIsLogged) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector == filterSelectorStart) {
      record->progressProc(0, 2);
      record->progressProc(2, 2);
      EXPECT_EQ(record->abortProc(), 0);
    }
  });
  Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(host.progressLog(), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {2, 2}}));
}

}  // namespace
