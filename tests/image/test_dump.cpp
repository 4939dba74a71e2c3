// The text dump (Write), reading a dump back (the file-name constructor) and
// the packed export (CopyToMatlab).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"
#include "tests/support/files.h"
#include "tests/support/floats.h"

namespace {

// The process id keeps concurrently running test binaries from sharing a file.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "zo_dump_" + std::to_string(::getpid()) + "_" + name;
}

using zo_test::ReadBytes;
using zo_test::WriteBytes;

// The dump is height, width and the plane count 1, then the plane-0 samples row by row, each with
// 30 decimals. Thirty decimals show the exact float value, as with 1/3 printing 0.333333343267….
TEST(ZoImageDump, WritesHeaderAndPlaneZeroToTheCharacter) {
  const std::string path = TempPath("format.txt");
  {
    ZoImage img(2, 1, 1);
    *img.At(0, 0, 0) = 0.5f;
    *img.At(0, 1, 0) = 1.0f;
    img.Write(path.c_str());
    EXPECT_EQ(ReadBytes(path), "1\n2\n1\n0.500000000000000000000000000000\n1.000000000000000000000000000000\n");
  }
  {
    // Three planes, a 3 x 2 view of a wider image: plane 0 only, no padding.
    ZoImage img(20, 4, 3);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x) *img.At(p, x, y) = 100.0f * p + 7.0f;
    // The view is 3 wide and 2 high and starts at x=4, y=1 of the wider image. Samples not
    // overwritten keep 100*0+7=7, and the wider image's row stride never appears in the output.
    ZoImage view = img.ROI(4, 1, 3, 2);
    *view.At(0, 0, 0) = 1.0f / 3.0f;
    *view.At(0, 2, 0) = -2.0f;
    *view.At(0, 1, 1) = 1e-3f;
    view.Write(path.c_str());
    EXPECT_EQ(ReadBytes(path),
              "2\n3\n1\n"
              "0.333333343267440795898437500000\n"
              "7.000000000000000000000000000000\n"
              "-2.000000000000000000000000000000\n"
              "7.000000000000000000000000000000\n"
              "0.001000000047497451305389404297\n"
              "7.000000000000000000000000000000\n");
  }
  std::remove(path.c_str());
}

// The error message must name the path. An empty image must throw invalid_argument and leave an
// existing file's contents unchanged.
TEST(ZoImageDump, WriteRefusesWhatItCannotDoAndSaysWhy) {
  ZoImage img(2, 2, 1);
  const std::string bad = TempPath("no_such_dir/out.txt");
  try {
    img.Write(bad.c_str());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
  }
  // An empty image is refused before the file is touched.
  const std::string path = TempPath("keep.txt");
  WriteBytes(path, "precious");
  ZoImage empty;
  EXPECT_THROW(empty.Write(path.c_str()), std::invalid_argument);
  EXPECT_EQ(ReadBytes(path), "precious");
  std::remove(path.c_str());
}

// The packed index is (p*height+y)*width+x, so 3*2*17=102 floats with no row padding. The four
// extra floats preset to -1 catch any write past the end.
TEST(ZoImageDump, CopyToMatlabPacksPlanesAndRows) {
  ZoImage img(17, 2, 3);  // rows 32 floats apart in memory
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 17; ++x) *img.At(p, x, y) = static_cast<float>(p * 1000 + y * 100 + x);
  std::vector<float> out(102 + 4, -1.0f);
  img.CopyToMatlab(out.data());
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 17; ++x)
        ASSERT_EQ(out[(p * 2 + y) * 17 + x], static_cast<float>(p * 1000 + y * 100 + x)) << p << " " << x << " " << y;
  EXPECT_EQ(out[17], 100.0f);  // row 1 of plane 0
  EXPECT_EQ(out[34], 1000.0f);  // plane 1
  for (size_t i = 102; i < out.size(); ++i) EXPECT_EQ(out[i], -1.0f) << "written past the packed size";

  // The packed layout is what the wrapping constructor reads.
  ZoImage wrapped(out.data(), IppiSize{17, 2}, 3);
  EXPECT_EQ(*wrapped.At(2, 16, 1), 2116.0f);

  ZoImage empty;
  empty.CopyToMatlab(nullptr);  // no planes: nothing copied
}

// The values include both zeros, both infinities and NaN. Only plane 0 of the two-plane image is
// written, so the reader returns one owned plane. A width of 5 floats, 20 bytes, reads back with a
// 64-byte row step.
TEST(ZoImageDump, ReaderRoundTripsWhatWriteWrote) {
  const long start = ippTestLiveBlocks();
  const std::string path = TempPath("roundtrip.txt");
  const float inf = zo_test::kInf;
  const std::vector<float> values = {0.0f,  -0.0f,   1.0f / 3.0f, -2.0f, 3.0e38f, -1.17549435e-38f * 1e16f,
                                     1e-20f, 0.1f,   inf,        -inf,  zo_test::kNaN,
                                     123456.789f, -7.25f, 1e-5f, 65535.0f};
  const int w = 5, h = 3;
  {
    ZoImage img(w, h, 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) *img.At(0, x, y) = values[y * w + x];
    img.Write(path.c_str());
  }
  {
    ZoImage back(path.c_str());
    EXPECT_EQ(back.planeCount, 1);
    EXPECT_EQ(back.ownership, OWNS_BLOCK);
    EXPECT_EQ(back.size.width, w);
    EXPECT_EQ(back.size.height, h);
    EXPECT_EQ(back.stepBytes, 64);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float want = values[y * w + x];
        const float got = *back.At(0, x, y);
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got));
        } else {
          EXPECT_EQ(got, want) << x << " " << y;
          // 0.0 and -0.0 compare equal, so the sign bit is checked separately.
          EXPECT_EQ(std::signbit(got), std::signbit(want)) << x << " " << y;
        }
      }
  }
  // Tolerated: CR line ends, surrounding blanks, trailing blank lines.
  WriteBytes(path, "1\r\n2\r\n1\r\n  0.5 \r\n-1\r\n\n\n");
  {
    ZoImage back(path.c_str());
    EXPECT_EQ(*back.At(0, 0, 0), 0.5f);
    EXPECT_EQ(*back.At(0, 1, 0), -1.0f);
  }
  std::remove(path.c_str());
  EXPECT_EQ(ippTestLiveBlocks(), start);
}

// Each malformed file must throw runtime_error naming both the path and the stated problem, and
// must leave the live-block count unchanged. The order of cases shows the header is read as
// height, then width, then plane count.
TEST(ZoImageDump, ReaderRefusesMalformedFilesAndKeepsNothing) {
  struct Case {
    const char* name;
    const char* text;
    const char* problem;  // a phrase the message must hold
  };
  const Case cases[] = {
      {"empty file", "", "height"},
      {"non-numeric height", "two\n2\n1\n0\n0\n0\n0\n", "height"},
      {"height with trailing junk", "2x\n2\n1\n", "height"},
      {"zero width", "2\n0\n1\n", "width"},
      {"negative height", "-3\n2\n1\n", "height"},
      {"height beyond int", "4294967297\n1\n1\n0\n", "height"},
      {"missing plane line", "1\n1\n", "plane count"},
      {"two planes", "1\n1\n2\n0\n0\n", "one plane"},
      {"truncated", "2\n2\n1\n0.5\n0.25\n0.125\n", "truncated"},
      {"no samples", "2\n2\n1\n", "truncated"},
      {"bad sample", "1\n2\n1\n0.5\nabc\n", "abc"},
      {"blank sample line", "1\n2\n1\n\n0.5\n", "sample"},
      {"sample out of float range", "1\n1\n1\n1e50\n", "float range"},
      {"more data than announced", "1\n1\n1\n0.5\n0.25\n", "more data"},
  };
  const long start = ippTestLiveBlocks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("bad.txt");
    WriteBytes(path, c.text);
    try {
      ZoImage img(path.c_str());
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    }
    EXPECT_EQ(ippTestLiveBlocks(), start);
    std::remove(path.c_str());
  }
  const std::string missing = TempPath("missing.txt");
  try {
    ZoImage img(missing.c_str());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

TEST(ZoImageDump, ReaderThrowsNoMemoryWhenTheBlockCannotBeHad) {
  const long start = ippTestLiveBlocks();
  const std::string path = TempPath("huge.txt");
  // The header alone must fail allocation before any samples are read.
  WriteBytes(path, "100000\n100000\n1\n0\n");  // 40 GB of samples
  EXPECT_THROW(ZoImage img(path.c_str()), NO_MEMORY_ERROR);
  WriteBytes(path, "1\n2\n1\n0.5\n1\n");
  // A small, valid file with its first allocation forced to fail must also throw NO_MEMORY_ERROR
  // without leaking a block.
  ippTestFailAllocation(1);
  EXPECT_THROW(ZoImage img(path.c_str()), NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
  EXPECT_EQ(ippTestLiveBlocks(), start);
  std::remove(path.c_str());
}

}  // namespace
