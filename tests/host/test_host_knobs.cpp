// The host's failure knobs (handle allocation, suite acquisition, suite
// calls by name) and its handle, buffer and channel-port services as a
// plug-in meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/filter_host.h"
#include "tests/support/documents.h"
#include "tests/support/fake_plugin.h"

namespace {

using zohost::Host;
using zohost::SuiteBehaviour;
using zohost::HostOptions;

// Four allocate-and-dispose rounds during prepare. The knob set below decides which of them gets a
// null handle.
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
  // Only the third request fails, so the expected pattern is true, true, false, true.
  host.FailHandleAllocation(3);
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(got, (std::vector<bool>{true, true, false, true})) << "one failure, on the third request";
  EXPECT_EQ(host.LiveHandles(), 0u);
}

TEST(HostKnobs, AllocateGlobalsReportsAFailedHandle) {
  // Starts as a non-null value so that a null afterwards proves AllocateGlobals returned null.
  Ptr globals = reinterpret_cast<Ptr>(1);
  // Starts at -1 so that reading 0 proves the data cell was left at 0.
  intptr_t cellSeen = -1;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result) {
    if (selector != filterSelectorParameters) return;
    globals = AllocateGlobals(result, record, record->handleProcs, 64, data, nullptr);
    cellSeen = *data;
  });
  Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  // The first handle request fails, which is the globals handle.
  host.FailHandleAllocation(1);
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(globals, nullptr);
  EXPECT_EQ(cellSeen, 0) << "the data cell stays empty";
}

TEST(HostKnobs, SuiteAcquisitionFollowsEachSuitesBehaviour) {
  struct Case {
    // A pointer to a HostOptions member, used at the options assignment below to set one suite's
    // behaviour.
    SuiteBehaviour HostOptions::*kind;  // which suite's knob
    const char* name;
    int32_t version;
    SuiteBehaviour behaviour;
    SPErr expectedErr;
    bool expectTable;
  };
  // A refused suite gives kSPSuiteNotFoundError. kProvideNull succeeds but yields a null table.
  // Channel ports version 2 and an unknown suite name are not found even under kProvide.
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
    // A non-null starting value so each case can see whether the acquisition wrote null.
    const void* table = reinterpret_cast<const void*>(1);
    const void* other = nullptr;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorPrepare) return;
      err = record->sSPBasic->AcquireSuite(c.name, c.version, &table);
      // The other suite is not affected by this one's knob.
      const bool ports = c.kind == &HostOptions::channelPorts;
      // The other suite is acquired under default options and must always come back non-null.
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
    // Locking yields a pointer to the handle's bytes and pins the handle, so resizing is refused
    // until it is unlocked.
    Ptr p = HostLockHandle(procs, h, 0);
    std::memcpy(p, "abcd", 4);
    EXPECT_EQ(HostSetHandleSize(procs, h, 8), paramErr) << "a locked handle keeps its place";
    HostUnlockHandle(procs, h);
    ASSERT_EQ(HostSetHandleSize(procs, h, 8), noErr);
    EXPECT_EQ(HostGetHandleSize(procs, h), 8);
    // Growing keeps the first four bytes, and the four added bytes read as zero.
    EXPECT_EQ(std::memcmp(*h, "abcd\0\0\0\0", 8), 0);
    HostDisposeHandle(procs, h);
    // After disposal the handle is unknown to the host: its size is 0, it cannot be locked, and
    // the lock attempt is logged as a message.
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

    // Six bytes hold a 3 x 2 block of 8-bit samples.
    Ptr buf = buffers->New(nullptr, 6);
    ASSERT_NE(buf, nullptr);
    // A 3 x 2 read that reaches one column past the right edge (width 5):
    // only the part inside is read and the rectangle says so.
    VRect r{1, 3, 3, 6};
    // In the SDK field order data, rowBits, colBits, bitOffset, depth: rows are 24 bits (3
    // samples) apart and samples 8 bits apart.
    PixelMemoryDesc mem{buf, 3 * 8, 8, 0, 8};
    Boolean ok = 0;
    ASSERT_EQ(ports->CanRead(green->port, &ok), 0);
    EXPECT_EQ(ok, 1);
    std::memset(buf, 0xEE, 6);
    ASSERT_EQ(ports->ReadPixelsFromLevel(green->port, 0, &r, &mem), 0);
    EXPECT_EQ(r.right, 5);
    // The document's sample formula is 10*y + p*x + 1. For y = 1, p = 1, x = 3 this gives 14.
    EXPECT_EQ(uint8_t(buf[0]), 10 * 1 + 1 * 3 + 1);  // pixel (3, 1) of plane 1
    EXPECT_EQ(uint8_t(buf[1]), 10 * 1 + 1 * 4 + 1);
    EXPECT_EQ(uint8_t(buf[2]), 0xEE) << "outside the channel: untouched";
    // Because rows are 3 bytes apart, row y = 2 starts at buf[3]: 10*2 + 3 + 1 = 24.
    EXPECT_EQ(uint8_t(buf[3]), 10 * 2 + 1 * 3 + 1);

    // Writes 42 into the single pixel (3, 1) of green, which is checked after the run.
    buf[0] = 42;
    r = VRect{1, 3, 2, 4};
    ok = 1;
    ASSERT_EQ(ports->CanWrite(green->writePort, &ok), 0);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(ports->WritePixelsToBaseLevel(green->writePort, &r, &mem), 0);
    ok = 1;
    EXPECT_EQ(ports->CanWrite(doc->selection->port, &ok), 0);
    EXPECT_EQ(ok, 0) << "the selection is read-only";

    // 16-bit samples placed only 8 bits apart would overlap, so the read must be refused.
    PixelMemoryDesc deep{buf, 3 * 16, 8, 0, 16};
    r = VRect{0, 0, 1, 3};
    EXPECT_NE(ports->ReadPixelsFromLevel(green->port, 0, &r, &deep), 0) << "16-bit samples 8 bits apart overlap";

    PIChannelPort scratch = nullptr;
    VRect area{0, 0, 4, 4};
    ASSERT_EQ(ports->New(&scratch, &area, 8, 1), 0);
    Boolean supported = 0;
    EXPECT_EQ(ports->SupportsOperation(kPSGaussianBlurFilterOperation, &supported), 0);
    EXPECT_EQ(supported, 1) << "the host blurs ports";
    supported = 1;
    EXPECT_EQ(ports->SupportsOperation("Photoshop Unknown Filter", &supported), 0);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(ports->Dispose(&scratch), 0);
    EXPECT_EQ(scratch, nullptr);
    PIChannelPort documentPort = green->port;
    // Only scratch ports can be disposed. Document ports come from the host's channel
    // descriptions.
    EXPECT_NE(ports->Dispose(&documentPort), 0) << "document ports cannot be disposed";
    buffers->Dispose(&buf);
    EXPECT_EQ(buf, nullptr);
  });
  // 5 wide, 3 tall, 4 planes, with plane 3 as transparency. Each sample is 10*y + p*x + 1.
  zohost::Document doc = zo_test::MakeDocument(5, 3, 4, 8, [](int p, int x, int y) { return 10 * y + p * x + 1; });
  doc.SetSelection(std::vector<uint8_t>(15, 255));
  Host host(&fake::Entry);
  host.SetDocument(doc);
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(host.document().Sample(1, 3, 1), 42);
  // Buffers and scratch ports were all disposed inside the plug-in.
  EXPECT_EQ(host.LiveBuffers(), 0u);
  EXPECT_EQ(host.LiveScratchPorts(), 0u);
}

TEST(HostServices, ProgressIsLogged) {
  fake::Plugin plugin([](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector == filterSelectorStart) {
      // Each progressProc call is logged as a (done, total) pair in call order.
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

namespace {

// Makes each suite call once, in the order of SuiteCallNames, and says which
// of them did what it should.
std::map<std::string, bool> ProbeEverySuiteCall(FilterRecord* record) {
  std::map<std::string, bool> ok;
  // fake::Suites makes the first two acquisitions, which is why the probe's own AcquireSuite is
  // the third.
  fake::Suites suites(record);  // the first two acquisitions
  const SPBasicSuite* basic = record->sSPBasic;
  const PSChannelPortsSuite1* ports = suites.ports;
  const PSBufferSuite2* buffers = suites.buffers;
  const ReadChannelDesc* red = record->documentInfo->targetCompositeChannels;

  const void* table = nullptr;
  // Each entry is true only if the call returned success and produced what it should.
  ok["Basic.AcquireSuite"] = basic->AcquireSuite(kPSBufferSuite, 2, &table) == kSPNoError && table != nullptr;
  ok["Basic.ReleaseSuite"] = basic->ReleaseSuite(kPSBufferSuite, 2) == kSPNoError;
  ok["Basic.IsEqual"] = basic->IsEqual("a", "a") != 0;
  void* block = nullptr;
  ok["Basic.AllocateBlock"] = basic->AllocateBlock(8, &block) == kSPNoError && block != nullptr;
  ok["Basic.FreeBlock"] = basic->FreeBlock(block) == kSPNoError;

  Boolean flag = 0;
  ok["ChannelPorts.CanRead"] = ports->CanRead(red->port, &flag) == kSPNoError && flag == 1;
  flag = 1;
  ok["ChannelPorts.CanWrite"] = ports->CanWrite(red->writePort, &flag) == kSPNoError && flag == 1;
  uint8_t buf[4] = {};
  PixelMemoryDesc mem = fake::Memory(buf, 2, 8);
  VRect r{0, 0, 2, 2};
  ok["ChannelPorts.ReadPixelsFromLevel"] = ports->ReadPixelsFromLevel(red->port, 0, &r, &mem) == kSPNoError;
  r = VRect{0, 0, 2, 2};
  ok["ChannelPorts.WritePixelsToBaseLevel"] = ports->WritePixelsToBaseLevel(red->writePort, &r, &mem) == kSPNoError;
  r = VRect{0, 0, 2, 2};
  // Identical source and destination rectangles ask for an unscaled read.
  const PSScaling scaling{r, r};
  ok["ChannelPorts.ReadScaledPixels"] = ports->ReadScaledPixels(red->port, &r, &scaling, &mem) == kSPNoError;
  PIChannelPort scratch = nullptr;
  ok["ChannelPorts.New"] = ports->New(&scratch, &r, 8, 1) == kSPNoError && scratch != nullptr;
  ok["ChannelPorts.Dispose"] = ports->Dispose(&scratch) == kSPNoError && scratch == nullptr;
  flag = 0;
  ok["ChannelPorts.SupportsOperation"] =
      ports->SupportsOperation(kPSGaussianBlurFilterOperation, &flag) == kSPNoError && flag == 1;
  int32_t blur[2] = {65536, -1};
  // An in-place blur of red over the 2 x 2 corner at radius 1.
  ok["ChannelPorts.ApplyOperation"] =
      ports->ApplyOperation(kPSGaussianBlurFilterOperation, red->port, red->writePort, nullptr, blur, &r) ==
      kSPNoError;

  Ptr buffer = buffers->New(nullptr, 16);
  ok["Buffer.New"] = buffer != nullptr;
  ok["Buffer.GetSize"] = buffers->GetSize(buffer) == 16;
  // buffer is kept so the check can see that Dispose succeeded on a real buffer and cleared the
  // pointer.
  Ptr kept = buffer;
  buffers->Dispose(&buffer);
  ok["Buffer.Dispose"] = kept != nullptr && buffer == nullptr;
  ok["Buffer.GetSpace"] = buffers->GetSpace() > 0;
  return ok;
}

}  // namespace

// Each suite call, made to fail by name, fails alone (or with the calls that
// need what it failed to make), and the call log names every call in order.
TEST(HostKnobs, EachSuiteCallFailsByName) {
  const std::vector<std::string>& names = zohost::SuiteCallNames();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::map<std::string, bool> ok;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector == filterSelectorStart) ok = ProbeEverySuiteCall(record);
    });
    Host host(&fake::Entry);
    host.SetDocument(zohost::Document(3, 3, 3, 8));
    // The probe's acquisition is the third; every other call is the first of its name.
    host.options().failingCalls[name] = name == "Basic.AcquireSuite" ? 3 : 1;
    ASSERT_TRUE(host.Run().ok());
    std::set<std::string> expectedFailures = {name};
    // A call that fails to create something drags down the calls that use it. A failed
    // ChannelPorts.New leaves scratch null for Dispose, and a failed Buffer.New leaves nothing for
    // GetSize or Dispose.
    if (name == "ChannelPorts.New") expectedFailures.insert("ChannelPorts.Dispose");
    if (name == "Buffer.New") expectedFailures.insert({"Buffer.GetSize", "Buffer.Dispose"});
    ASSERT_EQ(ok.size(), names.size());
    for (const auto& call : ok) EXPECT_EQ(call.second, expectedFailures.count(call.first) == 0) << call.first;
    // When Buffer.Dispose fails, that one buffer stays live.
    EXPECT_EQ(host.LiveBuffers(), name == "Buffer.Dispose" ? 1u : 0u) << "a failed dispose keeps the buffer";
    // The log is the two acquisitions from fake::Suites, then each name in SuiteCallNames order,
    // except that the probe calls Buffer.GetSize before Buffer.Dispose.
    std::vector<std::string> expectedLog = {"Basic.AcquireSuite", "Basic.AcquireSuite"};
    expectedLog.insert(expectedLog.end(), names.begin(), names.end());
    // The probe asks a buffer's size before it disposes of it.
    std::iter_swap(std::find(expectedLog.begin(), expectedLog.end(), "Buffer.Dispose"),
                   std::find(expectedLog.begin(), expectedLog.end(), "Buffer.GetSize"));
    EXPECT_EQ(host.suiteCalls(), expectedLog);
  }
}

// 0 fails every call of the name; n only the n-th of each run.
TEST(HostKnobs, FailingCallsCountWithinEachRun) {
  struct Case {
    int n;
    std::vector<bool> expected;  // four buffer allocations per run
  };
  // With four calls per run, 0 fails all of them, 2 fails only the second, and 5 never matches
  // any.
  const Case cases[] = {
      {0, {false, false, false, false}},
      {2, {true, false, true, true}},
      {5, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<bool> got;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector != filterSelectorStart) return;
      fake::Suites suites(record);
      // Cleared so each run's pattern is judged on its own.
      got.clear();
      for (int i = 0; i < 4; ++i) {
        Ptr p = suites.buffers->New(nullptr, 8);
        got.push_back(p != nullptr);
        suites.buffers->Dispose(&p);
      }
    });
    Host host(&fake::Entry);
    host.SetDocument(zohost::Document(2, 2, 3, 8));
    host.options().failingCalls["Buffer.New"] = c.n;
    // Two runs on one host expect the same pattern, showing the call count restarts with each run.
    for (int run = 0; run < 2; ++run) {
      ASSERT_TRUE(host.Run().ok());
      EXPECT_EQ(got, c.expected) << "run " << run;
    }
  }
}

TEST(HostKnobs, FailingCallsOfUnknownNamesStopTheRunBeforeThePlugIn) {
  struct Case {
    const char* name;
    int n;
    const char* reason;
  };
  // Names that are not suite call names, and a negative count, are rejected. The host error text
  // has to mention the offending name or the count.
  const Case cases[] = {
      {"Buffer.Allocate", 0, "Buffer.Allocate"},
      {"ReadPixelsFromLevel", 0, "ReadPixelsFromLevel"},
      {"Buffer.New", -1, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(&fake::Entry);
    host.SetDocument(zohost::Document(2, 2, 3, 8));
    host.options().failingCalls[c.name] = c.n;
    const zohost::RunStatus status = host.Run();
    EXPECT_NE(status.hostError.find(c.reason), std::string::npos) << status.hostError;
    // The run stops before any selector reaches the plug-in.
    EXPECT_TRUE(host.selectorLog().empty());
  }
}
