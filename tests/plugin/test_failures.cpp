// Failures inside a run: an allocation failure in the library at any point
// gives -1 and leaks nothing; a host that fails to serve a plane stops the run
// with its error before anything is written.
#include "tests/plugin/plugin_test_support.h"
#include "platform/ipp/ipp_testing.h"

#include <cerrno>
#include <cstring>

namespace plugintest {
namespace {

const std::vector<Colour> kColours = {{250, 10, 10}, {10, 200, 40}, {20, 30, 220}};

class FailureTest : public PluginTest {
 protected:
  void TearDown() override {
    ippTestFailAllocation(0);
    PluginTest::TearDown();
  }
};

// Fails the first, second, ... block allocation of a run until a run
// succeeds: every failing run reports -1, keeps the document and leaves no
// block, handle or buffer behind.
TEST_F(FailureTest, EveryLibraryAllocationFailureGivesMinusOneAndLeaksNothing) {
  for (bool selection : {false, true})
    for (int kind : {kOutputBands, kOutputPaletteFile, kOutputBandsAndFile})
      for (int mode : {kColourSpaceRgb, kColourSpaceLab}) {
        SCOPED_TRACE(testing::Message() << "selection " << selection << " kind " << kind << " mode " << mode);
        zohost::Document doc = PatternDocument(13, 7, 3, 8, kColours);
        if (selection) {
          std::vector<uint8_t> cover(13 * 7, 255);
          cover[0] = 0;
          doc.SetSelection(cover);
        }
        zohost::Descriptor d;
        d.Set(FourCC("NUMC"), 3);
        d.Set(FourCC("OPMD"), kind);
        d.Set(FourCC("MODE"), mode);
        int failures = 0;
        for (int n = 1; n < 200; ++n) {
          zohost::Host host(&PluginMain);
          host.SetDocument(doc);
          host.SetDescriptor(d);
          host.options().rollbackOnError = false;
          ASSERT_EQ(host.Call(filterSelectorParameters), 0);
          ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
          const long live = ippTestLiveBlocks();
          ippTestFailAllocation(n);
          testing::internal::CaptureStderr();
          const int16_t result = host.Call(filterSelectorStart);
          testing::internal::GetCapturedStderr();
          ippTestFailAllocation(0);
          EXPECT_EQ(ippTestLiveBlocks(), live) << "failing allocation " << n;
          EXPECT_EQ(host.LiveBuffers(), 0u);
          if (result == 0) break;
          ++failures;
          EXPECT_EQ(result, errPlugInException) << "failing allocation " << n;
          EXPECT_TRUE(host.document().SameSamples(doc)) << "failing allocation " << n;
          EXPECT_FALSE(host.HandleLocked(reinterpret_cast<Handle>(host.dataCell())));
        }
        EXPECT_GE(failures, 2);  // at least the image and the clustering's own blocks
      }
}

// A failure inside the plug-in reaches the user with its real cause: the
// result is -1 and the plug-in's message names what happened, and the host's
// meaning of -1 does not call it an internal error.
TEST_F(FailureTest, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    bool failAllocation;
    const char* paletteFolder;  // null: the test's own folder
    const char* cause;
  };
  const Case cases[] = {
      {"allocation failure", true, nullptr, "out of memory"},
      {"palette file that cannot be written", false, "/nonexistent/zo_palette_folder", "cannot write the palette file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zohost::Host host(&PluginMain);
    host.SetDocument(PatternDocument(13, 7, 3, 8, kColours));
    zohost::Descriptor d;
    d.Set(FourCC("OPMD"), kOutputBandsAndFile);
    host.SetDescriptor(d);
    ASSERT_EQ(host.Call(filterSelectorParameters), 0);
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    if (c.paletteFolder != nullptr) ClusterImageColorsSetPaletteFolderForTesting(c.paletteFolder);
    if (c.failAllocation) ippTestFailAllocation(1);
    testing::internal::CaptureStderr();
    const int16_t result = host.Call(filterSelectorStart);
    const std::string message = testing::internal::GetCapturedStderr();
    ippTestFailAllocation(0);
    ClusterImageColorsSetPaletteFolderForTesting(folder_.c_str());
    EXPECT_EQ(result, errPlugInException);
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    if (c.paletteFolder != nullptr) {
      EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
    }
  }
  EXPECT_EQ(std::string(zohost::ResultCodeMeaning(errPlugInException)).find("internal"), std::string::npos);
}

// advanceState stand-ins: a host that refuses to serve, and one that reports
// success but serves no buffer.
OSErr RefuseToServe() { return userCanceledErr; }
OSErr ServeNothing() { return noErr; }

TEST_F(FailureTest, HostThatCannotServeStopsTheRun) {
  struct Case {
    const char* name;
    AdvanceStateProc advance;
    int16_t expected;
  };
  const Case cases[] = {
      {"advanceState error", &RefuseToServe, userCanceledErr},
      {"no buffer served", &ServeNothing, errPlugInHostInsufficient},
      {"no advanceState", nullptr, errPlugInHostInsufficient},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zohost::Host host(&PluginMain);
    const zohost::Document doc = PatternDocument(8, 4, 3, 8, kColours);
    host.SetDocument(doc);
    ASSERT_EQ(host.BeginRun(), "");
    host.record().advanceState = c.advance;
    ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.Call(filterSelectorStart), c.expected);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("input plane"), std::string::npos);
    EXPECT_TRUE(host.document().SameSamples(doc));
    EXPECT_FALSE(PaletteFileExists());
  }
}

}  // namespace
}  // namespace plugintest
