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
#include <new>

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

std::string DeclaredSizeTooLarge(int64_t w, int64_t h, int64_t sampleBytes, int64_t fileBytes) {
  return "the file declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels (" +
         std::to_string(sampleBytes) + " bytes of samples), more than its " + std::to_string(fileBytes) +
         " bytes can hold; it is damaged or truncated";
}

// ---------------------------------------------------------------------------
// PNG. libpng reports errors by longjmp, so the work runs in functions whose
// C++ objects all live in a state record made before setjmp.

struct PngState {
  ImageFile image;
  std::vector<png_bytep> rows;
  int64_t fileBytes = 0;  // size of the file read
  bool sizeRefused = false;
  char error[256] = {0};
};

void PngError(png_structp png, png_const_charp message) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->error, sizeof st->error, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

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

// The declared size against the host's limits and against what the file can
// hold (deflate expands at most 1032 times), before anything is allocated;
// false with the reason in st->error.
bool PngSizeAllowed(png_structp png, png_infop info, PngState* st) {
  const int64_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  std::string problem = ImageSizeProblem(w, h);
  if (problem.empty()) {
    const int64_t packed = h * ((w * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8);
    if (packed / 1032 > st->fileBytes) problem = DeclaredSizeTooLarge(w, h, packed, st->fileBytes);
  }
  std::snprintf(st->error, sizeof st->error, "%s", problem.c_str());
  st->sizeRefused = !problem.empty();
  return problem.empty();
}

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
  auto refuse = [&](const char* why) {
    if (why != st->error) std::snprintf(st->error, sizeof st->error, "%s", why);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  };
  png_init_io(png, f);
  png_set_user_limits(png, 0x7FFF, 0x7FFF);
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  if (!PngSizeAllowed(png, info, st)) return refuse(st->error);

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16 && LittleEndian()) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  ImageFile& im = st->image;
  im.width = int32_t(png_get_image_width(png, info));
  im.height = int32_t(png_get_image_height(png, info));
  im.channels = png_get_channels(png, info);
  im.bits = png_get_bit_depth(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != size_t(im.width) * size_t(im.channels) * size_t(im.bits / 8)) return refuse("unexpected row layout");
  const size_t total = rowBytes * size_t(im.height);
  if (passes > 1) {
    // Interlaced: every pass visits the whole image.
    if (!GrowSamples(im.samples, total, total)) return refuse("out of memory");
    st->rows.resize(size_t(im.height));
    for (int32_t y = 0; y < im.height; ++y) st->rows[size_t(y)] = im.samples.data() + size_t(y) * rowBytes;
    png_read_image(png, st->rows.data());
  } else {
    // Row by row into place: a file that ends early fails before the memory
    // of the rows it lacks is taken.
    for (int32_t y = 0; y < im.height; ++y) {
      if (!GrowSamples(im.samples, (size_t(y) + 1) * rowBytes, total)) return refuse("out of memory");
      png_read_row(png, im.samples.data() + size_t(y) * rowBytes, nullptr);
    }
  }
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
  png_set_write_fn(png, f, &PngWriteData, &PngFlush);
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

// Reads the TIFF open on `fd` (which it takes over). Rows are read one by one
// into place, the samples growing with them.
ImageFile ReadTiff(const std::string& path, int fd) {
  InstallTiffHandlers();
  tTiffError.clear();
  auto fail = [&](const std::string& why) -> ImageIoError {
    return ImageIoError(path + ": " + why + (tTiffError.empty() ? "" : " (" + Excerpt(tTiffError, 200) + ")"));
  };
  TiffPtr t(TIFFFdOpen(fd, path.c_str(), "r"));
  if (!t) {
    close(fd);
    throw fail("cannot open as TIFF");
  }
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

  ImageFile im;
  im.width = int32_t(w);
  im.height = int32_t(h);
  im.channels = spp;
  im.bits = bps;
  const size_t bytes = size_t(bps / 8);
  const size_t rowBytes = size_t(w) * spp * bytes;
  const size_t total = rowBytes * h;
  auto grow = [&](uint32_t rows) {
    if (!GrowSamples(im.samples, size_t(rows) * rowBytes, total)) throw std::bad_alloc();
  };
  const tmsize_t scanline = TIFFScanlineSize(t.get());
  auto readFailed = [&](uint32_t y) { return fail("cannot read row " + std::to_string(y)); };
  if (planar == PLANARCONFIG_CONTIG) {
    if (scanline < tmsize_t(rowBytes)) throw fail("unexpected scanline size");
    std::vector<uint8_t> buf(scanline == tmsize_t(rowBytes) ? 0 : static_cast<size_t>(scanline));
    for (uint32_t y = 0; y < h; ++y) {
      grow(y + 1);
      uint8_t* row = im.samples.data() + y * rowBytes;
      if (buf.empty()) {
        if (TIFFReadScanline(t.get(), row, y, 0) < 0) throw readFailed(y);
      } else {
        if (TIFFReadScanline(t.get(), buf.data(), y, 0) < 0) throw readFailed(y);
        std::memcpy(row, buf.data(), rowBytes);
      }
    }
  } else {
    // Separate planes: each plane's rows in turn, so the whole image is needed
    // from the first plane on.
    if (scanline < tmsize_t(size_t(w) * bytes)) throw fail("unexpected scanline size");
    std::vector<uint8_t> buf(static_cast<size_t>(scanline));
    for (uint16_t s = 0; s < spp; ++s) {
      for (uint32_t y = 0; y < h; ++y) {
        if (s == 0) grow(y + 1);
        if (TIFFReadScanline(t.get(), buf.data(), y, s) < 0) throw readFailed(y);
        for (uint32_t x = 0; x < w; ++x)
          std::memcpy(im.samples.data() + y * rowBytes + (size_t(x) * spp + s) * bytes, buf.data() + x * bytes, bytes);
      }
    }
  }
  return im;
}

// Writes `im` as TIFF at writePath; messages name `name`.
void WriteTiff(const std::string& writePath, const std::string& name, const ImageFile& im) {
  InstallTiffHandlers();
  tTiffError.clear();
  auto fail = [&](const std::string& why, int err) -> ImageIoError {
    std::string text = name + ": " + why;
    if (err != 0) text += ": " + std::string(std::strerror(err));
    if (!tTiffError.empty()) text += " (" + Excerpt(tTiffError, 200) + ")";
    return ImageIoError(text);
  };
  errno = 0;
  TiffPtr t(TIFFOpen(writePath.c_str(), "w"));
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
  if (im.channels == 2 || im.channels == 4) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
  }
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
  const size_t rowBytes = size_t(im.width) * size_t(im.channels) * size_t(im.bits / 8);
  std::vector<uint8_t> row(rowBytes);
  for (int32_t y = 0; y < im.height; ++y) {
    std::memcpy(row.data(), im.samples.data() + size_t(y) * rowBytes, rowBytes);  // libtiff may encode in place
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
  int fd = -1;
  int64_t fileBytes = 0;
  unsigned char sig[8] = {0};
  size_t got = 0;
  try {
    InputFile file(path);
    fileBytes = file.Size();
    while (got < sizeof sig) {
      const ssize_t n = read(file.fd(), sig + got, sizeof sig - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ImageIoError(path + ": " + std::strerror(errno));
      if (n == 0) break;
      got += size_t(n);
    }
    if (lseek(file.fd(), 0, SEEK_SET) != 0) throw ImageIoError(path + ": " + std::strerror(errno));
    fd = file.Release();
  } catch (const FileError& e) {
    throw ImageIoError(e.what());
  }
  if (got == 0) {
    close(fd);
    throw ImageIoError(path + ": the file is empty, not an image");
  }
  if (got == 8 && png_sig_cmp(sig, 0, 8) == 0) {
    FilePtr f(fdopen(fd, "rb"));
    if (!f) {
      const int err = errno;
      close(fd);
      throw ImageIoError(path + ": " + std::strerror(err));
    }
    auto st = std::make_unique<PngState>();
    st->fileBytes = fileBytes;
    if (!ReadPng(f.get(), st.get())) {
      if (st->sizeRefused) throw ImageIoError(path + ": " + st->error);
      throw ImageIoError(path + ": not a readable PNG (" + Excerpt(st->error, 200) + ")");
    }
    if (st->image.bits != 8 && st->image.bits != 16)
      throw ImageIoError(path + ": PNG bit depth " + std::to_string(st->image.bits) + " is not supported");
    return std::move(st->image);
  }
  const bool tiff = got >= 4 && ((sig[0] == 'I' && sig[1] == 'I' && sig[2] == 42 && sig[3] == 0) ||
                                 (sig[0] == 'M' && sig[1] == 'M' && sig[2] == 0 && sig[3] == 42));
  if (!tiff) {
    close(fd);
    throw ImageIoError(path + ": neither a PNG nor a TIFF file");
  }
  return ReadTiff(path, fd);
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

void WriteImageFile(ReplacementFile& file, const ImageFile& image) {
  const std::string& name = file.target();
  CheckLayout(image);
  std::string why;
  if (!CanWriteImage(name, image.bits, &why)) throw ImageIoError(name + ": " + why);
  if (EndsWith(Lower(name), ".png")) {
    FilePtr f(std::fopen(file.path().c_str(), "wb"));
    if (!f) throw ImageIoError(name + ": " + std::strerror(errno));
    auto st = std::make_unique<PngState>();
    if (!WritePng(f.get(), image, st.get())) throw ImageIoError(name + ": cannot write PNG (" + st->error + ")");
    errno = 0;
    if (std::fclose(f.release()) != 0) throw ImageIoError(name + ": " + std::strerror(errno));
    return;
  }
  WriteTiff(file.path(), name, image);
}

void WriteImage(const std::string& path, const ImageFile& image) {
  CheckLayout(image);
  std::string why;
  if (!CanWriteImage(path, image.bits, &why)) throw ImageIoError(path + ": " + why);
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
