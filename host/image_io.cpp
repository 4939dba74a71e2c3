// PNG and TIFF reading and writing, and file <-> document sample mapping.
#include "host/image_io.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"

namespace zohost {

namespace {

bool LittleEndian() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string DeclaredSizeTooLarge(int64_t w, int64_t h, int64_t streamBytes, int64_t dataBytes) {
  return "the file declares " + SizeText(w, h) + " pixels (" + std::to_string(streamBytes) +
         " bytes of filtered samples), more than its " + std::to_string(dataBytes) +
         " image data bytes can hold; it is damaged or truncated";
}

std::string OutOfMemory(int64_t w, int64_t h, int64_t bytes) {
  return "out of memory while decoding the " + SizeText(w, h) + " pixel image (" + std::to_string(bytes) +
         " bytes of samples)";
}

// Grows the samples to hold `bytes` (at most `total`), doubling, so memory
// follows the rows actually decoded. False when memory runs out.
bool GrowSamples(std::vector<uint8_t>& samples, size_t bytes, size_t total) {
  if (bytes <= samples.size()) return true;
  try {
    samples.resize(std::min(total, std::max(bytes, 2 * samples.size())));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The samples as they are decoded, one block per channel at the file's values.
// Each block grows with the rows put into it, so memory follows the data a
// file actually holds, and a file that ends early fails before it takes the
// memory of the rows it lacks. (Allocations report failure instead of
// throwing: the PNG reader runs between setjmp and libpng's longjmp.)
struct Planes {
  int32_t width = 0, height = 0, bytes = 1;  // bytes a sample
  std::vector<std::vector<uint8_t>> data;

  bool Init(int32_t w, int32_t h, int32_t channels, int32_t sampleBytes) {
    width = w;
    height = h;
    bytes = sampleBytes;
    try {
      data.assign(size_t(channels), std::vector<uint8_t>());
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  size_t RowBytes() const { return size_t(width) * size_t(bytes); }
  size_t Total() const { return RowBytes() * size_t(height); }
  uint8_t* Row(size_t c, int32_t y) { return data[c].data() + size_t(y) * RowBytes(); }
  // Room in channel c for rows 0..y.
  bool Reach(size_t c, int32_t y) { return GrowSamples(data[c], (size_t(y) + 1) * RowBytes(), Total()); }
  // Row y of every channel from one row of interleaved samples.
  bool PutRow(int32_t y, const uint8_t* row) {
    const size_t n = data.size();
    for (size_t c = 0; c < n; ++c)
      if (!Reach(c, y)) return false;
    for (size_t c = 0; c < n; ++c) {
      uint8_t* dst = Row(c, y);
      const uint8_t* src = row + c * size_t(bytes);
      switch (bytes) {
        case 1:
          for (int32_t x = 0; x < width; ++x) dst[x] = src[size_t(x) * n];
          break;
        case 2:
          for (int32_t x = 0; x < width; ++x) std::memcpy(dst + 2 * size_t(x), src + 2 * size_t(x) * n, 2);
          break;
        default:
          for (int32_t x = 0; x < width; ++x) std::memcpy(dst + 4 * size_t(x), src + 4 * size_t(x) * n, 4);
          break;
      }
    }
    return true;
  }
};

// ---------------------------------------------------------------------------
// PNG. libpng reports errors by longjmp, so the work runs in functions whose
// C++ objects all live in a state record made before setjmp.

struct PngState {
  Planes planes;
  Planes passes[7];  // an interlaced image's passes, each a small image of its own
  std::vector<uint8_t> row;
  int64_t fileBytes = 0;  // size of the file read
  int64_t dataBytes = 0;  // of its IDAT chunks
  int64_t width = 0, height = 0;
  int32_t channels = 0, bits = 0;
  bool sizeRefused = false;
  bool outOfMemory = false;
  char error[256] = {0};
};

void PngError(png_structp png, png_const_charp message) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->error, sizeof st->error, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// libpng's own allocations, so that running out of memory is told apart from
// a damaged file.
png_voidp PngMalloc(png_structp png, png_alloc_size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) static_cast<PngState*>(png_get_mem_ptr(png))->outOfMemory = true;
  return p;
}

void PngFree(png_structp, png_voidp p) { std::free(p); }

// Writes through stdio and names the system's reason when a write fails.
void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, f) != length) png_error(png, errno != 0 ? std::strerror(errno) : "write error");
}

void PngFlush(png_structp png) {
  auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fflush(f) != 0) png_error(png, errno != 0 ? std::strerror(errno) : "write error");
}

bool ReadAt(int fd, int64_t offset, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, buf + got, n - got, off_t(offset + int64_t(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

std::string ChunkName(const unsigned char* type) {
  std::string name;
  for (int i = 0; i < 4; ++i) name += std::isalpha(type[i]) ? char(type[i]) : '?';
  return name;
}

// Walks the chunks of the PNG open on `fd` (after the signature) up to IEND
// without reading their data: every chunk must lie within the file, so none
// makes the decoder take memory for bytes the file does not have. Sums the
// image data (IDAT) bytes. Empty, or why the file is refused.
std::string ScanPngChunks(int fd, int64_t fileBytes, int64_t* dataBytes) {
  *dataBytes = 0;
  int64_t at = 8;
  while (at + 8 <= fileBytes) {
    unsigned char head[8];
    if (!ReadAt(fd, at, head, sizeof head)) return std::strerror(errno != 0 ? errno : EIO);
    const uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    const std::string name = ChunkName(head + 4);
    if (length > 0x7FFFFFFFu || at + 12 + int64_t(length) > fileBytes)
      return "the file is cut short or damaged: its " + name + " chunk at byte " + std::to_string(at) + " declares " +
             std::to_string(length) + " bytes of data, but the file ends " + std::to_string(fileBytes - at - 8) +
             " bytes after the chunk's start";
    if (std::memcmp(head + 4, "IDAT", 4) == 0) *dataBytes += length;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += 12 + int64_t(length);
  }
  return std::string();
}

// The bytes of the filtered sample stream the declared image needs: a filter
// byte and the packed samples of every row, of every pass when interlaced.
int64_t PngStreamBytes(int64_t w, int64_t h, int64_t bitsPerPixel, bool interlaced) {
  if (!interlaced) return h * (1 + (w * bitsPerPixel + 7) / 8);
  int64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const int64_t pw = PNG_PASS_COLS(w, pass), ph = PNG_PASS_ROWS(h, pass);
    if (pw > 0 && ph > 0) total += ph * (1 + (pw * bitsPerPixel + 7) / 8);
  }
  return total;
}

// The declared size against the host's limits and against what the file's
// image data can hold (deflate expands at most 1032 times), before anything
// is allocated; false with the reason in st->error.
bool PngSizeAllowed(png_structp png, png_infop info, PngState* st) {
  const int64_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  std::string problem = ImageSizeProblem(w, h);
  if (problem.empty()) {
    const int64_t stream = PngStreamBytes(w, h, int64_t(png_get_channels(png, info)) * png_get_bit_depth(png, info),
                                          png_get_interlace_type(png, info) != PNG_INTERLACE_NONE);
    if (stream / 1032 > st->dataBytes) problem = DeclaredSizeTooLarge(w, h, stream, st->dataBytes);
  }
  std::snprintf(st->error, sizeof st->error, "%s", problem.c_str());
  st->sizeRefused = !problem.empty();
  return problem.empty();
}

// Puts the passes of an interlaced image in place, channel by channel, each
// pass released as soon as it is placed.
bool PlacePasses(PngState* st) {
  Planes& out = st->planes;
  const size_t bytes = size_t(out.bytes);
  for (size_t c = 0; c < out.data.size(); ++c) {
    if (!out.Reach(c, out.height - 1)) return false;
    for (int pass = 0; pass < 7; ++pass) {
      Planes& p = st->passes[pass];
      if (p.data.empty() || p.width == 0 || p.height == 0) continue;
      const int32_t x0 = PNG_PASS_START_COL(pass), y0 = PNG_PASS_START_ROW(pass);
      const int32_t dx = 1 << PNG_PASS_COL_SHIFT(pass), dy = 1 << PNG_PASS_ROW_SHIFT(pass);
      for (int32_t py = 0; py < p.height; ++py) {
        const uint8_t* src = p.Row(c, py);
        uint8_t* dst = out.Row(c, y0 + py * dy);
        for (int32_t px = 0; px < p.width; ++px)
          std::memcpy(dst + (size_t(x0) + size_t(px) * size_t(dx)) * bytes, src + size_t(px) * bytes, bytes);
      }
      std::vector<uint8_t>().swap(p.data[c]);
    }
  }
  return true;
}

bool ReadPng(std::FILE* f, PngState* st) {
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, st, &PngError, &PngWarning, st, &PngMalloc,
                                             &PngFree);
  if (png == nullptr) {
    st->outOfMemory = true;
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (st->error[0] == 0) st->outOfMemory = true;
    return false;
  }
  auto refuse = [&](const char* why) {
    if (why != st->error) std::snprintf(st->error, sizeof st->error, "%s", why);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  };
  auto outOfMemory = [&] {
    st->outOfMemory = true;
    return refuse("out of memory");
  };
  png_init_io(png, f);
  png_set_user_limits(png, 0x7FFF, 0x7FFF);
  // Only the chunks that make the pixels are read; text, profiles and the
  // rest are skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  static const png_byte kSkipped[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
                                     "sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (!PngSizeAllowed(png, info, st)) return refuse(st->error);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16 && LittleEndian()) png_set_swap(png);
  // Interlaced images are read pass by pass (libpng's own interlace handling
  // would need the whole image from the first row on).
  png_read_update_info(png, info);

  st->width = png_get_image_width(png, info);
  st->height = png_get_image_height(png, info);
  st->channels = png_get_channels(png, info);
  st->bits = png_get_bit_depth(png, info);
  const int32_t w = int32_t(st->width), h = int32_t(st->height), n = st->channels, bytes = st->bits / 8;
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (bytes < 1 || rowBytes != size_t(w) * size_t(n) * size_t(bytes)) return refuse("unexpected row layout");
  if (!GrowSamples(st->row, rowBytes, rowBytes) || !st->planes.Init(w, h, n, bytes)) return outOfMemory();
  if (!interlaced) {
    for (int32_t y = 0; y < h; ++y) {
      png_read_row(png, st->row.data(), nullptr);
      if (!st->planes.PutRow(y, st->row.data())) return outOfMemory();
    }
  } else {
    for (int pass = 0; pass < 7; ++pass) {
      const int32_t pw = int32_t(PNG_PASS_COLS(st->width, pass)), ph = int32_t(PNG_PASS_ROWS(st->height, pass));
      if (pw == 0 || ph == 0) continue;  // libpng skips an empty pass
      Planes& p = st->passes[pass];
      if (!p.Init(pw, ph, n, bytes)) return outOfMemory();
      for (int32_t y = 0; y < ph; ++y) {
        png_read_row(png, st->row.data(), nullptr);
        if (!p.PutRow(y, st->row.data())) return outOfMemory();
      }
    }
    if (!PlacePasses(st)) return outOfMemory();
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Writes row y of the file's samples (interleaved, native order) at `row`.
using RowMaker = std::function<void(int32_t y, uint8_t* row)>;

size_t FileRowBytes(const ImageFile& im) { return size_t(im.width) * size_t(im.channels) * size_t(im.bits / 8); }

// Writes an image of `im`'s layout whose rows `rowOf` makes, one at a time.
bool WritePng(std::FILE* f, const ImageFile& im, const RowMaker& rowOf, PngState* st) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, st, &PngError, &PngWarning);
  if (png == nullptr) {
    std::snprintf(st->error, sizeof st->error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (st->error[0] == 0) std::snprintf(st->error, sizeof st->error, "out of memory");
    return false;
  }
  static const int kTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGB_ALPHA};
  const size_t rowBytes = FileRowBytes(im);
  if (!GrowSamples(st->row, rowBytes, rowBytes)) {
    png_destroy_write_struct(&png, &info);
    std::snprintf(st->error, sizeof st->error, "out of memory");
    return false;
  }
  png_set_write_fn(png, f, &PngWriteData, &PngFlush);
  png_set_IHDR(png, info, png_uint_32(im.width), png_uint_32(im.height), im.bits, kTypes[im.channels],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (im.bits == 16 && LittleEndian()) png_set_swap(png);
  for (int32_t y = 0; y < im.height; ++y) {
    rowOf(y, st->row.data());
    png_write_row(png, st->row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---------------------------------------------------------------------------
// TIFF. libtiff reports errors and warnings through handlers given to each
// file it opens; the last error and the warnings are kept per thread.

thread_local std::string tTiffError;
thread_local std::string tTiffRepair;  // the first warning that a strip or tile table was ignored or repaired

int TiffError(TIFF*, void*, const char*, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  tTiffError = buf;
  return 1;
}

// libtiff reads past a strip or tile table it cannot use by ignoring it or
// making one up from the image size; the pixels then come from the wrong
// bytes. Such a warning is kept, and the file refused.
int TiffWarning(TIFF*, void*, const char*, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  const std::string text = buf;
  static const char* const kTables[] = {"StripOffsets", "StripByteCounts", "TileOffsets", "TileByteCounts"};
  for (const char* table : kTables)
    if (text.find(table) != std::string::npos && tTiffRepair.empty()) tTiffRepair = text;
  return 1;
}

void InstallTiffHandlers() {
  static const bool installed = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)installed;
}

struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t != nullptr) TIFFClose(t);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens with this file's own error and warning handlers.
TIFF* OpenTiff(int fd, const char* path, const char* mode) {
  InstallTiffHandlers();
  tTiffError.clear();
  tTiffRepair.clear();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, &TiffError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, &TiffWarning, nullptr);
  TIFF* t = fd >= 0 ? TIFFFdOpenExt(fd, path, mode, opts) : TIFFOpenExt(path, mode, opts);
  TIFFOpenOptionsFree(opts);
  return t;
}

struct TiffRead {
  Planes planes;
  ImageFile format;  // layout and tags, no samples
};

// Reads the TIFF open on `fd` (which it takes over). Rows are read one by one
// into place, the samples growing with them.
void ReadTiff(const std::string& path, int fd, TiffRead& out) {
  auto fail = [&](const std::string& why) -> ImageIoError {
    return ImageIoError(path + ": " + why + (tTiffError.empty() ? "" : " (" + Excerpt(tTiffError, 200) + ")"));
  };
  TiffPtr t(OpenTiff(fd, path.c_str(), "r"));
  if (!t) {
    close(fd);
    throw fail("cannot open as TIFF");
  }
  auto refuseRepairs = [&] {
    if (!tTiffRepair.empty())
      throw ImageIoError(path + ": the file is damaged: libtiff can read it only by ignoring or rebuilding its strip "
                         "or tile table (" + Excerpt(tTiffRepair, 200) + ")");
  };
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h))
    throw fail("no image size");
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric)) throw fail("no photometric interpretation");
  if (TIFFIsTiled(t.get())) throw fail("tiled TIFF is not supported");
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK;
  if (!grey && photometric != PHOTOMETRIC_RGB) throw fail("only grey (min-is-black) and RGB TIFF are supported");
  if (grey ? (spp < 1 || spp > 2) : (spp < 3 || spp > 4))
    throw fail(std::to_string(spp) + " samples per pixel are not supported");
  const bool integer = (bps == 8 || bps == 16) && format == SAMPLEFORMAT_UINT;
  const bool floating = bps == 32 && format == SAMPLEFORMAT_IEEEFP;
  if (!integer && !floating)
    throw fail(std::to_string(bps) + "-bit samples of this format are not supported (8 or 16-bit unsigned, 32-bit float)");
  const std::string problem = ImageSizeProblem(w, h);
  if (!problem.empty()) throw ImageIoError(path + ": " + problem);
  refuseRepairs();

  ImageFile& im = out.format;
  im.width = int32_t(w);
  im.height = int32_t(h);
  im.channels = spp;
  im.bits = bps;
  uint16_t orientation = 0, extraCount = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(t.get(), TIFFTAG_ORIENTATION, &orientation)) im.orientation = orientation;
  if (TIFFGetField(t.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount >= 1 && extra != nullptr)
    im.extraSample = extra[0];

  const size_t bytes = size_t(bps / 8);
  const auto memory = [&] { return ImageIoError(path + ": " + OutOfMemory(w, h, int64_t(w) * h * spp * int64_t(bytes))); };
  if (!out.planes.Init(int32_t(w), int32_t(h), spp, int32_t(bytes))) throw memory();
  const tmsize_t scanline = TIFFScanlineSize(t.get());
  auto readFailed = [&](uint32_t y) {
    refuseRepairs();
    return fail("cannot read row " + std::to_string(y));
  };
  if (planar == PLANARCONFIG_CONTIG) {
    if (scanline < tmsize_t(size_t(w) * spp * bytes)) throw fail("unexpected scanline size");
    std::vector<uint8_t> buf(static_cast<size_t>(scanline));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t.get(), buf.data(), y, 0) < 0) throw readFailed(y);
      if (!out.planes.PutRow(int32_t(y), buf.data())) throw memory();
    }
  } else {
    // Separate planes: each plane's rows in turn, straight into place.
    if (scanline < tmsize_t(size_t(w) * bytes)) throw fail("unexpected scanline size");
    std::vector<uint8_t> buf(static_cast<size_t>(scanline));
    for (uint16_t s = 0; s < spp; ++s) {
      for (uint32_t y = 0; y < h; ++y) {
        if (!out.planes.Reach(s, int32_t(y))) throw memory();
        if (TIFFReadScanline(t.get(), buf.data(), y, s) < 0) throw readFailed(y);
        std::memcpy(out.planes.Row(s, int32_t(y)), buf.data(), out.planes.RowBytes());
      }
    }
  }
  refuseRepairs();
}

// Writes a TIFF of `im`'s layout and tags, whose rows `rowOf` makes, at
// writePath; messages name `name`.
void WriteTiff(const std::string& writePath, const std::string& name, const ImageFile& im, const RowMaker& rowOf) {
  auto fail = [&](const std::string& why, int err) -> ImageIoError {
    std::string text = name + ": " + why;
    if (err != 0) text += ": " + std::string(std::strerror(err));
    if (!tTiffError.empty()) text += " (" + Excerpt(tTiffError, 200) + ")";
    return ImageIoError(text);
  };
  errno = 0;
  TiffPtr t(OpenTiff(-1, writePath.c_str(), "w"));
  if (!t) throw fail("cannot create", errno);
  const bool rgb = im.channels >= 3;
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, uint32_t(im.width));
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, uint32_t(im.height));
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(im.channels));
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(im.bits));
  TIFFSetField(t.get(), TIFFTAG_SAMPLEFORMAT, uint16_t(im.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, uint16_t(rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
  // The tags that say how the image displays, as the input had them.
  if (im.orientation != 0) TIFFSetField(t.get(), TIFFTAG_ORIENTATION, uint16_t(im.orientation));
  if ((im.channels == 2 || im.channels == 4) && im.extraSample >= 0) {
    const uint16_t extra[] = {uint16_t(im.extraSample)};
    TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
  }
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
  std::vector<uint8_t> row(FileRowBytes(im));
  for (int32_t y = 0; y < im.height; ++y) {
    rowOf(y, row.data());  // afresh for every row: libtiff may encode in place
    errno = 0;
    if (TIFFWriteScanline(t.get(), row.data(), uint32_t(y), 0) < 0) throw fail("cannot write row " + std::to_string(y), errno);
  }
  errno = 0;
  if (!TIFFFlush(t.get())) throw fail("cannot finish the file", errno);
}

void CheckLayout(const ImageFile& im) {
  if (im.width < 1 || im.height < 1 || im.channels < 1 || im.channels > 4 ||
      (im.bits != 8 && im.bits != 16 && im.bits != 32) ||
      im.samples.size() != im.SampleCount() * size_t(im.bits / 8))
    throw ImageIoError("image layout is inconsistent");
}

// An image file decoded into planes at the file's values.
struct Decoded {
  Planes planes;
  ImageFile format;  // layout and tags, no samples
};

// Decodes the image file open on `fd` (which it takes over and closes) by
// its contents: PNG or TIFF.
void Decode(const std::string& path, int fd, int64_t fileBytes, Decoded& out) {
  unsigned char sig[8] = {0};
  size_t got = 0;
  while (got < sizeof sig) {
    const ssize_t n = pread(fd, sig + got, sizeof sig - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      throw ImageIoError(path + ": " + std::strerror(err));
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got == 0) {
    close(fd);
    throw ImageIoError(path + ": the file is empty, not an image");
  }
  if (got == 8 && png_sig_cmp(sig, 0, 8) == 0) {
    auto st = std::make_unique<PngState>();
    st->fileBytes = fileBytes;
    const std::string damaged = ScanPngChunks(fd, fileBytes, &st->dataBytes);
    if (!damaged.empty()) {
      close(fd);
      throw ImageIoError(path + ": " + damaged);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
      const int err = errno;
      close(fd);
      throw ImageIoError(path + ": " + std::strerror(err));
    }
    FilePtr f(fdopen(fd, "rb"));
    if (!f) {
      const int err = errno;
      close(fd);
      throw ImageIoError(path + ": " + std::strerror(err));
    }
    if (!ReadPng(f.get(), st.get())) {
      if (st->sizeRefused) throw ImageIoError(path + ": " + st->error);
      if (st->outOfMemory) {
        if (st->width == 0) throw ImageIoError(path + ": out of memory while decoding the image");
        const int64_t channels = st->channels != 0 ? st->channels : 4, bytes = st->bits >= 8 ? st->bits / 8 : 1;
        throw ImageIoError(path + ": " + OutOfMemory(st->width, st->height, st->width * st->height * channels * bytes));
      }
      throw ImageIoError(path + ": not a readable PNG (" + Excerpt(st->error, 200) + ")");
    }
    if (st->bits != 8 && st->bits != 16)
      throw ImageIoError(path + ": PNG bit depth " + std::to_string(st->bits) + " is not supported");
    out.format.width = int32_t(st->width);
    out.format.height = int32_t(st->height);
    out.format.channels = st->channels;
    out.format.bits = st->bits;
    out.format.extraSample = st->channels == 2 || st->channels == 4 ? EXTRASAMPLE_UNASSALPHA : -1;
    out.planes = std::move(st->planes);
    return;
  }
  const bool tiff = got >= 4 && ((sig[0] == 'I' && sig[1] == 'I' && sig[2] == 42 && sig[3] == 0) ||
                                 (sig[0] == 'M' && sig[1] == 'M' && sig[2] == 0 && sig[3] == 42));
  if (!tiff) {
    close(fd);
    throw ImageIoError(path + ": neither a PNG nor a TIFF file");
  }
  TiffRead read;
  ReadTiff(path, fd, read);
  out.planes = std::move(read.planes);
  out.format = read.format;
}

// Opens `path` (a regular file only) and decodes it; *keep, when given,
// receives a second descriptor of the file, left open.
void DecodeFile(const std::string& path, Decoded& out, int* keep) {
  int fd = -1;
  int64_t fileBytes = 0;
  try {
    InputFile file(path);
    fileBytes = file.Size();
    if (keep != nullptr) {
      *keep = fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
      if (*keep < 0) throw ImageIoError(path + ": " + std::strerror(errno));
    }
    fd = file.Release();
  } catch (const FileError& e) {
    throw ImageIoError(e.what());
  }
  Decode(path, fd, fileBytes, out);
}

// The file's state: a change of its contents changes it.
std::string Identity(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::string();
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

// Makes row y of the file from the document: the document's samples
// interleaved; at 16 bits mapped back to 0..65535, except that a sample the
// document still holds as it was given keeps the file's value, which
// `original(c, x)` gives for row y (null when there is none).
template <class Original>
void FileRowFromDocument(const Document& doc, int32_t y, uint8_t* row, const Original& original) {
  const int32_t n = doc.Planes(), w = doc.Width();
  const size_t bytes = size_t(doc.BytesPerSample());
  for (int32_t c = 0; c < n; ++c) {
    const uint8_t* src = doc.SampleAddress(c, 0, y);
    uint8_t* dst = row + size_t(c) * bytes;
    const size_t step = size_t(n) * bytes;
    if (doc.Depth() != 16) {
      for (int32_t x = 0; x < w; ++x) std::memcpy(dst + size_t(x) * step, src + size_t(x) * bytes, bytes);
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      uint16_t host, file;
      std::memcpy(&host, src + 2 * size_t(x), 2);
      const uint8_t* given = original(c, x);
      if (given != nullptr) std::memcpy(&file, given, 2);
      if (given == nullptr || host != To15Bit(file)) file = From15Bit(host);
      std::memcpy(dst + size_t(x) * step, &file, 2);
    }
  }
}

void CheckMatches(const Document& doc, const ImageFile& format) {
  if (doc.Width() != format.width || doc.Height() != format.height || doc.Planes() != format.channels ||
      doc.Depth() != format.bits)
    throw ImageIoError("the document no longer matches the image it came from");
}

// Writes the rows into the replacement's new file by its target's extension.
void WriteRows(ReplacementFile& file, const ImageFile& format, const RowMaker& rowOf) {
  const std::string& name = file.target();
  std::string why;
  if (!CanWriteImage(name, format, &why)) throw ImageIoError(name + ": " + why);
  if (EndsWith(Lower(name), ".png")) {
    FilePtr f(std::fopen(file.path().c_str(), "wb"));
    if (!f) throw ImageIoError(name + ": " + std::strerror(errno));
    auto st = std::make_unique<PngState>();
    if (!WritePng(f.get(), format, rowOf, st.get())) throw ImageIoError(name + ": cannot write PNG (" + st->error + ")");
    errno = 0;
    if (std::fclose(f.release()) != 0) throw ImageIoError(name + ": " + std::strerror(errno));
    return;
  }
  WriteTiff(file.path(), name, format, rowOf);
}

}  // namespace

std::string ImageSizeProblem(int64_t width, int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width < 1 || height < 1) return "the image has no pixels (" + size + ")";
  if (width > kMaxImageSide || height > kMaxImageSide)
    return "the image is " + size + "; zo-host takes at most " + std::to_string(kMaxImageSide) + " pixels a side";
  // The filter's working copy: 3 planes of 32-bit floats, rows padded to 64 bytes, in one block.
  const int64_t rowBytes = (width * 4 + 63) / 64 * 64;
  const int64_t maxRows = kMaxFilterBlockBytes / (3 * rowBytes);
  if (height > maxRows)
    return "the image is " + size + ", more than the filter can take: its working copy (3 planes of 32-bit floats, rows "
           "padded to 64 bytes) must fit in " + std::to_string(kMaxFilterBlockBytes) + " bytes, which at this width allows " +
           std::to_string(maxRows) + " rows (about 179 million pixels in all)";
  return std::string();
}

ImageFile ReadImage(const std::string& path) {
  Decoded d;
  DecodeFile(path, d, nullptr);
  ImageFile im = d.format;
  const size_t n = size_t(im.channels), bytes = size_t(im.bits / 8);
  try {
    im.samples.resize(im.SampleCount() * bytes);
  } catch (const std::bad_alloc&) {
    throw ImageIoError(path + ": " + OutOfMemory(im.width, im.height, int64_t(im.SampleCount() * bytes)));
  }
  // Channel by channel, each released once in place.
  const size_t pixels = size_t(im.width) * size_t(im.height);
  for (size_t c = 0; c < n; ++c) {
    const uint8_t* src = d.planes.data[c].data();
    uint8_t* dst = im.samples.data() + c * bytes;
    for (size_t i = 0; i < pixels; ++i) std::memcpy(dst + i * n * bytes, src + i * bytes, bytes);
    std::vector<uint8_t>().swap(d.planes.data[c]);
  }
  return im;
}

SourceImage::~SourceImage() {
  if (fd_ >= 0) close(fd_);
}

SourceImage::SourceImage(SourceImage&& other) noexcept
    : format_(std::move(other.format_)), path_(std::move(other.path_)), fd_(other.fd_), identity_(std::move(other.identity_)) {
  other.fd_ = -1;
}

SourceImage& SourceImage::operator=(SourceImage&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    format_ = std::move(other.format_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    identity_ = std::move(other.identity_);
    other.fd_ = -1;
  }
  return *this;
}

DocumentFile ReadDocument(const std::string& path) {
  DocumentFile out;
  SourceImage& src = out.source;
  src.path_ = path;
  Decoded d;
  DecodeFile(path, d, &src.fd_);
  src.format_ = d.format;
  if (src.format_.bits == 16) {
    // Only a 16-bit file's values are needed again.
    src.identity_ = Identity(src.fd_);
    for (std::vector<uint8_t>& plane : d.planes.data) {
      for (size_t i = 0; i + 1 < plane.size(); i += 2) {
        uint16_t v;
        std::memcpy(&v, &plane[i], 2);
        v = To15Bit(v);
        std::memcpy(&plane[i], &v, 2);
      }
    }
  } else {
    close(src.fd_);
    src.fd_ = -1;
  }
  out.document = Document(d.format.width, d.format.height, d.format.bits, std::move(d.planes.data));
  return out;
}

void WriteDocumentFile(ReplacementFile& file, const Document& doc, const SourceImage& source) {
  const ImageFile& format = source.format_;
  CheckMatches(doc, format);
  Decoded original;
  if (format.bits == 16 && source.fd_ >= 0) {
    // The file again, for the values the document holds mapped; it must be
    // as it was when read.
    const std::string changed = source.path_ + ": the file changed while the filter ran; its samples cannot be kept";
    if (Identity(source.fd_) != source.identity_) throw ImageIoError(changed);
    const int fd = fcntl(source.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw ImageIoError(source.path_ + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
      const int err = errno;
      close(fd);
      throw ImageIoError(source.path_ + ": " + std::strerror(err));
    }
    Decode(source.path_, fd, int64_t(st.st_size), original);
    const ImageFile& again = original.format;
    if (again.width != format.width || again.height != format.height || again.channels != format.channels ||
        again.bits != format.bits)
      throw ImageIoError(changed);
  }
  const bool haveOriginal = !original.planes.data.empty();
  WriteRows(file, format, [&](int32_t y, uint8_t* row) {
    FileRowFromDocument(doc, y, row, [&](int32_t c, int32_t x) -> const uint8_t* {
      return haveOriginal ? original.planes.Row(size_t(c), y) + 2 * size_t(x) : nullptr;
    });
  });
}

bool CanWriteImage(const std::string& path, int32_t bits, std::string* why) {
  const std::string lower = Lower(path);
  std::string reason;
  if (EndsWith(lower, ".png")) {
    if (bits == 32) reason = "a 32-bit float image can only be written as TIFF (.tif or .tiff)";
  } else if (!EndsWith(lower, ".tif") && !EndsWith(lower, ".tiff")) {
    reason = "output file name must end in .png, .tif or .tiff";
  }
  if (why != nullptr) *why = reason;
  return reason.empty();
}

bool CanWriteImage(const std::string& path, const ImageFile& image, std::string* why) {
  if (!CanWriteImage(path, image.bits, why)) return false;
  if (!EndsWith(Lower(path), ".png")) return true;
  std::string reason;
  if (image.orientation > 1)
    reason = "the image has TIFF orientation " + std::to_string(image.orientation) +
             " (not top-left), which PNG cannot keep; write it as TIFF (.tif or .tiff)";
  else if ((image.channels == 2 || image.channels == 4) && image.extraSample >= 0 &&
           image.extraSample != EXTRASAMPLE_UNASSALPHA)
    reason = std::string("the image's extra channel is ") +
             (image.extraSample == EXTRASAMPLE_ASSOCALPHA ? "premultiplied alpha" : "of unspecified meaning") +
             " (TIFF extra samples " + std::to_string(image.extraSample) +
             "), which PNG cannot keep; write it as TIFF (.tif or .tiff)";
  if (why != nullptr) *why = reason;
  return reason.empty();
}

void WriteImageFile(ReplacementFile& file, const ImageFile& image) {
  CheckLayout(image);
  const size_t rowBytes = FileRowBytes(image);
  WriteRows(file, image, [&](int32_t y, uint8_t* row) {
    std::memcpy(row, image.samples.data() + size_t(y) * rowBytes, rowBytes);
  });
}

void WriteImage(const std::string& path, const ImageFile& image) {
  CheckLayout(image);
  std::string why;
  if (!CanWriteImage(path, image, &why)) throw ImageIoError(path + ": " + why);
  try {
    ReplacementFile file(path);
    WriteImageFile(file, image);
    file.Commit();
  } catch (const FileError& e) {
    throw ImageIoError(e.what());
  }
}

uint16_t To15Bit(uint16_t v) { return uint16_t((uint32_t(v) * 65536u + 65535u) / 131070u); }

uint16_t From15Bit(uint16_t s) {
  const uint64_t v = (uint64_t(s) * 131070u + 32768u) / 65536u;
  return uint16_t(std::min<uint64_t>(v, 65535u));
}

Document DocumentFromImage(const ImageFile& im) {
  CheckLayout(im);
  Document doc(im.width, im.height, im.channels, im.bits);
  const size_t bytes = size_t(im.bits / 8);
  for (int32_t y = 0; y < im.height; ++y) {
    for (int32_t x = 0; x < im.width; ++x) {
      for (int32_t c = 0; c < im.channels; ++c) {
        const uint8_t* src = im.samples.data() + ((size_t(y) * size_t(im.width) + size_t(x)) * size_t(im.channels) + size_t(c)) * bytes;
        uint8_t* dst = doc.SampleAddress(c, x, y);
        if (im.bits == 16) {
          uint16_t v;
          std::memcpy(&v, src, 2);
          v = To15Bit(v);
          std::memcpy(dst, &v, 2);
        } else {
          std::memcpy(dst, src, bytes);
        }
      }
    }
  }
  return doc;
}

ImageFile ImageFromDocument(const Document& doc, const ImageFile& original) {
  CheckLayout(original);
  CheckMatches(doc, original);
  ImageFile im = original;
  const size_t rowBytes = FileRowBytes(im), n = size_t(im.channels);
  for (int32_t y = 0; y < im.height; ++y) {
    const uint8_t* given = original.samples.data() + size_t(y) * rowBytes;
    FileRowFromDocument(doc, y, im.samples.data() + size_t(y) * rowBytes,
                        [&](int32_t c, int32_t x) { return given + (size_t(x) * n + size_t(c)) * 2; });
  }
  return im;
}

std::vector<uint8_t> SelectionFromMask(const ImageFile& mask, int32_t width, int32_t height) {
  CheckLayout(mask);
  if (mask.channels > 2)
    throw ImageIoError("the selection mask must be a grey image, not one of " + std::to_string(mask.channels) +
                       " channels");
  if (mask.width != width || mask.height != height)
    throw ImageIoError("the selection mask is " + std::to_string(mask.width) + " x " + std::to_string(mask.height) +
                       ", the image " + std::to_string(width) + " x " + std::to_string(height));
  std::vector<uint8_t> coverage(size_t(width) * size_t(height));
  const size_t bytes = size_t(mask.bits / 8);
  for (size_t i = 0; i < coverage.size(); ++i) {
    const uint8_t* s = mask.samples.data() + i * size_t(mask.channels) * bytes;
    bool selected;
    if (mask.bits == 8) {
      selected = *s >= 128;
    } else if (mask.bits == 16) {
      uint16_t v;
      std::memcpy(&v, s, 2);
      selected = v >= 32768;
    } else {
      float v;
      std::memcpy(&v, s, 4);
      selected = v >= 0.5f;
    }
    coverage[i] = selected ? 255 : 0;
  }
  return coverage;
}

}  // namespace zohost
