// The zo-host command as a user runs it: outputs that cannot be kept stop the
// run before the plug-in is called, no output replaces an input, and a write
// that fails part-way leaves the old file and nothing else; signals from a
// closed pipe or a file-size limit become clean failures; the palette shown is
// the run's own; names from outside cannot forge lines. The command is the
// zo-host built beside this test program (skipped when there is none). Runs
// that write the palette file see a /var/tmp of their own (a folder of the
// test mounted there in a private mount namespace; skipped where that is not
// allowed), so the shared one is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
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

// How a launched zo-host ended.
struct Ended {
  bool started = false;  // false: the private /var/tmp could not be set up
  int status = -1;       // the exit status, or 128 + the signal that ended it
  std::string output;    // standard error, and standard output when it is read
};

constexpr int kNoPrivateVarTmp = 125;
constexpr const char* kPaletteName = "TarvoClusterImageColors.txt";
// What the other process in ReplacePaletteMeanwhile writes: 7 lines.
constexpr const char* kOtherPalette = "9.000000,9.000000,9.000000,\n9.000000,9.000000,9.000000,\n"
                                      "9.000000,9.000000,9.000000,\n9.000000,9.000000,9.000000,\n"
                                      "9.000000,9.000000,9.000000,\n9.000000,9.000000,9.000000,\n"
                                      "9.000000,9.000000,9.000000,\n";

struct Launch {
  std::vector<std::string> args;
  long fileLimitBytes = -1;       // RLIMIT_FSIZE when not negative (SIGXFSZ left at its default)
  bool stdoutUnread = false;      // standard output a pipe whose reading end is closed
  bool stderrUnread = false;      // standard error too
  const TempFolder* varTmp = nullptr;  // zo-host sees this folder as /var/tmp
  bool replacePaletteMeanwhile = false;  // another process keeps replacing the palette file there
};

// Runs zo-host as a shell would start it (SIGPIPE and SIGXFSZ at their
// defaults), directly, not through a shell.
Ended LaunchZoHost(const Launch& l) {
  int capture[2], unread[2];
  if (pipe(capture) != 0 || pipe(unread) != 0) return Ended{};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (l.varTmp != nullptr) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(l.varTmp->path().c_str(), "/var/tmp", nullptr, MS_BIND, nullptr) != 0)
        _exit(kNoPrivateVarTmp);
    }
    const pid_t host = fork();
    if (host == 0) {
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit none = {0, 0};
      setrlimit(RLIMIT_CORE, &none);
      if (l.fileLimitBytes >= 0) {
        struct rlimit limit = {rlim_t(l.fileLimitBytes), rlim_t(l.fileLimitBytes)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      dup2(l.stdoutUnread ? unread[1] : capture[1], 1);
      dup2(l.stderrUnread ? unread[1] : capture[1], 2);
      for (int fd : {capture[0], capture[1], unread[0], unread[1]}) close(fd);
      std::vector<std::string> args = {ZoHostPath()};
      args.insert(args.end(), l.args.begin(), l.args.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(126);
    }
    for (int fd : {capture[0], capture[1], unread[0], unread[1]}) close(fd);
    int status = 0;
    if (l.replacePaletteMeanwhile) {
      const std::string palette = std::string("/var/tmp/") + kPaletteName, other = "/var/tmp/other-run";
      while (waitpid(host, &status, WNOHANG) == 0) {
        WriteBytes(other, kOtherPalette);
        rename(other.c_str(), palette.c_str());
        usleep(200);
      }
    } else {
      waitpid(host, &status, 0);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  for (int fd : {capture[1], unread[0], unread[1]}) close(fd);
  Ended e;
  char buf[4096];
  ssize_t n;
  while ((n = read(capture[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) e.output.append(buf, size_t(n));
  close(capture[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return e;
  e.status = WEXITSTATUS(status);
  e.started = e.status != kNoPrivateVarTmp;
  return e;
}

// The palette lines a run printed ("  " + line each), or none.
std::vector<std::string> PrintedPalette(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  bool inPalette = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("palette file:", 0) == 0) {
      inPalette = true;
    } else if (inPalette && line.rfind("  ", 0) == 0) {
      lines.push_back(line.substr(2));
    } else {
      inPalette = false;
    }
  }
  return lines;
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

// An input the host cannot read as it is (a transparency chunk libpng would
// drop, a BigTIFF) is one line naming it and what is wrong, exit 1, before
// the plug-in runs; the old output stays and nothing new is left.
TEST_F(ZoHostCommand, AnInputItCannotReadIsOneLineAndWritesNothing) {
  struct Case {
    const char* name;
    std::string bytes, reason;
  };
  // The input's RGB image with a tRNS chunk after its header (byte 33) whose CRC is wrong.
  const std::string damagedKey = std::string("\0\0\0\x06tRNS\0\0\0\0\0\x07\x12\x34\x56\x78", 18);
  const Case cases[] = {
      {"key.png", inputBytes_.substr(0, 33) + damagedKey + inputBytes_.substr(33),
       "the tRNS (transparency) chunk at byte 33 has a CRC that does not match its data"},
      {"big.tif", std::string("II\x2b\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16), "a BigTIFF file, which zo-host does not read"},
      {"big-endian.tif", std::string("MM\0\x2b\0\x08\0\0\0\0\0\0\0\0\0\x10", 16), "a BigTIFF file, which zo-host does not read"},
  };
  const std::string out = folder_.File("out.tif");
  WriteBytes(out, "the old output");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = folder_.File(c.name);
    WriteBytes(in, c.bytes);
    const Outcome o = RunZoHost({in, "-o", out});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, "zo-host: " + in + ": " + c.reason + "\n");
    EXPECT_EQ(ReadBytes(out), "the old output");
    std::vector<std::string> files = {c.name, "in.png", "out.tif"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(folder_.Entries(), files);
    std::remove(in.c_str());
  }
}

// Why a run that needs a private /var/tmp is skipped.
constexpr const char* kNoPrivateVarTmpHere = "no private /var/tmp here (a mount namespace needs privileges)";

TEST_F(ZoHostCommand, AClosedStandardOutputLosesOnlyTheText) {
  TempFolder varTmp;
  ASSERT_TRUE(varTmp.ok());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool palette;  // the run writes the palette file
    std::vector<std::string> files;  // in the folder afterwards
    bool stderrUnread = false;
  };
  const std::string out = folder_.File("p.png");
  const std::vector<std::string> written = {"in.png", "p.png"}, refused = {"in.png"};
  const Case cases[] = {
      // 256 palette lines fill the pipe before the image is written.
      {"palette and bands", {"--clusters", "256", "--output", "3", "-o", out, input_}, 0, true, written},
      {"bands", {"--output", "1", "-o", out, input_}, 0, false, written},
      {"a refused run", {"--output", "1", "-o", folder_.File("none/p.png"), input_}, 1, false, refused, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : folder_.Entries())
      if (name != "in.png") unlink(folder_.File(name).c_str());
    Launch l;
    l.args = c.args;
    l.stdoutUnread = true;
    l.stderrUnread = c.stderrUnread;
    if (c.palette) l.varTmp = &varTmp;
    const Ended e = LaunchZoHost(l);
    if (!e.started) continue;  // no private /var/tmp here
    EXPECT_EQ(e.status, c.status) << "not ended by SIGPIPE (128 + " << SIGPIPE << ")";
    EXPECT_EQ(folder_.Entries(), c.files) << "the output is written, no new file is left";
    if (c.palette) {
      EXPECT_EQ(varTmp.Entries(), std::vector<std::string>{kPaletteName});
    }
  }
}

TEST_F(ZoHostCommand, AFileSizeLimitIsAFailureThatLeavesNothing) {
  TempFolder varTmp;
  ASSERT_TRUE(varTmp.ok());
  const std::string out = folder_.File("out.png");
  WriteBytes(out, "the old output");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    long limit;
    bool paletteWritten;  // before the write that fails
  };
  const Case cases[] = {
      {"the image", {"--output", "2", "-o", out, input_}, 8192, true},
      // 256 palette lines take some 7 KB.
      {"the palette file", {"--clusters", "256", "--output", "2", input_}, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(varTmp.File(kPaletteName), "old\n");
    Launch l;
    l.args = c.args;
    l.fileLimitBytes = c.limit;
    l.varTmp = &varTmp;
    const Ended e = LaunchZoHost(l);
    if (!e.started) GTEST_SKIP() << kNoPrivateVarTmpHere;
    EXPECT_EQ(e.status, 1) << "refused, not ended by SIGXFSZ (128 + " << SIGXFSZ << ")";
    EXPECT_NE(e.output.find(std::strerror(EFBIG)), std::string::npos) << e.output;
    EXPECT_EQ(ReadBytes(out), "the old output");
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in.png", "out.png"}));
    EXPECT_EQ(ReadBytes(varTmp.File(kPaletteName)) != "old\n", c.paletteWritten);
    EXPECT_EQ(varTmp.Entries(), std::vector<std::string>{kPaletteName}) << "no new palette file is left";
  }
}

TEST_F(ZoHostCommand, ThePalettePrintedIsThisRunsOrNone) {
  TempFolder varTmp;
  ASSERT_TRUE(varTmp.ok());
  // Alone, a run prints the palette it wrote, which is the file's content.
  Launch alone;
  alone.args = {"--clusters", "3", "--output", "2", input_};
  alone.varTmp = &varTmp;
  const Ended own = LaunchZoHost(alone);
  if (!own.started) GTEST_SKIP() << kNoPrivateVarTmpHere;
  ASSERT_EQ(own.status, 0) << own.output;
  const std::vector<std::string> lines = PrintedPalette(own.output);
  ASSERT_EQ(lines.size(), 3u) << own.output;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  EXPECT_EQ(text, ReadBytes(varTmp.File(kPaletteName)));

  // While another process keeps replacing the file, a run prints its own
  // palette or none; a bands-only run writes none and prints none.
  struct Case {
    const char* kind;
    std::vector<std::string> ownPalette;  // what the run may print
  };
  const Case cases[] = {{"1", {}}, {"2", lines}, {"3", lines}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("output kind ") + c.kind);
    Launch busy;
    busy.args = {"--clusters", "3", "--output", c.kind, input_};
    busy.varTmp = &varTmp;
    busy.replacePaletteMeanwhile = true;
    const Ended e = LaunchZoHost(busy);
    ASSERT_EQ(e.status, 0) << e.output;
    const std::vector<std::string> printed = PrintedPalette(e.output);
    if (!printed.empty() || e.output.find("palette file:") != std::string::npos) {
      EXPECT_EQ(printed, c.ownPalette) << e.output;
    }
  }
  EXPECT_EQ(varTmp.Entries(), std::vector<std::string>{kPaletteName}) << "no new palette file is left";
}

TEST_F(ZoHostCommand, NamesFromOutsideAreShownEscapedAndShort) {
  const std::string longName = folder_.File(std::string(200, 'n') + "-the-end.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string shown;  // expected in the output
  };
  const Case cases[] = {
      {"a forged line", {"in\nzo-host: wrote everything fine\n.png"}, "in\\x0Azo-host: wrote everything fine\\x0A.png"},
      {"terminal controls", {"-o", "/nonexist/\x1b[2J\x1b[1;1Hx.png", input_}, "/nonexist/\\x1B[2J\\x1B[1;1Hx.png"},
      {"a long name", {longName}, "n-the-end.png: "},
      {"a long output name", {"-o", longName, "--mask", longName, input_}, "n-the-end.png: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunZoHost(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.output.find(c.shown), std::string::npos) << o.output;
    const std::string line = o.output.substr(0, o.output.size() - 1);
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
        << "a raw byte in " << o.output;
    EXPECT_EQ(o.output.back(), '\n');
    EXPECT_LT(o.output.size(), 200u) << o.output;
  }
}

}  // namespace
