// The plug-in side's utility layer: globals in a host handle, the filter
// record's rectangles, the descriptor close helpers' edge cases and DebugStr.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/filter_host.h"
#include "tests/support/fake_plugin.h"

namespace {

// The first two fields sit where AllocateGlobals writes its header, the result cell and the filter
// record, which the tests read back after each call; initRuns and marker are set only by the init
// callbacks.
struct TestGlobals {
  int16_t* result;
  FilterRecord* filterRecord;
  int32_t initRuns;
  int32_t marker;
};

// Counts how often init runs, so a later call that reuses the block shows initRuns still at 1.
void InitTestGlobals(Ptr globals) {
  TestGlobals* g = reinterpret_cast<TestGlobals*>(globals);
  g->initRuns += 1;
  g->marker = 77;
  EXPECT_EQ(*g->result, 0) << "the header is stored and the result cleared before init";
}

TEST(PluginUtilities, AllocateGlobalsMakesThemOnceAndRelocksOnLaterCalls) {
  std::vector<TestGlobals> seen;
  std::vector<int16_t*> resultCells;
  fake::Plugin plugin([&](int16_t, FilterRecord* record, intptr_t* data, int16_t* result) {
    *result = 5;  // AllocateGlobals clears it
    // The fake plug-in calls this on every selector, so the first call creates the block and later
    // calls reuse the handle kept in *data.
    Ptr p = AllocateGlobals(result, record, record->handleProcs, sizeof(TestGlobals), data, &InitTestGlobals);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*result, 0);
    TestGlobals g;
    // Copied while the handle is still locked, so the snapshot stays readable after the unlock
    // below.
    std::memcpy(&g, p, sizeof g);
    seen.push_back(g);
    resultCells.push_back(result);
    // AllocateGlobals hands the block back locked, so each call unlocks it; the check after the
    // run finds the handle unlocked.
    HostUnlockHandle(record->handleProcs, reinterpret_cast<Handle>(*data));
  });
  zohost::Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  ASSERT_TRUE(host.Run().ok());
  ASSERT_EQ(seen.size(), 4u);  // parameters, prepare, start, finish
  for (size_t i = 0; i < seen.size(); ++i) {
    // initRuns stays 1 on all four calls, so init ran only on the first and later calls kept its
    // contents.
    EXPECT_EQ(seen[i].initRuns, 1) << "call " << i;
    EXPECT_EQ(seen[i].marker, 77);
    EXPECT_EQ(seen[i].result, resultCells[i]) << "the header holds this call's result cell";
    EXPECT_EQ(seen[i].filterRecord, &host.record());
  }
  ASSERT_NE(host.dataCell(), 0);
  EXPECT_FALSE(host.HandleLocked(reinterpret_cast<Handle>(host.dataCell())));
  EXPECT_EQ(host.LiveHandles(), 1u) << "the globals outlive the run, owned by the host";
  // ResetSession disposes the globals the run left with the host, bringing the live count to zero.
  host.ResetSession();
  EXPECT_EQ(host.LiveHandles(), 0u);
}

TEST(PluginUtilities, AllocateGlobalsReplacesAHandleTooSmallForTheRecord) {
  int initRuns = 0;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result) {
    // The parameters call plants a 4-byte handle, smaller than TestGlobals, so the prepare call
    // must replace it.
    if (selector == filterSelectorParameters) *data = reinterpret_cast<intptr_t>(HostNewHandle(record->handleProcs, 4));
    if (selector != filterSelectorPrepare) return;
    Ptr p = AllocateGlobals(result, record, record->handleProcs, sizeof(TestGlobals), data,
                            [](Ptr g) { reinterpret_cast<TestGlobals*>(g)->marker = 1; });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HostGetHandleSize(record->handleProcs, reinterpret_cast<Handle>(*data)), int32_t(sizeof(TestGlobals)));
    // Holds the marker, which is 1 only if init ran on the replacement block.
    initRuns = reinterpret_cast<TestGlobals*>(p)->marker;
  });
  zohost::Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(initRuns, 1);
  // One live handle means the 4-byte handle was disposed rather than left alongside the new one.
  EXPECT_EQ(host.LiveHandles(), 1u) << "the small handle was disposed";
}

// The host's emptyHandle knob: the chosen request gives a handle whose master
// pointer is null, which the handle calls take as an empty handle (size 0,
// locks to null, grows into a block, disposes) and never as an unknown one.
TEST(PluginUtilities, HostCanHandOutAnEmptyHandle) {
  std::vector<bool> blocks;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector != filterSelectorPrepare) return;
    HandleProcs* procs = record->handleProcs;
    Handle kept[3];
    for (Handle& h : kept) {
      h = HostNewHandle(procs, 16);
      ASSERT_NE(h, nullptr);
      // Records whether each handle has a master pointer; with emptyHandle set to 2 the expected
      // pattern is true, false, true.
      blocks.push_back(*h != nullptr);
    }
    Handle empty = kept[1];
    EXPECT_EQ(HostGetHandleSize(procs, empty), 0);
    EXPECT_EQ(HostLockHandle(procs, empty, 0), nullptr);
    HostUnlockHandle(procs, empty);
    ASSERT_EQ(HostSetHandleSize(procs, empty, 4), noErr);
    ASSERT_NE(*empty, nullptr);
    // Growing an empty handle must give zero-filled bytes.
    EXPECT_EQ(std::memcmp(*empty, "\0\0\0\0", 4), 0);
    for (Handle h : kept) HostDisposeHandle(procs, h);
  });
  zohost::Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  // A count of requests, starting at 1, so 2 picks the second HostNewHandle call.
  host.options().emptyHandle = 2;
  ASSERT_TRUE(host.Run().ok());
  EXPECT_EQ(blocks, (std::vector<bool>{true, false, true})) << "only the second request comes back empty";
  EXPECT_EQ(host.LiveHandles(), 0u);
  // gtest evaluates the streamed message only on failure, so front() is never called on an empty
  // list.
  EXPECT_TRUE(host.messages().empty()) << host.messages().front();
}

TEST(PluginUtilities, RectanglesFollowTheBigDocumentFlag) {
  FilterRecord record{};
  BigDocumentStruct big{};
  record.bigDocumentData = &big;
  record.filterRect = Rect{1, 2, 30, 40};
  big.filterRect32 = VRect{100, 200, 70000, 80000};
  // The rectangle helpers read and write through this global, not through a parameter.
  gFilterRecord = &record;

  // pluginUsing32BitCoordinates is still zero, so the 16-bit filterRect is read and widened.
  VRect f = GetFilterRect();
  EXPECT_EQ(f.top, 1);
  EXPECT_EQ(f.left, 2);
  EXPECT_EQ(f.bottom, 30);
  EXPECT_EQ(f.right, 40);
  SetInRect(VRect{3, 4, 5, 6});
  SetOutRect(VRect{-40000, 0, 40000, 7});  // clamped to the 16-bit range
  SetMaskRect(VRect{0, 0, 0, 0});
  EXPECT_EQ(record.inRect.top, 3);
  EXPECT_EQ(record.inRect.right, 6);
  EXPECT_EQ(record.outRect.top, INT16_MIN);
  EXPECT_EQ(record.outRect.bottom, INT16_MAX);
  EXPECT_EQ(record.maskRect.right, 0);

  // With the flag set, reads and writes switch to the 32-bit members of BigDocumentStruct.
  big.pluginUsing32BitCoordinates = 1;
  f = GetFilterRect();
  EXPECT_EQ(f.bottom, 70000);
  SetInRect(VRect{0, 0, 50000, 60000});
  EXPECT_EQ(big.inRect32.bottom, 50000);
  EXPECT_EQ(record.inRect.bottom, 5) << "the 16-bit member is left alone";

  gFilterRecord = nullptr;
  // With no record the getter returns an all-zero rectangle.
  f = GetFilterRect();
  EXPECT_EQ(f.bottom, 0);
  SetInRect(VRect{1, 1, 1, 1});  // no record: nothing happens
}

TEST(PluginUtilities, DescriptorHelpersTolerateMissingPieces) {
  // Each helper must treat null tables as unavailable or as nothing to do, without dereferencing
  // them.
  EXPECT_FALSE(HostDescriptorAvailable(nullptr, nullptr));
  PIDescriptorParameters params{};
  EXPECT_FALSE(HostDescriptorAvailable(&params, nullptr)) << "no procedure tables";
  EXPECT_FALSE(HostPlayDialog(nullptr));
  PIReadDescriptor reader = nullptr;
  EXPECT_EQ(HostCloseReader(&params, nullptr, &reader), noErr) << "nothing to close";
  PIWriteDescriptor writer = nullptr;
  EXPECT_EQ(HostCloseWriter(&params, nullptr, &writer), noErr);
  EXPECT_EQ(HostNewHandle(nullptr, 8), nullptr);
  HostUnlockHandle(nullptr, nullptr);
}

TEST(PluginUtilities, DebugStrWritesTheLengthPrefixedText) {
  // The first byte is the length, 5, so only "Hello" is written, followed by a newline.
  static const unsigned char text[] = "\x05Hello, not this";
  testing::internal::CaptureStderr();
  DebugStr(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Hello\n");
  ShowAbout(16000);  // shows nothing, returns at once
}

}  // namespace
