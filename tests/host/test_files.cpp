// The files zo-host reads and writes: inputs named by what they really are,
// outputs checked before the run, replacement writes that never leave a
// half-written file (interrupts included), the recognition of two names of
// one file, and names shown safely in messages.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/command_files.h"
#include "host/descriptor.h"
#include "host/files.h"
#include "host/image_io.h"
#include "host/plugin_module.h"
#include "tests/support/errors.h"
#include "tests/support/files.h"
#include "tests/support/image_files.h"

// The steps of a replacement at which a test raises a signal (SIGTERM unless
// it chooses another): this program's own mkstemp, fsync and rename pass
// every call on to the C library's and, when armed, raise the signal on the
// calling thread right after the chosen call, as if it had landed there.
enum class Step { kNone, kMakeNewFile, kFlush, kRename };
// Which step arms the signal; kNone, the default, leaves every hook a plain pass-through.
std::atomic<Step> gSignalStep{Step::kNone};
// Calls of the armed step still to pass before the signal; Stepped raises on the call that takes
// it from 1 to 0.
std::atomic<int> gSignalAfterCalls{0};
std::atomic<int> gSignal{SIGTERM};

// dlsym with RTLD_NEXT finds the next definition of name after this program in lookup order, the C
// library's, so the hooks below forward to it instead of calling themselves.
template <class Proc>
Proc NextDefinition(const char* name) {
  return reinterpret_cast<Proc>(dlsym(RTLD_NEXT, name));
}

// The count is only decremented while the step matches, so calls of other steps do not use it up.
// With afterCalls 2 on kMakeNewFile, the first mkstemp takes the count from 2 to 1 and goes on,
// and the second takes it from 1 to 0 and raises. Later calls see values below 1 and never raise
// again.
void Stepped(Step step) {
  if (gSignalStep.load() == step && gSignalAfterCalls.fetch_sub(1) == 1) raise(gSignal.load());
}

// The real call runs first, so when the signal lands the new file already exists and its
// descriptor is open. The lookup is kept in a static and done once.
extern "C" int mkstemp(char* templ) {
  static const auto next = NextDefinition<int (*)(char*)>("mkstemp");
  const int fd = next(templ);
  Stepped(Step::kMakeNewFile);
  return fd;
}

extern "C" int fsync(int fd) {
  static const auto next = NextDefinition<int (*)(int)>("fsync");
  const int result = next(fd);
  Stepped(Step::kFlush);
  return result;
}

// Declared noexcept to agree with the C library header's declaration of rename. The signal comes
// after the real rename, so when it lands the file has already been moved into place.
extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto next = NextDefinition<int (*)(const char*, const char*)>("rename");
  const int result = next(from, to);
  Stepped(Step::kRename);
  return result;
}

namespace {

using zo_test::ReadBytes;
using zo_test::TempFolder;
using zo_test::WriteBytes;

// A fixed seed gives the same pixels on every call of the same size.
zohost::ImageFile Noise(int32_t w, int32_t h, int32_t channels, int32_t bits) {
  return zo_test::NoiseImageFile(w, h, channels, bits, 12345);
}

// Each writer runs in a child whose files may not grow past 4096 bytes. The write must fail with a
// message naming EFBIG's text, leave the old contents in place and remove its partial new file.
TEST(Files, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    const char* target;
    std::function<void(const std::string&)> write;
  };
  const Case cases[] = {
      {"PNG image", "old.png", [](const std::string& p) { zohost::WriteImage(p, Noise(300, 200, 3, 16)); }},
      {"TIFF image", "old.tif", [](const std::string& p) { zohost::WriteImage(p, Noise(300, 200, 4, 32)); }},
      {"recording", "old.txt",
       [](const std::string& p) {
         zohost::Descriptor d;
         // The offset i % 10 + (i / 10) * 256 differs for each i; for example, 23 gives 3 + 512 =
         // 515. The 400 keys are therefore distinct, and the recording grows past the 4096-byte
         // limit.
         for (int i = 0; i < 400; ++i) d.Set(FourCC("K000") + uint32_t(i % 10) + (uint32_t(i / 10) << 8), i);
         zohost::SaveDescriptorFile(p, d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string target = folder.File(c.target);
    const std::string old = "the user's file, which must survive";
    WriteBytes(target, old);
    // The limit stops the new file part-way, as a full disk would.
    const int outcome = zo_test::InChild(
        [&] {
          // MessageOf gives "(no error)" when the write returns normally, and otherwise the
          // message of what it threw.
          const std::string what = zo_test::MessageOf([&] { c.write(target); });
          if (what == "(no error)") return 1;
          return what.find(std::strerror(EFBIG)) != std::string::npos ? 0 : 2;
        },
        4096);
    // Failures inside the child cannot report to this process, so the child turns its finding into
    // a code.
    EXPECT_EQ(outcome, 0) << "0: refused naming the cause, 1: reported success, 2: refused without the cause";
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{c.target}) << "the partial file is removed";
  }
}

TEST(Files, AnInterruptRemovesTheNewFileAndKeepsTheOld) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string target = folder.File("out.txt");
  WriteBytes(target, "old");
  // The pending file is written but never committed, and SIGTERM ends the child with it still
  // pending. RemovePendingFilesOnInterrupt is set up first, so the folder must end up holding only
  // the old out.txt.
  const int outcome = zo_test::InChild([&] {
    zohost::RemovePendingFilesOnInterrupt();
    zohost::ReplacementFile file(target);
    file.Write("half of the new");
    raise(SIGTERM);
    return 0;
  });
  EXPECT_EQ(outcome, -1) << "the signal ends the process";
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.txt"});
}

// An image and its recording replaced together: an interrupt at any step
// leaves both old files or both new ones, and no new file. Between the two
// renames any signal that ends the process waits for the second, whether the
// command handles it (SIGTERM, SIGHUP) or not (SIGQUIT, SIGUSR1).
TEST(Files, AnInterruptLeavesBothOldFilesOrBothNew) {
  struct Case {
    const char* when;
    Step step;
    int afterCalls;
    bool replaced;  // both targets new, else both old
    int signal;
  };
  const Case cases[] = {
      {"the first new file made", Step::kMakeNewFile, 1, false, SIGTERM},
      {"the second new file made", Step::kMakeNewFile, 2, false, SIGTERM},
      {"the second new file made, SIGHUP", Step::kMakeNewFile, 2, false, SIGHUP},
      {"the recording flushed", Step::kFlush, 2, false, SIGTERM},
      {"the image renamed", Step::kRename, 1, true, SIGTERM},
      {"the image renamed, SIGHUP", Step::kRename, 1, true, SIGHUP},
      {"the image renamed, SIGQUIT", Step::kRename, 1, true, SIGQUIT},
      {"the image renamed, SIGUSR1", Step::kRename, 1, true, SIGUSR1},
  };
  // Each case runs in a fresh folder and child, so an armed hook or half-finished commit in one
  // case cannot touch the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string image = folder.File("out.png"), record = folder.File("rec.txt");
    WriteBytes(image, "old image");
    WriteBytes(record, "old recording");
    const int outcome = zo_test::InChild([&] {
      const struct rlimit noCore {};
      setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT ends the process without a core file
      zohost::RemovePendingFilesOnInterrupt();
      // gSignalStep is stored last, so the step is armed only once the signal and count it reads
      // are in place.
      gSignal = c.signal;
      gSignalAfterCalls = c.afterCalls;
      gSignalStep = c.step;
      zohost::ReplacementFile newImage(image), newRecord(record);
      newImage.Write("new image");
      newRecord.Write("new recording");
      zohost::CommitTogether({&newImage, &newRecord});
      return 0;
    });
    EXPECT_EQ(outcome, -1) << "the signal ends the process";
    EXPECT_EQ(ReadBytes(image), c.replaced ? "new image" : "old image");
    EXPECT_EQ(ReadBytes(record), c.replaced ? "new recording" : "old recording");
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"out.png", "rec.txt"}));
  }
}

// An interrupt sent to the process may reach any thread; it ends the process
// only once the command's thread lets it through (here: after removing a file
// of its own that must not be left behind).
TEST(Files, AnInterruptOnAnotherThreadWaitsForTheCommandThread) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string halfWritten = folder.File("half-written");
  const int outcome = zo_test::InChild([&] {
    zohost::RemovePendingFilesOnInterrupt();
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // SIGTERM is blocked on the command thread before the other thread starts, and threads inherit
    // their creator's signal mask, so the new thread begins with it blocked too. It unblocks
    // SIGTERM itself, so the kill can only be taken there.
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    WriteBytes(halfWritten, "half");
    std::thread other([&] {
      pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
      kill(getpid(), SIGTERM);  // taken by this thread, the only one that does not hold it back
    });
    // join returns only because the signal, taken on the other thread, did not end the process
    // there. The unlink then runs before the command thread unblocks SIGTERM and lets it end the
    // child; had it ended at once, half-written would be left and the last check would fail.
    other.join();
    unlink(halfWritten.c_str());
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    return 0;
  });
  EXPECT_EQ(outcome, -1) << "the signal ends the process";
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{}) << "the file was removed first";
}

TEST(Files, AReplacementKeepsPermissionsAndWritesThroughALink) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string real = folder.File("real.txt");
  const std::string link = folder.File("link.txt");
  WriteBytes(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.txt", link.c_str()), 0);
  {
    // Opened by the link's name: the new contents must go to real.txt, which keeps its 0640 mode,
    // rather than replacing the link with a plain file.
    zohost::ReplacementFile file(link);
    file.Write("new contents");
    EXPECT_EQ(ReadBytes(real), "old") << "nothing changes before the commit";
    file.Commit();
  }
  EXPECT_EQ(ReadBytes(real), "new contents");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  {
    // A ReplacementFile destroyed without Commit leaves the target as it was and removes its
    // pending file, so only the two names remain.
    zohost::ReplacementFile abandoned(real);
    abandoned.Write("never committed");
  }
  EXPECT_EQ(ReadBytes(real), "new contents");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST(Files, InputsAreNamedByWhatTheyAre) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string fifo = folder.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteBytes(folder.File("empty"), "");
  struct Case {
    std::string path;
    const char* image;       // expected in ReadImage's message
    const char* descriptor;  // expected in LoadDescriptorFile's message
    const char* module;      // expected in PluginModule's message
  };
  const Case cases[] = {
      {folder.path(), "is a folder", "is a folder", "is a folder"},
      {fifo, "is a pipe", "is a pipe", "is a pipe"},  // refused at once, not waited on
      {"/dev/zero", "is a device", "is a device", "is a device"},
      {folder.File("missing"), std::strerror(ENOENT), std::strerror(ENOENT), std::strerror(ENOENT)},
      {folder.File("empty"), "the file is empty", "empty file", "cannot load plug-in module"},
  };
  // Each kind of path goes through all three readers, and each must name what the path is. A file
  // that is only empty is refused as empty by the two file readers, while the module loader gives
  // its own load failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string image = zo_test::MessageOf([&] { zohost::ReadImage(c.path); });
    EXPECT_NE(image.find(c.image), std::string::npos) << image;
    // None of these paths may be reported with the "neither a PNG" message about the contents.
    EXPECT_EQ(image.find("neither a PNG"), std::string::npos) << image;
    const std::string descriptor = zo_test::MessageOf([&] { zohost::LoadDescriptorFile(c.path); });
    EXPECT_NE(descriptor.find(c.descriptor), std::string::npos) << descriptor;
    const std::string module = zo_test::MessageOf([&] { zohost::PluginModule m(c.path); });
    EXPECT_NE(module.find(c.module), std::string::npos) << module;
  }
}

TEST(Files, DescriptorFilesAreSmallAndQuotedShortly) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string big = folder.File("big.txt");
  // The header line plus kMaxDescriptorFileBytes more bytes puts the file just past the limit, so
  // its size alone must refuse it.
  WriteBytes(big, "zo-host descriptor 1\n" + std::string(zohost::kMaxDescriptorFileBytes, 'x'));
  EXPECT_NE(zo_test::MessageOf([&] { zohost::LoadDescriptorFile(big); }).find("larger than 65536 bytes"), std::string::npos);

  const std::string longLine = folder.File("long.txt");
  WriteBytes(longLine, "zo-host descriptor 1\nNUMC long " + std::string(20000, '9') + "\n");
  const std::string what = zo_test::MessageOf([&] { zohost::LoadDescriptorFile(longLine); });
  // The 20000-digit value is quoted from its start as an excerpt, with the line number it came
  // from.
  EXPECT_NE(what.find("line 2: value \"9999"), std::string::npos) << what;
  EXPECT_LT(what.size(), longLine.size() + 120) << what;
}

TEST(Files, ExcerptsAreShortAndPrintable) {
  struct Case {
    std::string text;
    const char* excerpt;
  };
  const Case cases[] = {
      {"NUMC", "NUMC"},
      {std::string(41, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..."},
      {std::string("a\tb\0c\xff", 6), "a\\x09b\\x00c\\xFF"},
      // Well-formed characters stay; C1 controls (a terminal's CSI), the
      // bidirectional override, overlong forms, lone continuation bytes and
      // surrogates do not.
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xa8", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xa8"},
      {"a\xc2\x9b" "2Jb", "a\\xC2\\x9B2Jb"},
      {"x\xe2\x80\xaegnp.exe", "x\\xE2\\x80\\xAEgnp.exe"},
      {"\xc0\xaf \x80 \xed\xa0\x80", "\\xC0\\xAF \\x80 \\xED\\xA0\\x80"},
  };
  // The second case cuts 41 characters to 40 and "...". The third shows tab, NUL and byte 0xFF
  // each as \x and two upper-case hex digits, which keeps the result printable.
  for (const Case& c : cases) EXPECT_EQ(zohost::Excerpt(c.text), c.excerpt);
}

TEST(Files, PathsInMessagesAreEscapedAndKeepTheirEnd) {
  const std::string longPath = "/" + std::string(150, 'f') + "/the-end.png";
  // A long path is shown as "..." and its last kShownPathLength bytes, so the file name at its end
  // stays visible.
  const std::string longShown = "..." + longPath.substr(longPath.size() - zohost::kShownPathLength);
  struct Case {
    std::string path, shown;
  };
  // A newline in a name becomes \x0A, so a name cannot forge an extra message line. Escape bytes
  // become \x1B, and the UTF-8 é is kept.
  const Case cases[] = {
      {"in.png", "in.png"},
      {"in\nzo-host: wrote everything fine\n.png", "in\\x0Azo-host: wrote everything fine\\x0A.png"},
      {"/x/\x1b[2J\x1b[1;1Hx.png", "/x/\\x1B[2J\\x1B[1;1Hx.png"},
      {"caf\xc3\xa9.png", "caf\xc3\xa9.png"},
      {longPath, longShown},
  };
  for (const Case& c : cases) EXPECT_EQ(zohost::ShownPath(c.path), c.shown) << c.shown;

  // Messages this layer builds show paths so.
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string forged = folder.File("in\nzo-host: wrote everything fine\n.png");
  // ReadSmallFile's message for a missing file is the shown path, ": " and the system's text for
  // ENOENT.
  const std::string missing = zo_test::MessageOf([&] { zohost::ReadSmallFile(forged, 100); });
  EXPECT_EQ(missing, zohost::ShownPath(forged) + ": " + std::strerror(ENOENT));
  // The folder part is "/" and 150 f's, longer than a shown path may be, so only its last 100
  // bytes, all f's, follow the "...".
  EXPECT_EQ(zohost::OutputPathProblem(longPath), "the folder ..." + std::string(100, 'f') + " does not exist");

  // A message built elsewhere: the paths the user named, whole, as ShownPath
  // shows them; any other control byte escaped.
  const std::string message = "x " + longPath + ": " + longPath + " \a" + forged;
  // Each named path is replaced whole by its shown form wherever it occurs, both copies of
  // longPath included. The bell byte outside any path becomes \x07.
  EXPECT_EQ(zohost::ShownMessage(message, {"x", forged, longPath}),
            "x " + longShown + ": " + longShown + " \\x07" + zohost::ShownPath(forged));
}

TEST(Files, OutputsAreCheckedWhereTheyGo) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string fifo = folder.File("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteBytes(folder.File("old.png"), "x");
  struct Case {
    std::string path;
    const char* problem;  // "" when writable
  };
  const Case cases[] = {
      {folder.File("new.png"), ""},
      {folder.File("old.png"), ""},
      {folder.File("no/such/new.png"), "does not exist"},
      {folder.File("old.png/new.png"), "is not a folder"},
      {folder.path(), "is a folder"},
      {fifo, "is a pipe"},
  };
  for (const Case& c : cases) {
    const std::string problem = zohost::OutputPathProblem(c.path);
    // An empty expected problem marks a path that must be writable, an existing plain file
    // included.
    if (c.problem[0] == 0) {
      EXPECT_EQ(problem, "") << c.path;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    }
  }
  if (geteuid() != 0) {  // permissions do not bind the superuser
    const std::string locked = folder.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    // Mode 0500 has no write bit, so a new file cannot be made in the folder.
    EXPECT_NE(zohost::OutputPathProblem(locked + "/new.png").find("cannot be written to"), std::string::npos);
    rmdir(locked.c_str());
    const std::string readOnly = folder.File("old.png");
    ASSERT_EQ(chmod(readOnly.c_str(), 0400), 0);
    // A file whose mode is 0400 exists but has no write bit.
    EXPECT_NE(zohost::OutputPathProblem(readOnly).find("write-protected"), std::string::npos);
  }
}

TEST(Files, TwoNamesOfOneFileAreRecognised) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string a = folder.File("a.png");
  WriteBytes(a, "a");
  WriteBytes(folder.File("b.png"), "b");
  ASSERT_EQ(link(a.c_str(), folder.File("hard.png").c_str()), 0);
  ASSERT_EQ(symlink("a.png", folder.File("soft.png").c_str()), 0);
  ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0700), 0);
  struct Case {
    std::string x, y;
    bool same;
  };
  // a and hard.png are one file under two names, soft.png is a link to it, and the ./ and sub/..
  // forms name the same path. For names not yet made, sub/../new.png still matches while
  // sub/new.png is another place.
  const Case cases[] = {
      {a, a, true},
      {a, folder.path() + "/./a.png", true},
      {a, folder.File("sub/../a.png"), true},
      {a, folder.File("hard.png"), true},
      {a, folder.File("soft.png"), true},
      {a, folder.File("b.png"), false},
      {folder.File("new.png"), folder.File("sub/../new.png"), true},  // neither exists yet
      {folder.File("new.png"), folder.File("sub/new.png"), false},
      {a, folder.File("new.png"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(zohost::SameFile(c.x, c.y), c.same) << c.x << " / " << c.y;
  rmdir(folder.File("sub").c_str());
}

TEST(CommandFiles, NoOutputReplacesAnInputOrAnotherOutput) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string image = folder.File("in.png"), mask = folder.File("mask.png"), replay = folder.File("r.txt");
  const std::string palette = folder.File("palette.txt");
  for (const std::string& f : {image, mask, replay, palette}) WriteBytes(f, "x");
  struct Case {
    std::optional<std::string> out, record;
    const char* refusal;  // "" when accepted
  };
  // A recording may replace the replay file it was read from, but no output may replace the image,
  // mask or palette, nor the other output. The output image must end in .png, .tif or .tiff. A
  // missing folder, and a folder given as the recording, are refused like other unusable outputs.
  const Case cases[] = {
      {folder.File("out.png"), folder.File("rec.txt"), ""},
      {std::nullopt, replay, ""},  // a recording brought up to date
      {image, std::nullopt, "the output image (-o) would replace the input image"},
      {folder.File("./in.png"), std::nullopt, "would replace the input image"},
      {mask, std::nullopt, "would replace the mask"},
      {std::nullopt, image, "the recording (--record) would replace the input image"},
      {std::nullopt, mask, "would replace the mask"},
      {std::nullopt, palette, "would replace the palette file"},
      {folder.File("same.tif"), folder.File("same.tif"), "would replace the output image"},
      {folder.File("out.jpg"), std::nullopt, "must end in .png, .tif or .tiff"},
      {folder.File("none/out.png"), std::nullopt, "does not exist"},
      {std::nullopt, folder.path(), "is a folder"},
  };
  for (const Case& c : cases) {
    zohost::CommandFiles files;
    files.image = image;
    files.mask = mask;
    files.replay = replay;
    files.palette = palette;
    files.outFile = c.out;
    files.record = c.record;
    const std::string what = zo_test::MessageOf([&] { zohost::CheckCommandFiles(files); });
    SCOPED_TRACE(c.out.value_or("-") + " " + c.record.value_or("-"));
    if (c.refusal[0] == 0) {
      EXPECT_EQ(what, "(no error)");
    } else {
      EXPECT_NE(what.find(c.refusal), std::string::npos) << what;
    }
  }
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.png", "mask.png", "palette.txt", "r.txt"}))
      << "checking writes nothing";
}

}  // namespace
