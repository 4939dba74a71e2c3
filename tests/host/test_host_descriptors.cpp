// Scripting descriptors: a recording and its replay through a stand-in
// plug-in, the reader's close result, the utility layer's close helpers and
// the text file format.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/descriptor.h"
#include "host/filter_host.h"
#include "tests/support/fake_plugin.h"

namespace {

using zohost::Descriptor;
using zohost::DescriptorEntry;
using zohost::Host;

// Key codes built by FourCC. kOther is a key the reader never asks for.
constexpr DescriptorKeyID kMode = FourCC("MODE");
constexpr DescriptorKeyID kNumc = FourCC("NUMC");
constexpr DescriptorKeyID kOther = FourCC("ABCD");

// What the stand-in read at start: keys with their values, the close result.
struct Reading {
  // True only when the open call returned a token, which needs a descriptor to be present.
  bool opened = false;
  std::vector<DescriptorEntry> entries;
  OSErr closeResult = 0;
  bool descriptorGone = false;
};

// Reads every key at start (asking for MODE and NUMC); writes `toWrite` at finish.
fake::Behaviour ReaderWriter(Reading* reading, Descriptor toWrite) {
  // toWrite is captured by copy, so the behaviour outlives the caller's descriptor.
  return [reading, toWrite](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    PIDescriptorParameters* params = record->descriptorParameters;
    if (selector == filterSelectorStart && HostDescriptorAvailable(params, nullptr)) {
      // The zero-terminated list of keys the reader asks for. Closing the reader reports any of
      // them that were never seen.
      DescriptorKeyID keys[] = {kMode, kNumc, 0};
      PIReadDescriptor token = params->readDescriptorProcs->openReadDescriptorProc(params->descriptor, keys);
      reading->opened = token != nullptr;
      if (token == nullptr) return;
      DescriptorKeyID key;
      DescType type;
      int32_t flags;
      // getKeyProc returns each stored key in turn, wanted or not, until it returns false. Every
      // value is read as an integer.
      while (params->readDescriptorProcs->getKeyProc(token, &key, &type, &flags)) {
        int32_t value = 0;
        EXPECT_EQ(params->readDescriptorProcs->getIntegerProc(token, &value), noErr);
        reading->entries.push_back({key, type, value});
      }
      // HostCloseReader returns the close result, clears the token and disposes of the descriptor.
      reading->closeResult = HostCloseReader(params, record->handleProcs, &token);
      EXPECT_EQ(token, nullptr);
      reading->descriptorGone = params->descriptor == nullptr;
    }
    if (selector == filterSelectorFinish && HostDescriptorAvailable(params, nullptr)) {
      PIWriteDescriptor token = params->writeDescriptorProcs->openWriteDescriptorProc();
      ASSERT_NE(token, nullptr);
      for (const auto& e : toWrite.entries)
        EXPECT_EQ(params->writeDescriptorProcs->putIntegerProc(token, e.key, e.value), noErr);
      // recordInfo is set to "required" first so the check below proves HostCloseWriter changed it
      // to "optional".
      params->recordInfo = plugInDialogRequired;
      EXPECT_EQ(HostCloseWriter(params, record->handleProcs, &token), noErr);
      EXPECT_EQ(params->recordInfo, plugInDialogOptional);
    }
  };
}

TEST(HostDescriptors, RecordingReplaysInStoredOrder) {
  // Inserted as NUMC, MODE, OPMD, which is neither sorted nor the order of the asked-for keys.
  Descriptor written;
  written.Set(FourCC("NUMC"), 7);
  written.Set(FourCC("MODE"), 2);
  written.Set(FourCC("OPMD"), -3);

  Reading first;
  Host host(&fake::Entry);
  host.SetDocument(zohost::Document(4, 4, 3, 8));
  {
    fake::Plugin plugin(ReaderWriter(&first, written));
    ASSERT_TRUE(host.Run().ok());
  }
  // On the first run there is no descriptor to read, yet the finish selector's write is recorded.
  EXPECT_FALSE(first.opened) << "no descriptor on a first, unrecorded run";
  ASSERT_TRUE(host.recordedDescriptor().has_value());
  EXPECT_EQ(*host.recordedDescriptor(), written);

  // Feeding the recording back makes the second run a replay.
  host.SetDescriptor(*host.recordedDescriptor());
  Reading replay;
  {
    fake::Plugin plugin(ReaderWriter(&replay, written));
    ASSERT_TRUE(host.Run().ok());
  }
  ASSERT_TRUE(replay.opened);
  // Entries come back NUMC, MODE, OPMD, exactly as stored.
  EXPECT_EQ(replay.entries, written.entries) << "keys come back in stored order with their values";
  EXPECT_EQ(replay.closeResult, noErr);
  EXPECT_TRUE(replay.descriptorGone) << "HostCloseReader disposes the descriptor it read";
  EXPECT_EQ(host.LiveHandles(), 0u) << "no descriptor handle outlives the run";
}

TEST(HostDescriptors, ReaderCloseReportsMissingKeysOrTheConfiguredError) {
  struct Case {
    std::vector<DescriptorKeyID> stored;
    std::optional<OSErr> knob;
    OSErr expected;
  };
  // With no knob, a missing wanted key gives errMissingParameter. A set knob replaces the result:
  // -1234 even though both keys are present, and noErr even though MODE is absent.
  const Case cases[] = {
      {{kMode, kNumc}, std::nullopt, noErr},
      {{kNumc, kOther}, std::nullopt, errMissingParameter},  // MODE absent
      {{kMode, kNumc}, OSErr(-1234), -1234},
      {{kNumc}, OSErr(noErr), noErr},
  };
  for (const Case& c : cases) {
    Descriptor d;
    for (DescriptorKeyID k : c.stored) d.Set(k, 1);
    Reading reading;
    fake::Plugin plugin(ReaderWriter(&reading, Descriptor{}));
    Host host(&fake::Entry);
    host.SetDocument(zohost::Document(2, 2, 3, 8));
    host.SetDescriptor(d);
    host.options().readerCloseError = c.knob;
    ASSERT_TRUE(host.Run().ok());
    EXPECT_TRUE(reading.opened);
    // Entries counts every stored key, including kOther, which was not asked for.
    EXPECT_EQ(reading.entries.size(), c.stored.size()) << "every stored key is walked, wanted or not";
    EXPECT_EQ(reading.closeResult, c.expected);
  }
}

TEST(HostDescriptors, NoScriptingMeansNoDescriptorParameters) {
  bool available = true;
  fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
    if (selector == filterSelectorStart) available = HostDescriptorAvailable(record->descriptorParameters, nullptr);
  });
  Host host(&fake::Entry);
  host.SetDocument(zohost::Document(2, 2, 3, 8));
  host.options().scriptingAvailable = false;
  ASSERT_TRUE(host.Run().ok());
  EXPECT_FALSE(available);
  EXPECT_FALSE(host.recordedDescriptor().has_value());
}

TEST(HostDescriptors, PlayInfoReachesHostPlayDialog) {
  // Of these three values, only plugInDialogDisplay makes HostPlayDialog return true.
  for (int16_t info : {plugInDialogDontDisplay, plugInDialogDisplay, plugInDialogSilent}) {
    bool play = false;
    fake::Plugin plugin([&](int16_t selector, FilterRecord* record, intptr_t*, int16_t*) {
      if (selector == filterSelectorStart) play = HostPlayDialog(record->descriptorParameters);
    });
    Host host(&fake::Entry);
    host.SetDocument(zohost::Document(2, 2, 3, 8));
    host.options().playInfo = info;
    ASSERT_TRUE(host.Run().ok());
    EXPECT_EQ(play, info == plugInDialogDisplay) << "playInfo " << info;
  }
}

// INT32_MIN and INT32_MAX test both ends of the long range, and flag tests the bool type.
TEST(DescriptorText, RoundTripsThroughTextAndFile) {
  Descriptor d;
  d.Set(FourCC("MODE"), 2);
  d.Set(FourCC("NUMC"), INT32_MIN);
  d.Set(FourCC("OPMD"), INT32_MAX);
  d.Set(FourCC("flag"), 1, typeBoolean);
  const std::string text = zohost::FormatDescriptorText(d);
  // The text format is a header line followed by one "key type value" line per entry, in stored
  // order, each ending in a newline.
  EXPECT_EQ(text,
            "zo-host descriptor 1\nMODE long 2\nNUMC long -2147483648\nOPMD long 2147483647\nflag bool 1\n");
  EXPECT_EQ(zohost::ParseDescriptorText(text), d);

  const std::string path = testing::TempDir() + "zo_host_descriptor_roundtrip.txt";
  zohost::SaveDescriptorFile(path, d);
  EXPECT_EQ(zohost::LoadDescriptorFile(path), d);
  std::remove(path.c_str());
  // Once the file is removed, loading it throws std::runtime_error.
  EXPECT_THROW(zohost::LoadDescriptorFile(path), std::runtime_error);
}

TEST(DescriptorText, RejectsAnythingElseNamingTheLine) {
  struct Case {
    const char* text;
    const char* where;  // expected at the start of the message
  };
  const Case cases[] = {
      {"", "line 1"},
      {"zo-host descriptor 2\n", "line 1"},
      {"zo-host descriptor 1\nMODE long 1", "line 2"},        // no final newline
      {"zo-host descriptor 1\n\n", "line 2"},                  // blank line
      {"zo-host descriptor 1\nMODE long  1\n", "line 2"},      // double space
      {"zo-host descriptor 1\nMOD long 1\n", "line 2"},        // short key
      {"zo-host descriptor 1\nMO E long 1\n", "line 2"},       // space in key
      {"zo-host descriptor 1\nMODE doub 1\n", "line 2"},       // unknown type
      {"zo-host descriptor 1\nMODE long 2147483648\n", "line 2"},
      {"zo-host descriptor 1\nMODE long +1\n", "line 2"},
      {"zo-host descriptor 1\nMODE long 01\n", "line 2"},
      {"zo-host descriptor 1\nMODE long 1x\n", "line 2"},
      {"zo-host descriptor 1\nMODE long 1\r\n", "line 2"},     // CR
      {"zo-host descriptor 1\nflag bool 2\n", "line 2"},
      {"zo-host descriptor 1\nMODE long 1\nNUMC long 5\nMODE long 2\n", "line 4"},  // duplicate
  };
  for (const Case& c : cases) {
    try {
      zohost::ParseDescriptorText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const zohost::DescriptorFormatError& e) {
      // rfind with position 0 checks that the message starts with the expected "line N".
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << c.text << " -> " << e.what();
    }
  }
}

}  // namespace
