// The scripting parameters: reading a replayed descriptor at start, the
// reader's close errors, hosts without descriptor procedures, recording at
// finish and replaying the recording.
#include "tests/plugin/plugin_test_support.h"

namespace plugintest {
namespace {

const std::vector<Colour> kColours = {{250, 10, 10}, {10, 200, 40}, {20, 30, 220}, {240, 240, 20}, {90, 90, 90}};

// Drives PluginMain through a host on a 12 by 6 pattern document in the five colours; with
// rollback off, a failed start leaves the plug-in's writes in place so tests can inspect them.
class ScriptParamsTest : public PluginTest {
 protected:
  ScriptParamsTest() : host(&PluginMain) {
    host.SetDocument(PatternDocument(12, 6, 3, 8, kColours));
    host.options().rollbackOnError = false;  // what the plug-in wrote stays visible
  }
  // Runs parameters, prepare and start and returns start's result.
  int16_t Start() {
    // Ending the host's run first lets one test call Start more than once, as
    // ShowDialogFollowsThePlayInfo does.
    host.EndRun();
    EXPECT_EQ(host.Call(filterSelectorParameters), 0);
    EXPECT_EQ(host.Call(filterSelectorPrepare), 0);
    return host.Call(filterSelectorStart);
  }
  zohost::Host host;
};

struct ReadCase {
  const char* name;
  zohost::Descriptor descriptor;
  ScriptParams expected;  // only the four integers are compared
};

TEST_F(ScriptParamsTest, DescriptorKeysReplaceTheirParametersOnly) {
  // Builds a descriptor from four-character keys, packing the first character into the top byte,
  // so "NUMC" has 'N' in bits 24 to 31 and 'C' in bits 0 to 7.
  auto d = [](std::initializer_list<std::pair<const char*, int32_t>> entries) {
    zohost::Descriptor out;
    for (auto& e : entries) {
      const char* k = e.first;
      out.Set((uint32_t(uint8_t(k[0])) << 24) | (uint32_t(uint8_t(k[1])) << 16) | (uint32_t(uint8_t(k[2])) << 8) |
                  uint32_t(uint8_t(k[3])),
              e.second);
    }
    return out;
  };
  // Keys absent from a descriptor keep their defaults (RGB, bands and file, method 1, five
  // clusters, as the empty case shows), and the unknown key ABCD is ignored.
  const ReadCase cases[] = {
      {"NUMC alone", d({{"NUMC", 4}}), {0, 0, 0, 0, 0, kColourSpaceRgb, kOutputBandsAndFile, 1, 4}},
      {"MODE beside an unknown key", d({{"ABCD", 77}, {"MODE", kColourSpaceLab}}),
       {0, 0, 0, 0, 0, kColourSpaceLab, kOutputBandsAndFile, 1, 5}},
      {"all four in another order", d({{"NUMC", 2}, {"MTHD", 6}, {"OPMD", kOutputBands}, {"MODE", kColourSpaceAsIs}}),
       {0, 0, 0, 0, 0, kColourSpaceAsIs, kOutputBands, 6, 2}},
      {"empty", d({}), {0, 0, 0, 0, 0, kColourSpaceRgb, kOutputBandsAndFile, 1, 5}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the session keeps parameters read in one case from carrying into the next.
    host.ResetSession();
    host.SetDescriptor(c.descriptor);
    EXPECT_EQ(Start(), 0);  // missing keys (-1715) are not an error
    const ScriptParams* p = ParamsOf(host);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mode, c.expected.mode);
    EXPECT_EQ(p->outputMode, c.expected.outputMode);
    EXPECT_EQ(p->method, c.expected.method);
    EXPECT_EQ(p->numClusters, c.expected.numClusters);
  }
}

// Display sets showDialog to 1 and don't-display sets it to 0, across two runs of the same
// session.
TEST_F(ScriptParamsTest, ShowDialogFollowsThePlayInfo) {
  host.options().playInfo = plugInDialogDisplay;
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(ParamsOf(host)->showDialog, 1);
  host.options().playInfo = plugInDialogDontDisplay;
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(ParamsOf(host)->showDialog, 0);
}

// Start returns the reader's close error, -1701, but keeps the NUMC value it had already read; no
// plane is requested, samples are unchanged and no palette file is written.
TEST_F(ScriptParamsTest, ReaderCloseErrorStopsTheRunBeforeAnyPlane) {
  zohost::Descriptor d;
  d.Set(FourCC("NUMC"), 3);
  host.SetDescriptor(d);
  host.options().readerCloseError = OSErr(-1701);
  const zohost::Document before = host.document();
  EXPECT_EQ(Start(), -1701);
  EXPECT_EQ(ParamsOf(host)->numClusters, 3);  // what was read stays
  EXPECT_TRUE(host.advanceLog().empty());
  EXPECT_TRUE(host.document().SameSamples(before));
  EXPECT_FALSE(PaletteFileExists());
}

// The missing-parameter close error is treated as success, so the default bands-and-file output
// still writes the palette.
TEST_F(ScriptParamsTest, MissingParameterCloseErrorIsIgnored) {
  host.SetDescriptor(zohost::Descriptor{});
  host.options().readerCloseError = OSErr(errMissingParameter);
  EXPECT_EQ(Start(), 0);
  EXPECT_TRUE(PaletteFileExists());
}

// Without descriptor procedures, values written into the stored parameters between the parameters
// and prepare calls survive start: two clusters with palette-file output give a two-entry palette,
// and finish records nothing.
TEST_F(ScriptParamsTest, WithoutDescriptorProceduresTheStoredParametersStay) {
  host.options().scriptingAvailable = false;
  ASSERT_EQ(host.Call(filterSelectorParameters), 0);
  ScriptParams* p = ParamsOf(host);
  p->numClusters = 2;
  p->outputMode = kOutputPaletteFile;
  p->mode = kColourSpaceAsIs;
  p->showDialog = 1;
  ASSERT_EQ(host.Call(filterSelectorPrepare), 0);
  ASSERT_EQ(host.Call(filterSelectorStart), 0);
  p = ParamsOf(host);
  EXPECT_EQ(p->numClusters, 2);
  EXPECT_EQ(p->outputMode, kOutputPaletteFile);
  EXPECT_EQ(p->mode, kColourSpaceAsIs);
  EXPECT_EQ(p->showDialog, 1);
  EXPECT_EQ(ReadPalette().size(), 2u);

  EXPECT_EQ(host.Call(filterSelectorFinish), 0);
  host.EndRun();
  EXPECT_FALSE(host.recordedDescriptor().has_value());
}

// The keys are set as NUMC, MODE, MTHD, OPMD, yet the recording lists them as MODE, OPMD, MTHD,
// NUMC, so the comparison checks the order finish writes in.
TEST_F(ScriptParamsTest, FinishRecordsTheFourKeysAndTheRecordingReplays) {
  zohost::Descriptor d;
  d.Set(FourCC("NUMC"), 4);
  d.Set(FourCC("MODE"), kColourSpaceLab);
  d.Set(FourCC("MTHD"), 7);
  d.Set(FourCC("OPMD"), kOutputBands);
  host.SetDescriptor(d);
  const zohost::Document original = host.document();
  const zohost::RunStatus status = host.Run();
  ASSERT_TRUE(status.ok()) << status.result << " " << status.hostError;
  ASSERT_TRUE(host.recordedDescriptor().has_value());
  const std::vector<zohost::DescriptorEntry> expected = {
      {FourCC("MODE"), typeInteger, kColourSpaceLab},
      {FourCC("OPMD"), typeInteger, kOutputBands},
      {FourCC("MTHD"), typeInteger, 7},
      {FourCC("NUMC"), typeInteger, 4},
  };
  EXPECT_EQ(host.recordedDescriptor()->entries, expected);
  const zohost::Document filtered = host.document();
  EXPECT_FALSE(filtered.SameSamples(original));

  // A new session replaying the recording gives the same document.
  zohost::Host replay(&PluginMain);
  replay.SetDocument(original);
  replay.SetDescriptor(*host.recordedDescriptor());
  ASSERT_TRUE(replay.Run().ok());
  EXPECT_TRUE(replay.document().SameSamples(filtered));
  EXPECT_EQ(replay.recordedDescriptor()->entries, expected);
}

}  // namespace
}  // namespace plugintest
