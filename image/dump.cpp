// Moving samples between a ZoImage and the outside:
// - Write: the text dump of plane 0 (height, width and "1" on lines of their
//   own, then one "%1.30f" line per sample, row by row);
// - the constructor from a file name, which reads such a dump back into a
//   one-plane image;
// - CopyToMatlab: every plane packed into a caller's buffer, plane after
//   plane, row after row, with no padding.
#include "image/zo_image.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/ipp/refusal.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string Quoted(const char* fileName) { return std::string("\"") + fileName + "\""; }

std::string Trimmed(const std::string& line) {
  const char* space = " \t\r\n\f\v";
  const size_t begin = line.find_first_not_of(space);
  if (begin == std::string::npos) return std::string();
  const size_t end = line.find_last_not_of(space);
  return line.substr(begin, end - begin + 1);
}

// Reads the dump's lines, keeping count for the messages.
class DumpReader {
 public:
  explicit DumpReader(const char* fileName) : name_(fileName) {
    errno = 0;
    in_.open(fileName);
    if (!in_) {
      const int error = errno;
      Fail(std::string("cannot open the file for reading") + (error ? std::string(": ") + std::strerror(error) : ""));
    }
  }

  [[noreturn]] void Fail(const std::string& problem) const {
    std::string where = Quoted(name_);
    if (line_ > 0) where += " line " + std::to_string(line_);
    throw std::runtime_error("ZoImage: " + where + ": " + problem);
  }

  // The next line, trimmed; false at the end of the file.
  bool Next(std::string& text) {
    std::string raw;
    if (!std::getline(in_, raw)) {
      if (in_.bad()) Fail("read error");
      return false;
    }
    ++line_;
    text = Trimmed(raw);
    return true;
  }

  // A header line: a whole number from `low` to INT_MAX.
  int Count(const char* what, long long low) {
    std::string text;
    if (!Next(text)) Fail(std::string("the file ends before the ") + what + " line");
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < low || v > INT_MAX)
      Fail(std::string("the ") + what + " must be a whole number from " + std::to_string(low) + " to " +
           std::to_string(INT_MAX) + ", found \"" + text + "\"");
    return static_cast<int>(v);
  }

  float Sample(long long index, long long count) {
    std::string text;
    if (!Next(text))
      Fail("the file is truncated: it holds " + std::to_string(index) + " of the " + std::to_string(count) +
           " samples its header announces");
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0') Fail("expected a sample, found \"" + text + "\"");
    if (errno == ERANGE && std::isinf(v)) Fail("the sample \"" + text + "\" lies outside the float range");
    return v;
  }

  // Only blank lines may follow the samples.
  void ExpectEnd(long long count) {
    std::string text;
    while (Next(text))
      if (!text.empty())
        Fail("more data than the " + std::to_string(count) + " samples the header announces: \"" + text + "\"");
  }

 private:
  const char* name_;
  std::ifstream in_;
  long long line_ = 0;
};

}  // namespace

// Reads a dump written by Write. Any problem with the file throws
// std::runtime_error naming the file, the line and the problem; a size whose
// block cannot be allocated throws NO_MEMORY_ERROR. Nothing is kept on
// failure (the destructor releases what was made).
ZoImage::ZoImage(const char* fileName) : ZoImage() {
  zo::Require(fileName != nullptr, "the file name of a ZoImage dump to read", "be given", "none");
  DumpReader reader(fileName);
  const int height = reader.Count("height", 1);
  const int width = reader.Count("width", 1);
  const int planesInFile = reader.Count("plane count", 0);
  if (planesInFile != 1) reader.Fail("a dump holds one plane, the file says " + std::to_string(planesInFile));

  Init(IppiSize{width, height}, 1);
  const long long count = static_cast<long long>(width) * height;
  const std::ptrdiff_t rowFloats = stepBytes / 4;
  long long index = 0;
  for (int y = 0; y < height; ++y) {
    float* row = planes[0] + y * rowFloats;
    for (int x = 0; x < width; ++x) row[x] = reader.Sample(index++, count);
  }
  reader.ExpectEnd(count);
}

// The text dump of plane 0. An image without planes, a file that cannot be
// opened and an output error each throw (the first before the file is
// touched); a failed dump is never reported as done.
void ZoImage::Write(const char* fileName) {
  zo::Require(fileName != nullptr, "the file name of ZoImage::Write", "be given", "none");
  zo::Require(planeCount >= 1 && planes != nullptr, "the image of ZoImage::Write", "have a plane to write", "no planes");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "w"));
  if (!file)
    throw std::runtime_error("ZoImage::Write: cannot open " + Quoted(fileName) +
                             " for writing: " + std::strerror(errno));
  std::FILE* f = file.get();
  std::fprintf(f, "%u\n", static_cast<unsigned>(size.height));
  std::fprintf(f, "%u\n", static_cast<unsigned>(size.width));
  std::fprintf(f, "1\n");
  const std::ptrdiff_t rowFloats = stepBytes / 4;
  for (int y = 0; y < size.height; ++y) {
    const float* row = planes[0] + y * rowFloats;
    for (int x = 0; x < size.width; ++x) std::fprintf(f, "%1.30f\n", static_cast<double>(row[x]));
  }
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(file.release()) != 0 || failed)
    throw std::runtime_error("ZoImage::Write: error while writing " + Quoted(fileName));
}

void ZoImage::CopyToMatlab(float* dst) {
  if (planeCount <= 0 || size.width <= 0 || size.height <= 0) return;
  zo::Require(dst != nullptr, "the destination of ZoImage::CopyToMatlab", "be given", "none");
  const std::ptrdiff_t rowFloats = stepBytes / 4;
  const size_t rowBytes = static_cast<size_t>(size.width) * sizeof(float);
  for (int p = 0; p < planeCount; ++p) {
    for (int y = 0; y < size.height; ++y) {
      std::memcpy(dst, planes[p] + y * rowFloats, rowBytes);
      dst += size.width;
    }
  }
}
