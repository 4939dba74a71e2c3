// TIFF files through libtiff: reading strips into planes, with libtiff's
// errors and warnings caught per file, and writing row by row.
#include "host/tiff_file.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "host/files.h"

namespace zohost {

namespace {

// libtiff reports errors and warnings through handlers given to each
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

}  // namespace

TiffReader::TiffReader(const std::string& path, int fd) : path_(path) {
  // Read without mapping the file into memory: a mapped page past the end
  // of a file cut short meanwhile would end the process (SIGBUS), where a
  // read reports the error.
  tif_ = OpenTiff(fd, path.c_str(), "rm");
  if (tif_ == nullptr) {
    close(fd);
    throw Fail("cannot open as TIFF");
  }
  try {
    ReadLayout();
  } catch (...) {
    TIFFClose(tif_);
    throw;
  }
}

TiffReader::~TiffReader() { TIFFClose(tif_); }

ImageIoError TiffReader::Fail(const std::string& why) const {
  return ImageIoError(path_ + ": " + why + (tTiffError.empty() ? "" : " (" + Excerpt(tTiffError, 200) + ")"));
}

void TiffReader::RefuseRepairs() const {
  if (!tTiffRepair.empty())
    throw ImageIoError(path_ + ": the file is damaged: libtiff can read it only by ignoring or rebuilding its strip "
                       "or tile table (" + Excerpt(tTiffRepair, 200) + ")");
}

void TiffReader::ReadLayout() {
  TIFF* t = tif_;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)) throw Fail("no image size");
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) throw Fail("no photometric interpretation");
  if (TIFFIsTiled(t)) throw Fail("tiled TIFF is not supported");
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK;
  if (!grey && photometric != PHOTOMETRIC_RGB) throw Fail("only grey (min-is-black) and RGB TIFF are supported");
  if (grey ? (spp < 1 || spp > 2) : (spp < 3 || spp > 4))
    throw Fail(std::to_string(spp) + " samples per pixel are not supported");
  const bool integer = (bps == 8 || bps == 16) && format == SAMPLEFORMAT_UINT;
  const bool floating = bps == 32 && format == SAMPLEFORMAT_IEEEFP;
  if (!integer && !floating)
    throw Fail(std::to_string(bps) + "-bit samples of this format are not supported (8 or 16-bit unsigned, 32-bit float)");
  const std::string problem = ImageSizeProblem(w, h);
  if (!problem.empty()) throw ImageIoError(path_ + ": " + problem);
  RefuseRepairs();

  ImageFile& im = format_;
  im.width = int32_t(w);
  im.height = int32_t(h);
  im.channels = spp;
  im.bits = bps;
  uint16_t orientation = 0, extraCount = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation)) im.orientation = orientation;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount >= 1 && extra != nullptr)
    im.extraSample = extra[0];
  separatePlanes_ = planar != PLANARCONFIG_CONTIG;
}

void TiffReader::ReadPlanes(Planes& out) {
  TIFF* t = tif_;
  const uint32_t w = uint32_t(format_.width), h = uint32_t(format_.height);
  const uint16_t spp = uint16_t(format_.channels);
  const size_t bytes = size_t(format_.bits / 8);
  const auto memory = [&] { return DecodeMemoryError(path_ + ": " + OutOfMemory(w, h, int64_t(w) * h * spp * int64_t(bytes))); };
  if (!out.Init(int32_t(w), int32_t(h), spp, int32_t(bytes))) throw memory();
  const tmsize_t scanline = TIFFScanlineSize(t);
  auto readFailed = [&](uint32_t y) {
    RefuseRepairs();
    return Fail("cannot read row " + std::to_string(y));
  };
  if (!separatePlanes_) {
    if (scanline < tmsize_t(size_t(w) * spp * bytes)) throw Fail("unexpected scanline size");
    std::vector<uint8_t> buf(static_cast<size_t>(scanline));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t, buf.data(), y, 0) < 0) throw readFailed(y);
      if (!out.PutRow(int32_t(y), buf.data())) throw memory();
    }
  } else {
    // Separate planes: each plane's rows in turn, straight into place.
    if (scanline < tmsize_t(size_t(w) * bytes)) throw Fail("unexpected scanline size");
    std::vector<uint8_t> buf(static_cast<size_t>(scanline));
    for (uint16_t s = 0; s < spp; ++s) {
      for (uint32_t y = 0; y < h; ++y) {
        if (!out.Reach(s, int32_t(y))) throw memory();
        if (TIFFReadScanline(t, buf.data(), y, s) < 0) throw readFailed(y);
        std::memcpy(out.Row(s, int32_t(y)), buf.data(), out.RowBytes());
      }
    }
  }
  RefuseRepairs();
}

void WriteTiffFile(const std::string& writePath, const std::string& name, const ImageFile& im, const RowMaker& rowOf) {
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
  // The tags that say how the image displays, as the input had them; an
  // alpha no tag described is written as AlphaMeaning takes it.
  if (im.orientation != 0) TIFFSetField(t.get(), TIFFTAG_ORIENTATION, uint16_t(im.orientation));
  if (const int32_t alpha = AlphaMeaning(im); alpha >= 0) {
    const uint16_t extra[] = {uint16_t(alpha)};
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

}  // namespace zohost
