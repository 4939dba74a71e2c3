// PNG files through libpng: the chunk pre-scan, reading into planes and
// writing row by row.
#include "host/png_file.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "host/files.h"

namespace zohost {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string DeclaredSizeTooLarge(int64_t w, int64_t h, int64_t streamBytes, int64_t dataBytes) {
  return "the file declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels (" +
         std::to_string(streamBytes) + " bytes of filtered samples), more than its " + std::to_string(dataBytes) +
         " image data bytes can hold; it is damaged or truncated";
}

// libpng reports errors by longjmp, so the work runs in functions whose C++
// objects all live in a state record made before setjmp.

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

// Reads up to n bytes at `offset`, fewer only at the end of the file: how
// many, or -1 (errno set) when reading fails.
int64_t ReadUpTo(int fd, int64_t offset, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, buf + got, n - got, off_t(offset + int64_t(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return int64_t(got);
}

std::string ChunkName(const unsigned char* type) {
  std::string name;
  for (int i = 0; i < 4; ++i) name += std::isalpha(type[i]) ? char(type[i]) : '?';
  return name;
}

uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// What the chunk walk has learnt from the chunks before the one it is at.
struct ChunkWalk {
  int colourType = -1, bitDepth = 0;  // from IHDR; -1 while unknown
  int64_t paletteEntries = -1;        // the entries of PLTE libpng keeps; -1 before one
  bool imageData = false;             // past the first IDAT
  int64_t transparencyAt = -1;        // where the tRNS chunk starts; -1 before one
};

// Reads the chunk at `at` that holds `length` bytes of data, after its
// length: its type, data and CRC. Empty, or why it cannot be used.
std::string ReadChunk(int fd, int64_t at, uint32_t length, std::vector<unsigned char>& chunk) {
  chunk.resize(size_t(length) + 8);
  const int64_t got = ReadUpTo(fd, at + 4, chunk.data(), chunk.size());
  if (got < 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  if (got < int64_t(chunk.size())) return "is cut short: the file ends within it";
  return std::string();
}

// The tRNS chunk at `at`: the one ancillary chunk that makes samples (an
// alpha channel). libpng drops one that is damaged or out of place with a
// mere warning, and the image would lose its alpha without a word, so it is
// checked here as libpng checks it: one, after PLTE and before IDAT, in an
// image without an alpha channel, of the length the colour type and palette
// allow, its CRC intact. Empty, or what is wrong with it.
std::string TransparencyProblem(int fd, int64_t at, uint32_t length, const ChunkWalk& walk) {
  if (walk.transparencyAt >= 0) return "is a second one (the first is at byte " + std::to_string(walk.transparencyAt) + ")";
  if (walk.imageData) return "comes after the image data";
  const std::string holds = "holds " + std::to_string(length) + " bytes; ";
  switch (walk.colourType) {
    case PNG_COLOR_TYPE_GRAY:
      if (length != 2) return holds + "a grey image's holds 2";
      break;
    case PNG_COLOR_TYPE_RGB:
      if (length != 6) return holds + "an RGB image's holds 6";
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (walk.paletteEntries < 0) return "comes before the palette";
      if (length == 0 || length > walk.paletteEntries)
        return "holds " + std::to_string(length) + " entries; the palette has " + std::to_string(walk.paletteEntries);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "is in an image with an alpha channel of its own, which cannot have one";
    default:
      return std::string();  // no usable header: libpng refuses the file
  }
  std::vector<unsigned char> chunk;
  const std::string unread = ReadChunk(fd, at, length, chunk);
  if (!unread.empty()) return unread;
  const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data(), uInt(length + 4));
  if (uint32_t(crc) != BigEndian32(chunk.data() + 4 + length)) return "has a CRC that does not match its data";
  return std::string();
}

// Walks the chunks of the PNG open on `fd` (after the signature) up to IEND
// without reading their data: every chunk, its 4 CRC bytes included, must lie
// within the file, so none makes the decoder take memory for bytes the file
// does not have. Sums the image data (IDAT) bytes, and checks the
// transparency chunk (see TransparencyProblem). The headers are read
// through a block buffer, a read per block however many chunks it holds.
// Empty, or why the file is refused.
std::string ScanPngChunks(int fd, int64_t fileBytes, int64_t* dataBytes) {
  *dataBytes = 0;
  std::vector<unsigned char> block(64 * 1024), ihdr;
  int64_t blockStart = 0, blockEnd = 0;  // the file's bytes the block holds
  int64_t at = 8;
  ChunkWalk walk;
  while (at + 8 <= fileBytes) {
    if (at + 8 > blockEnd) {
      const int64_t want = std::min(int64_t(block.size()), fileBytes - at);
      const int64_t got = ReadUpTo(fd, at, block.data(), size_t(want));
      if (got < 0) return std::strerror(errno);
      blockStart = at;
      blockEnd = at + got;
      if (got < want) fileBytes = blockEnd;  // cut short since it was measured
      if (at + 8 > fileBytes) break;
    }
    const unsigned char* head = block.data() + (at - blockStart);
    const uint32_t length = BigEndian32(head);
    const std::string name = ChunkName(head + 4);
    if (length > 0x7FFFFFFFu || at + 12 + int64_t(length) > fileBytes)
      return "the file is cut short or damaged: its " + name + " chunk at byte " + std::to_string(at) + " declares " +
             std::to_string(length) + " bytes of data, but the file ends " + std::to_string(fileBytes - at) +
             " bytes after the chunk's start";
    const auto is = [&](const char* type) { return std::memcmp(head + 4, type, 4) == 0; };
    if (is("IHDR") && at == 8 && length == 13) {
      if (ReadChunk(fd, at, length, ihdr).empty()) {
        walk.bitDepth = ihdr[4 + 8];
        walk.colourType = ihdr[4 + 9];
      }
    } else if (is("PLTE")) {
      if (walk.transparencyAt >= 0)
        return "the tRNS (transparency) chunk at byte " + std::to_string(walk.transparencyAt) +
               " comes before the palette (PLTE at byte " + std::to_string(at) + ")";
      walk.paletteEntries = length / 3;
      if (walk.colourType == PNG_COLOR_TYPE_PALETTE && walk.bitDepth >= 1 && walk.bitDepth <= 8)
        walk.paletteEntries = std::min<int64_t>(walk.paletteEntries, int64_t(1) << walk.bitDepth);
    } else if (is("tRNS")) {
      const std::string problem = TransparencyProblem(fd, at, length, walk);
      if (!problem.empty()) return "the tRNS (transparency) chunk at byte " + std::to_string(at) + " " + problem;
      walk.transparencyAt = at;
    } else if (is("IDAT")) {
      *dataBytes += length;
      walk.imageData = true;
    } else if (is("IEND")) {
      break;
    }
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

}  // namespace

void ReadPngFile(const std::string& path, int fd, int64_t fileBytes, Decoded& out) {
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
      if (st->width == 0) throw DecodeMemoryError(path + ": out of memory while decoding the image");
      const int64_t channels = st->channels != 0 ? st->channels : 4, bytes = st->bits >= 8 ? st->bits / 8 : 1;
      throw DecodeMemoryError(path + ": " + OutOfMemory(st->width, st->height, st->width * st->height * channels * bytes));
    }
    throw ImageIoError(path + ": not a readable PNG (" + Excerpt(st->error, 200) + ")");
  }
  if (st->bits != 8 && st->bits != 16)
    throw ImageIoError(path + ": PNG bit depth " + std::to_string(st->bits) + " is not supported");
  out.format.width = int32_t(st->width);
  out.format.height = int32_t(st->height);
  out.format.channels = st->channels;
  out.format.bits = st->bits;
  out.format.extraSample = st->channels == 2 || st->channels == 4 ? kAlphaUnassociated : -1;
  out.planes = std::move(st->planes);
}

void WritePngFile(const std::string& writePath, const std::string& name, const ImageFile& im, const RowMaker& rowOf) {
  FilePtr f(std::fopen(writePath.c_str(), "wb"));
  if (!f) throw ImageIoError(name + ": " + std::strerror(errno));
  auto st = std::make_unique<PngState>();
  if (!WritePng(f.get(), im, rowOf, st.get())) throw ImageIoError(name + ": cannot write PNG (" + st->error + ")");
  errno = 0;
  if (std::fclose(f.release()) != 0) throw ImageIoError(name + ": " + std::strerror(errno));
}

}  // namespace zohost
