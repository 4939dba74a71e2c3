// The zo-host command as a user runs it: outputs that cannot be kept stop the
// run before the plug-in is called, no output replaces an input, and a write
// that fails part-way leaves the old file and nothing else. The command is
// the zo-host built beside this test program (skipped when there is none).
// The runs ask for bands only, so the shared palette file is never written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/image_io.h"
#include "tests/support/files.h"
#include "tests/support/image_files.h"

namespace {

using zo_test::ReadBytes;
using zo_test::TempFolder;
using zo_test::WriteBytes;

std::string ZoHostPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string path(self, size_t(n));
  path = path.substr(0, path.rfind('/')) + "/../host/zo-host";
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs zo-host with `args`; with fileBlocks > 0 its files may not grow past
// that many kilobytes (a write beyond fails as on a full disk).
Outcome RunZoHost(const std::vector<std::string>& args, int fileBlocks = 0) {
  std::string command = "trap '' XFSZ; ";
  if (fileBlocks > 0) command += "ulimit -f " + std::to_string(fileBlocks) + "; ";
  command += "exec " + Quoted(ZoHostPath()) + " --output 1";
  for (const std::string& a : args) command += " " + Quoted(a);
  Outcome out;
  FILE* p = popen(("bash -c " + Quoted(command) + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.output.append(buf, n);
  const int status = pclose(p);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// An RGB noise image of w x h that does not compress.
zohost::ImageFile NoiseImage(int32_t w, int32_t h) { return zo_test::NoiseImageFile(w, h, 3, 8, 99); }

class ZoHostCommand : public testing::Test {
 protected:
  void SetUp() override {
    if (ZoHostPath().empty()) GTEST_SKIP() << "no zo-host beside the test program";
    ASSERT_TRUE(folder_.ok());
    input_ = folder_.File("in.png");
    zohost::WriteImage(input_, NoiseImage(160, 120));
    inputBytes_ = ReadBytes(input_);
  }
  TempFolder folder_;
  std::string input_, inputBytes_;
};

TEST_F(ZoHostCommand, AnOutputThatCannotBeKeptStopsTheRunBeforeThePlugIn) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::string in = input_;
  const Case cases[] = {
      {{in, "-o", folder_.File("none/out.png")}, "the folder " + folder_.File("none") + " does not exist"},
      {{in, "-o", folder_.File("out.jpg")}, "must end in .png, .tif or .tiff"},
      {{in, "-o", in}, "the output image (-o) would replace the input image"},
      {{in, "--record", in}, "the recording (--record) would replace the input image"},
      {{in, "--mask", in, "-o", folder_.path() + "/./in.png"}, "would replace the input image"},
      {{in, "--record", folder_.path()}, "is a folder"},
      {{in, "-o", folder_.File("x.tif"), "--record", folder_.File("x.tif")}, "the recording (--record) would replace the output image (-o)"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunZoHost(c.args);
    SCOPED_TRACE(o.output);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.output.find(c.reason), std::string::npos);
    EXPECT_EQ(o.output.find("result:"), std::string::npos) << "the plug-in was not called";
    EXPECT_EQ(ReadBytes(in), inputBytes_);
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"in.png"});
  }
}

TEST_F(ZoHostCommand, AWriteThatFailsPartWayKeepsTheOldFile) {
  // A selection of one pixel keeps the rest of the noise, so the filtered
  // image takes well over the 8 KB the limit lets a file grow to.
  const std::string mask = folder_.File("mask.png");
  zohost::ImageFile m;
  m.width = 160;
  m.height = 120;
  m.channels = 1;
  m.bits = 8;
  m.samples.assign(m.SampleCount(), 0);
  m.samples[0] = 255;
  zohost::WriteImage(mask, m);
  const std::string out = folder_.File("out.png");
  const std::string record = folder_.File("rec.txt");
  WriteBytes(out, "the old output");
  WriteBytes(record, "the old recording");
  const std::vector<std::string> files = {"in.png", "mask.png", "out.png", "rec.txt"};

  const Outcome o = RunZoHost({input_, "--mask", mask, "-o", out, "--record", record}, 8);
  SCOPED_TRACE(o.output);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.output.find(std::strerror(EFBIG)), std::string::npos);
  EXPECT_EQ(ReadBytes(out), "the old output");
  EXPECT_EQ(ReadBytes(record), "the old recording") << "both outputs are written before either replaces its target";
  EXPECT_EQ(folder_.Entries(), files);

  const Outcome ok = RunZoHost({input_, "--mask", mask, "-o", out, "--record", record});
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_EQ(zohost::ReadImage(out).width, 160);
  EXPECT_EQ(ReadBytes(record).rfind("zo-host descriptor 1\n", 0), 0u);
  EXPECT_EQ(folder_.Entries(), files);
}

}  // namespace
