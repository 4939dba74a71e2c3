// PluginMain's dispatch: globals, suites, the parameter record and the
// selectors that do not filter.
#include <cstring>

#include "tests/plugin/plugin_test_support.h"
#include "plugin/plugin_services.h"
#include "plugin/script_params.h"

namespace plugintest {
namespace {

class EntryTest : public PluginTest {
 protected:
  EntryTest() : host(&PluginMain) { host.SetDocument(zohost::Document(8, 4, 3, 8)); }
  zohost::Host host;
};

TEST_F(EntryTest, AboutNeedsNoGlobalsAndLeavesTheResultAlone) {
  EXPECT_EQ(host.Call(filterSelectorAbout), 0);
  EXPECT_EQ(host.dataCell(), 0);
  EXPECT_EQ(host.LiveHandles(), 0u);
  EXPECT_TRUE(host.suiteRequests().empty());

  // Called straight, the result cell keeps whatever it held.
  int16_t result = 1234;
  intptr_t data = 0;
  PluginMain(filterSelectorAbout, &host.aboutRecord(), &data, &result);
  EXPECT_EQ(result, 1234);
  EXPECT_EQ(data, 0);
}

TEST_F(EntryTest, FirstCallWithPrepareMakesGlobalsSuitesAndDefaults) {
  EXPECT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_NE(host.dataCell(), 0);
  const std::vector<std::string> expected = {"Photoshop ChannelPorts Suite for Plug-ins v3",
                                             "Photoshop Buffer Suite for Plug-ins v2"};
  EXPECT_EQ(host.suiteRequests(), expected);

  Globals* g = GlobalsOf(host);
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g->channelPortsSuite, nullptr);
  EXPECT_NE(g->bufferSuite, nullptr);
  EXPECT_EQ(g->documentInfo, host.record().documentInfo);
  EXPECT_EQ(g->proxyScale, 1.0f);
  EXPECT_EQ(g->proxyPixels, nullptr);
  EXPECT_FALSE(host.HandleLocked(reinterpret_cast<Handle>(host.dataCell())));

  ScriptParams* p = ParamsOf(host);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mode, kColourSpaceRgb);
  EXPECT_EQ(p->outputMode, kOutputBandsAndFile);
  EXPECT_EQ(p->method, 1);
  EXPECT_EQ(p->numClusters, 5);

  // A later prepare keeps the record and its values.
  Handle before = host.parametersHandle();
  p->mode = kColourSpaceLab;
  p->numClusters = 9;
  EXPECT_EQ(host.Call(filterSelectorPrepare), 0);
  EXPECT_EQ(host.parametersHandle(), before);
  EXPECT_EQ(ParamsOf(host)->mode, kColourSpaceLab);
  EXPECT_EQ(ParamsOf(host)->numClusters, 9);
  EXPECT_EQ(host.suiteRequests().size(), 2u);  // suites are acquired once
}

TEST_F(EntryTest, ParametersSetsOnlyTheDialogFlag) {
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ScriptParams* p = ParamsOf(host);
  *p = ScriptParams{7, 8, 9, 0, 0, kColourSpaceLab, kOutputBands, 4, 11};
  ASSERT_EQ(host.Call(filterSelectorParameters), 0);
  p = ParamsOf(host);
  EXPECT_EQ(p->showDialog, 1);
  EXPECT_EQ(p->textTop, 7);
  EXPECT_EQ(p->textLeft, 8);
  EXPECT_EQ(p->textScale, 9);
  EXPECT_EQ(p->mode, kColourSpaceLab);
  EXPECT_EQ(p->outputMode, kOutputBands);
  EXPECT_EQ(p->method, 4);
  EXPECT_EQ(p->numClusters, 11);
}

TEST_F(EntryTest, OtherSelectorsDoNothingButUnlock) {
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  const ScriptParams before = *ParamsOf(host);
  host.ClearLogs();
  for (int16_t selector : {int16_t(6), int16_t(-1), int16_t(100)}) {
    SCOPED_TRACE(selector);
    EXPECT_EQ(host.Call(selector), 0);
    EXPECT_FALSE(host.HandleLocked(reinterpret_cast<Handle>(host.dataCell())));
    EXPECT_EQ(std::memcmp(ParamsOf(host), &before, sizeof before), 0);
  }
  EXPECT_TRUE(host.advanceLog().empty());
  EXPECT_EQ(host.document().Sample(0, 0, 0), 0.0);
}

TEST_F(EntryTest, ContinueEmptiesTheRectangles) {
  host.record().inRect = Rect{1, 2, 3, 4};
  host.record().outRect = Rect{1, 2, 3, 4};
  host.record().maskRect = Rect{1, 2, 3, 4};
  ASSERT_EQ(host.Call(filterSelectorContinue), 0);
  for (const Rect& r : {host.record().inRect, host.record().outRect, host.record().maskRect}) {
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 0);
    EXPECT_EQ(r.right, 0);
  }
}

// Every call but about needs both suites.
TEST_F(EntryTest, MissingSuiteGivesHostInsufficientOnEveryCallButAbout) {
  struct Case {
    zohost::SuiteBehaviour zohost::HostOptions::*kind;  // which suite's knob
    zohost::SuiteBehaviour behaviour;
  };
  const Case cases[] = {
      {&zohost::HostOptions::channelPorts, zohost::SuiteBehaviour::kRefuse},
      {&zohost::HostOptions::channelPorts, zohost::SuiteBehaviour::kProvideNull},
      {&zohost::HostOptions::bufferSuite, zohost::SuiteBehaviour::kRefuse},
      {&zohost::HostOptions::bufferSuite, zohost::SuiteBehaviour::kProvideNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind == &zohost::HostOptions::bufferSuite) * 10 + int(c.behaviour));
    zohost::Host h(&PluginMain);
    h.SetDocument(zohost::Document(8, 4, 3, 8));
    h.options().*c.kind = c.behaviour;
    h.options().rollbackOnError = false;
    EXPECT_EQ(h.Call(filterSelectorAbout), 0);
    for (int16_t selector : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(h.Call(selector), errPlugInHostInsufficient) << selector;
    EXPECT_TRUE(h.advanceLog().empty());
    EXPECT_FALSE(h.HandleLocked(reinterpret_cast<Handle>(h.dataCell())));
  }
}

TEST_F(EntryTest, GlobalsHandleFailureGivesOutOfMemory) {
  host.FailHandleAllocation(1);
  EXPECT_EQ(host.Call(filterSelectorPrepare), memFullErr);
  EXPECT_EQ(host.dataCell(), 0);
  // The next call makes them.
  EXPECT_EQ(host.Call(filterSelectorPrepare), 0);
  EXPECT_NE(ParamsOf(host), nullptr);
}

// The record that InitGlobals could not make is made by the selector that needs it.
TEST_F(EntryTest, ParameterRecordFailureInInitIsRetriedByTheSelector) {
  host.FailHandleAllocation(2);  // 1: globals, 2: the parameter record in InitGlobals
  EXPECT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_NE(ParamsOf(host), nullptr);
  EXPECT_EQ(ParamsOf(host)->numClusters, 5);
}

// A first call whose selector does not make the record itself reports that
// InitGlobals could not make it.
TEST_F(EntryTest, ParameterRecordFailureInInitIsReportedBySelectorsThatDoNotRetry) {
  for (int16_t selector : {int16_t(filterSelectorContinue), int16_t(filterSelectorFinish), int16_t(6)}) {
    SCOPED_TRACE(selector);
    zohost::Host h(&PluginMain);
    h.SetDocument(zohost::Document(8, 4, 3, 8));
    h.FailHandleAllocation(2);  // 1: globals, 2: the parameter record in InitGlobals
    EXPECT_EQ(h.Call(selector), memFullErr);
    EXPECT_NE(h.dataCell(), 0);
    EXPECT_FALSE(h.HandleLocked(reinterpret_cast<Handle>(h.dataCell())));
    EXPECT_EQ(h.parametersHandle(), nullptr);
    EXPECT_EQ(h.LiveHandles(), 1u);
    // The next call that needs the record makes it.
    EXPECT_EQ(h.Call(filterSelectorPrepare), 0);
    ASSERT_NE(ParamsOf(h), nullptr);
    EXPECT_EQ(ParamsOf(h)->numClusters, 5);
  }
}

// A parameters handle that comes back without a block (its master pointer
// null) is disposed and counts as not made: a selector that does not retry
// reports it, one that does makes a record of its own.
TEST_F(EntryTest, ParameterRecordWithoutABlockIsDisposed) {
  struct Case {
    int16_t selector;
    int16_t result;
    size_t liveHandles;  // the globals, and the record when made
  };
  const Case cases[] = {
      {filterSelectorContinue, memFullErr, 1},
      {filterSelectorPrepare, noErr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    zohost::Host h(&PluginMain);
    h.SetDocument(zohost::Document(8, 4, 3, 8));
    h.options().emptyHandle = 2;  // 1: globals, 2: the parameter record in InitGlobals
    EXPECT_EQ(h.Call(c.selector), c.result);
    EXPECT_EQ(h.LiveHandles(), c.liveHandles) << "the empty handle was disposed";
    EXPECT_TRUE(h.messages().empty()) << h.messages().front();
    if (c.liveHandles == 2) {
      ASSERT_NE(ParamsOf(h), nullptr);
      EXPECT_EQ(ParamsOf(h)->numClusters, 5);
    } else {
      EXPECT_EQ(h.parametersHandle(), nullptr);
    }
  }
}

TEST_F(EntryTest, ParameterRecordFailureStopsEachSelectorThatNeedsIt) {
  host.FailHandleAllocation(2);
  ASSERT_EQ(host.Call(filterSelectorContinue), memFullErr);  // globals made, no parameter record
  ASSERT_EQ(host.parametersHandle(), nullptr);
  host.options().rollbackOnError = false;
  const zohost::Document before = host.document();
  for (int16_t selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart}) {
    SCOPED_TRACE(selector);
    host.FailHandleAllocation(1);
    EXPECT_EQ(host.Call(selector), memFullErr);
    EXPECT_EQ(host.parametersHandle(), nullptr);
  }
  EXPECT_TRUE(host.advanceLog().empty());
  EXPECT_TRUE(host.document().SameSamples(before));
}

// An entry that shrinks the parameter record to 4 bytes before the plug-in
// runs, as a record left by another build would be.
bool gShrinkParameters = false;
void ShrinkingEntry(const int16_t selector, void* block, intptr_t* data, int16_t* result) {
  if (gShrinkParameters && selector != filterSelectorAbout) {
    FilterRecord* record = static_cast<FilterRecord*>(block);
    EXPECT_EQ(HostSetHandleSize(record->handleProcs, record->parameters, 4), noErr);
    gShrinkParameters = false;
  }
  PluginMain(selector, block, data, result);
}

// A record too small for ScriptParams is replaced by one with the defaults,
// never read or written past its end.
TEST_F(EntryTest, TooSmallParameterRecordIsReplacedWithDefaults) {
  zohost::Host h(&ShrinkingEntry);
  h.SetDocument(zohost::Document(8, 4, 3, 8));
  ASSERT_EQ(h.Call(filterSelectorPrepare), 0);
  ParamsOf(h)->numClusters = 9;
  gShrinkParameters = true;
  ASSERT_EQ(h.Call(filterSelectorParameters), 0);
  ASSERT_NE(ParamsOf(h), nullptr);
  EXPECT_EQ(h.Call(filterSelectorParameters), 0);
  EXPECT_EQ(ParamsOf(h)->numClusters, 5);
  EXPECT_EQ(ParamsOf(h)->showDialog, 1);
  EXPECT_TRUE(h.messages().empty());
}

TEST_F(EntryTest, FinishWithoutParameterRecordWritesNothing) {
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  host.record().parameters = nullptr;
  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
  host.EndRun();
  EXPECT_FALSE(host.recordedDescriptor().has_value());
}

TEST(DoUITest, SaysItIsNotImplemented) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DoUI(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NOT IMPLEMENTED Boolean DoUI (GPtr globals)\n");
}

// ReleaseProxyMemory hands each set buffer's address to the buffer suite's
// dispose and leaves all four null.
std::vector<Ptr> gDisposed;
void RecordDispose(Ptr* buffer) {
  gDisposed.push_back(*buffer);
  *buffer = nullptr;
}

TEST(ReleaseProxyMemoryTest, DisposesTheBuffersThatAreSet) {
  PSBufferSuite2 suite{nullptr, &RecordDispose, nullptr, nullptr};
  char a = 0, b = 0;
  Globals g{};
  g.bufferSuite = &suite;
  g.proxyPixels = &a;
  g.proxySelection = &b;
  gDisposed.clear();
  ReleaseProxyMemory(&g);
  EXPECT_EQ(gDisposed, (std::vector<Ptr>{&a, &b}));
  EXPECT_EQ(g.proxyPixels, nullptr);
  EXPECT_EQ(g.proxyMask, nullptr);
  EXPECT_EQ(g.proxySelection, nullptr);
  EXPECT_EQ(g.proxyTextMask, nullptr);
}

}  // namespace
}  // namespace plugintest
