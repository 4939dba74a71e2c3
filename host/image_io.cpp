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
#include <memory>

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

// ---------------------------------------------------------------------------
// PNG. libpng reports errors by longjmp, so the work runs in functions whose
// C++ objects all live in a state record made before setjmp.

struct PngState {
  ImageFile image;
  std::vector<png_bytep> rows;
  char error[256] = {0};
};

void PngError(png_structp png, png_const_charp message) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->error, sizeof st->error, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(std::FILE* f, PngState* st) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, &PngError, &PngWarning);
  if (png == nullptr) {
    std::snprintf(st->error, sizeof st->error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (st->error[0] == 0) std::snprintf(st->error, sizeof st->error, "out of memory");
    return false;
  }
  png_init_io(png, f);
  png_set_user_limits(png, 0x7FFF, 0x7FFF);
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16 && LittleEndian()) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  ImageFile& im = st->image;
  im.width = int32_t(png_get_image_width(png, info));
  im.height = int32_t(png_get_image_height(png, info));
  im.channels = png_get_channels(png, info);
  im.bits = png_get_bit_depth(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != size_t(im.width) * size_t(im.channels) * size_t(im.bits / 8)) {
    std::snprintf(st->error, sizeof st->error, "unexpected row layout");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  im.samples.resize(rowBytes * size_t(im.height));
  st->rows.resize(size_t(im.height));
  for (int32_t y = 0; y < im.height; ++y) st->rows[size_t(y)] = im.samples.data() + size_t(y) * rowBytes;
  png_read_image(png, st->rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool WritePng(std::FILE* f, const ImageFile& im, PngState* st) {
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
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(im.width), png_uint_32(im.height), im.bits, kTypes[im.channels],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (im.bits == 16 && LittleEndian()) png_set_swap(png);
  const size_t rowBytes = size_t(im.width) * size_t(im.channels) * size_t(im.bits / 8);
  st->rows.resize(size_t(im.height));
  for (int32_t y = 0; y < im.height; ++y)
    st->rows[size_t(y)] = const_cast<png_bytep>(im.samples.data() + size_t(y) * rowBytes);
  png_write_image(png, st->rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---------------------------------------------------------------------------
// TIFF. libtiff reports errors through a process-wide handler; the last
// message is kept per thread.

thread_local std::string tTiffError;

void TiffError(const char*, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  tTiffError = buf;
}

void InstallTiffHandlers() {
  static const bool installed = [] {
    TIFFSetErrorHandler(&TiffError);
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

ImageFile ReadTiff(const std::string& path) {
  InstallTiffHandlers();
  tTiffError.clear();
  auto fail = [&](const std::string& why) -> ImageIoError {
    return ImageIoError(path + ": " + why + (tTiffError.empty() ? "" : " (" + tTiffError + ")"));
  };
  TiffPtr t(TIFFOpen(path.c_str(), "r"));
  if (!t) throw fail("cannot open as TIFF");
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
  if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF) throw fail("image size is not 1 to 32767 a side");

  ImageFile im;
  im.width = int32_t(w);
  im.height = int32_t(h);
  im.channels = spp;
  im.bits = bps;
  const size_t bytes = size_t(bps / 8);
  const size_t rowBytes = size_t(w) * spp * bytes;
  im.samples.resize(rowBytes * h);
  const tmsize_t scanline = TIFFScanlineSize(t.get());
  if (planar == PLANARCONFIG_CONTIG) {
    if (scanline < tmsize_t(rowBytes)) throw fail("unexpected scanline size");
    std::vector<uint8_t> buf(static_cast<size_t>(scanline));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t.get(), buf.data(), y, 0) < 0) throw fail("cannot read row " + std::to_string(y));
      std::memcpy(im.samples.data() + y * rowBytes, buf.data(), rowBytes);
    }
  } else {
    if (scanline < tmsize_t(size_t(w) * bytes)) throw fail("unexpected scanline size");
    std::vector<uint8_t> buf(static_cast<size_t>(scanline));
    for (uint16_t s = 0; s < spp; ++s) {
      for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t.get(), buf.data(), y, s) < 0) throw fail("cannot read row " + std::to_string(y));
        for (uint32_t x = 0; x < w; ++x)
          std::memcpy(im.samples.data() + y * rowBytes + (size_t(x) * spp + s) * bytes, buf.data() + x * bytes, bytes);
      }
    }
  }
  return im;
}

void WriteTiff(const std::string& path, const ImageFile& im) {
  InstallTiffHandlers();
  tTiffError.clear();
  auto fail = [&](const std::string& why) -> ImageIoError {
    return ImageIoError(path + ": " + why + (tTiffError.empty() ? "" : " (" + tTiffError + ")"));
  };
  TiffPtr t(TIFFOpen(path.c_str(), "w"));
  if (!t) throw fail("cannot create");
  const bool rgb = im.channels >= 3;
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, uint32_t(im.width));
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, uint32_t(im.height));
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(im.channels));
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(im.bits));
  TIFFSetField(t.get(), TIFFTAG_SAMPLEFORMAT, uint16_t(im.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, uint16_t(rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
  if (im.channels == 2 || im.channels == 4) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
  }
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
  const size_t rowBytes = size_t(im.width) * size_t(im.channels) * size_t(im.bits / 8);
  std::vector<uint8_t> row(rowBytes);
  for (int32_t y = 0; y < im.height; ++y) {
    std::memcpy(row.data(), im.samples.data() + size_t(y) * rowBytes, rowBytes);  // libtiff may encode in place
    if (TIFFWriteScanline(t.get(), row.data(), uint32_t(y), 0) < 0) throw fail("cannot write row " + std::to_string(y));
  }
  if (!TIFFFlush(t.get())) throw fail("cannot finish the file");
}

void CheckLayout(const ImageFile& im) {
  if (im.width < 1 || im.height < 1 || im.channels < 1 || im.channels > 4 ||
      (im.bits != 8 && im.bits != 16 && im.bits != 32) ||
      im.samples.size() != im.SampleCount() * size_t(im.bits / 8))
    throw ImageIoError("image layout is inconsistent");
}

}  // namespace

ImageFile ReadImage(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) throw ImageIoError(path + ": " + std::strerror(errno));
  unsigned char sig[8] = {0};
  const size_t got = std::fread(sig, 1, sizeof sig, f.get());
  if (got == 8 && png_sig_cmp(sig, 0, 8) == 0) {
    auto st = std::make_unique<PngState>();
    std::rewind(f.get());
    if (!ReadPng(f.get(), st.get())) throw ImageIoError(path + ": not a readable PNG (" + st->error + ")");
    if (st->image.bits != 8 && st->image.bits != 16)
      throw ImageIoError(path + ": PNG bit depth " + std::to_string(st->image.bits) + " is not supported");
    return std::move(st->image);
  }
  const bool tiff = got >= 4 && ((sig[0] == 'I' && sig[1] == 'I' && sig[2] == 42 && sig[3] == 0) ||
                                 (sig[0] == 'M' && sig[1] == 'M' && sig[2] == 0 && sig[3] == 42));
  if (!tiff) throw ImageIoError(path + ": neither a PNG nor a TIFF file");
  f.reset();
  return ReadTiff(path);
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

void WriteImage(const std::string& path, const ImageFile& image) {
  CheckLayout(image);
  std::string why;
  if (!CanWriteImage(path, image.bits, &why)) throw ImageIoError(path + ": " + why);
  if (EndsWith(Lower(path), ".png")) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) throw ImageIoError(path + ": " + std::strerror(errno));
    auto st = std::make_unique<PngState>();
    if (!WritePng(f.get(), image, st.get())) throw ImageIoError(path + ": cannot write PNG (" + st->error + ")");
    if (std::fclose(f.release()) != 0) throw ImageIoError(path + ": " + std::strerror(errno));
    return;
  }
  WriteTiff(path, image);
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
  if (doc.Width() != original.width || doc.Height() != original.height || doc.Planes() != original.channels ||
      doc.Depth() != original.bits)
    throw ImageIoError("the document no longer matches the image it came from");
  ImageFile im = original;
  const size_t bytes = size_t(im.bits / 8);
  for (int32_t y = 0; y < im.height; ++y) {
    for (int32_t x = 0; x < im.width; ++x) {
      for (int32_t c = 0; c < im.channels; ++c) {
        uint8_t* dst = im.samples.data() + ((size_t(y) * size_t(im.width) + size_t(x)) * size_t(im.channels) + size_t(c)) * bytes;
        const uint8_t* src = doc.SampleAddress(c, x, y);
        if (im.bits == 16) {
          uint16_t host, file;
          std::memcpy(&host, src, 2);
          std::memcpy(&file, dst, 2);
          if (host != To15Bit(file)) {
            file = From15Bit(host);
            std::memcpy(dst, &file, 2);
          }
        } else {
          std::memcpy(dst, src, bytes);
        }
      }
    }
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
