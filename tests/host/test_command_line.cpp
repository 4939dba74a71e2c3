// zo-host's option parsing: what it accepts and the one-line reasons it gives.
#include <gtest/gtest.h>

#include "host/command_line.h"

namespace {

using zohost::CommandLine;
using zohost::ParseCommandLine;

// Options are read in both forms, a value in the next argument and --name=value, and a value after
// a numeric option is taken even when it begins with a dash, as -7 for --method shows. The four
// numeric options land in params keyed by their spelling with dashes; the rest go to named fields.
TEST(CommandLine, ReadsEveryOption) {
  const CommandLine c = ParseCommandLine({"in.tif", "-o", "out.tif", "--mask=m.png", "--mode", "2", "--output=1",
                                          "--method", "-7", "--clusters", "12", "--replay", "r.txt", "--record",
                                          "w.txt", "--plugin", "p.so", "--padding", "3", "--about"});
  EXPECT_EQ(c.image, "in.tif");
  EXPECT_EQ(c.outFile, "out.tif");
  EXPECT_EQ(c.mask, "m.png");
  EXPECT_EQ(c.replay, "r.txt");
  EXPECT_EQ(c.record, "w.txt");
  EXPECT_EQ(c.plugin, "p.so");
  EXPECT_EQ(c.padding, 3);
  EXPECT_TRUE(c.about);
  EXPECT_FALSE(c.help);
  EXPECT_EQ(c.params, (std::map<std::string, int32_t>{{"--mode", 2}, {"--output", 1}, {"--method", -7}, {"--clusters", 12}}));
  // 256 and 1 are the two ends of the accepted range; 0 and 257 are refused in the next test.
  EXPECT_EQ(ParseCommandLine({"--clusters", "256"}).params.at("--clusters"), 256) << "the largest count";
  EXPECT_EQ(ParseCommandLine({"--clusters", "1"}).params.at("--clusters"), 1);
  // An empty list leaves every optional field unset and params empty.
  const CommandLine none = ParseCommandLine({});
  EXPECT_FALSE(none.image.has_value()) << "no image: the sample";
  EXPECT_TRUE(none.params.empty()) << "no parameters: no descriptor";
}

TEST(CommandLine, RefusesWithAOneLineReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--clusters", "abc"}, "--clusters takes a 32-bit integer"},
      {{"--clusters", "2147483648"}, "--clusters takes a 32-bit integer"},
      {{"--clusters", "4x"}, "--clusters takes a 32-bit integer"},
      {{"--clusters"}, "--clusters needs a value"},
      {{"--clusters", "0"}, "--clusters takes 1 to 256 clusters, not 0"},
      {{"--clusters", "257"}, "--clusters takes 1 to 256 clusters, not 257"},
      {{"--clusters=1000000"}, "--clusters takes 1 to 256 clusters, not 1000000"},
      {{"--mode", std::string(5000, '7')}, "--mode takes a 32-bit integer, not \"7777"},
      {{"--mode", "1", "--mode=2"}, "--mode is given twice"},
      {{"--padding", "-1"}, "--padding takes a whole number"},
      {{"--frob"}, "unknown option --frob"},
      {{"-x"}, "unknown option -x"},
      {{"a.png", "b.png"}, "more than one image"},
      {{"--about=yes"}, "--about takes no value"},
      {{""}, "an empty argument"},
  };
  // Each refusal must be a UsageError whose message starts with the expected reason (rfind at
  // position 0 tests a prefix), has no line break and stays under 120 characters, even for the
  // 5000-digit value.
  for (const Case& c : cases) {
    try {
      ParseCommandLine(c.args);
      // Reached only when parsing returned instead of throwing.
      ADD_FAILURE() << "accepted " << c.args[0];
    } catch (const zohost::UsageError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(c.reason, 0), 0u) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
      EXPECT_LT(what.size(), 120u) << "a long argument is quoted by an excerpt";
    }
  }
}

}  // namespace
