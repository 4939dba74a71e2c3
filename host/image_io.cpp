// Image files in and out of host documents: reading by the file's contents
// and writing by the target's extension (the formats in png_file and
// tiff_file), the mapping between a file's samples and a document's, the
// write-back that reads a 16-bit source again, and selections from masks.
#include "host/image_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"
#include "host/image_planes.h"
#include "host/png_file.h"
#include "host/tiff_file.h"

namespace zohost {

namespace {

// The char goes through unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsPng(const std::string& path) { return EndsWith(Lower(path), ".png"); }

// The byte count must equal width times height times channels times bytes per sample. For example,
// a 2 x 3 RGB image at 16 bits needs 36 bytes.
void CheckLayout(const ImageFile& im) {
  if (im.width < 1 || im.height < 1 || im.channels < 1 || im.channels > 4 ||
      (im.bits != 8 && im.bits != 16 && im.bits != 32) ||
      im.samples.size() != im.SampleCount() * size_t(im.bits / 8))
    throw ImageIoError("image layout is inconsistent");
}

// Decodes the image file open on `fd` (which it takes over and closes) by
// its contents: PNG or TIFF.
void Decode(const std::string& path, int fd, int64_t fileBytes, Decoded& out) {
  unsigned char sig[8] = {0};
  size_t got = 0;
  // Reads at explicit offsets, so the descriptor's file position is not moved. A read interrupted
  // by a signal is retried, and a file shorter than 8 bytes ends the loop at end of file with got
  // below 8.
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
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Only a full 8-byte match counts, so a file shorter than the signature can never be taken for
  // PNG.
  if (got == 8 && std::memcmp(sig, kPng, 8) == 0) {
    ReadPngFile(path, fd, fileBytes, out);
    return;
  }
  // A TIFF's byte order, then its version in that order: 42 for a classic
  // TIFF, 43 for a BigTIFF (64-bit offsets).
  const int version = got < 4                                      ? 0
                      : sig[0] == 'I' && sig[1] == 'I' && sig[3] == 0 ? sig[2]
                      : sig[0] == 'M' && sig[1] == 'M' && sig[2] == 0 ? sig[3]
                                                                      : 0;
  // Fewer than 4 bytes, an unknown byte-order mark, or a nonzero high byte of the version all give
  // 0. Every path that throws here closes the descriptor first.
  if (version != 42) {
    close(fd);
    throw ImageIoError(path + (version == 43 ? ": a BigTIFF file, which zo-host does not read"
                                             : ": neither a PNG nor a TIFF file"));
  }
  TiffReader reader(path, fd);
  out.format = reader.format();
  reader.ReadPlanes(out.planes);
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
      // The duplicate is taken before Release, so both descriptors refer to the same open file;
      // the duplicate is close-on-exec.
      if (*keep < 0) throw ImageIoError(path + ": " + std::strerror(errno));
    }
    fd = file.Release();
  } catch (const FileError& e) {
    // File errors come out as ImageIoError, the one type callers of this file catch.
    throw ImageIoError(e.what());
  }
  Decode(path, fd, fileBytes, out);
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
    // The document is planar and the file row interleaved. For RGB at 16 bits, channel 1 starts at
    // byte 2 and each pixel takes 6 bytes.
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
      // The file's value is kept only when mapping it gives exactly what the document holds. File
      // values 1 and 2 both map to 1, and From15Bit(1) is 2, so the original is what restores 1.
      // When given is null the test stops before the unset file value is read.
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
  if (IsPng(name)) {
    WritePngFile(file.path(), name, format, rowOf);
  } else {
    WriteTiffFile(file.path(), name, format, rowOf);
  }
}

}  // namespace

std::string ImageSizeProblem(int64_t width, int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  // Checked in this order, so a side above the limit is reported before the memory bound. The
  // sides are int64, so width * 4 cannot overflow.
  if (width < 1 || height < 1) return "the image has no pixels (" + size + ")";
  if (width > kMaxImageSide || height > kMaxImageSide)
    return "the image is " + size + "; zo-host takes at most " + std::to_string(kMaxImageSide) + " pixels a side";
  // The filter's working copy: 3 planes of 32-bit floats, rows padded to 64 bytes, in one block.
  const int64_t rowBytes = (width * 4 + 63) / 64 * 64;
  // For example, width 1000 gives 4000 bytes per row, padded to 4032, and 2147483647 / 12096
  // allows 177536 rows.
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
    // Sized only after decoding succeeded; an allocation failure becomes an ImageIoError naming
    // the size.
    im.samples.resize(im.SampleCount() * bytes);
  } catch (const std::bad_alloc&) {
    throw ImageIoError(path + ": " + OutOfMemory(im.width, im.height, int64_t(im.SampleCount() * bytes)));
  }
  // Channel by channel, each released once in place.
  const size_t pixels = size_t(im.width) * size_t(im.height);
  for (size_t c = 0; c < n; ++c) {
    const uint8_t* src = d.planes.data[c].data();
    uint8_t* dst = im.samples.data() + c * bytes;
    // Plane c's sample i goes to interleaved sample i * n + c; for RGB at 8 bits that is byte 3i +
    // 2 for blue. Swapping with an empty vector frees each plane once copied, so peak memory is
    // the interleaved buffer plus the planes not yet copied.
    for (size_t i = 0; i < pixels; ++i) std::memcpy(dst + i * n * bytes, src + i * bytes, bytes);
    std::vector<uint8_t>().swap(d.planes.data[c]);
  }
  return im;
}

SourceImage::~SourceImage() {
  if (fd_ >= 0) close(fd_);
}

SourceImage::SourceImage(SourceImage&& other) noexcept
    : format_(std::move(other.format_)), path_(std::move(other.path_)), fd_(other.fd_), digest_(other.digest_) {
  // The moved-from object gives up the descriptor, so only one object ever closes it.
  other.fd_ = -1;
}

SourceImage& SourceImage::operator=(SourceImage&& other) noexcept {
  if (this != &other) {
    // The descriptor held before the move is closed first so it does not leak; a self-move is
    // skipped.
    if (fd_ >= 0) close(fd_);
    format_ = std::move(other.format_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    digest_ = other.digest_;
    other.fd_ = -1;
  }
  return *this;
}

DocumentFile ReadDocument(const std::string& path) {
  DocumentFile out;
  SourceImage& src = out.source;
  src.path_ = path;
  Decoded d;
  // The kept descriptor goes straight into src, so if decoding throws, destroying out closes it.
  DecodeFile(path, d, &src.fd_);
  src.format_ = d.format;
  if (src.format_.bits == 16) {
    // Only a 16-bit file's values are needed again, and must then be the
    // same.
    src.digest_ = DigestOf(d.planes);
    for (std::vector<uint8_t>& plane : d.planes.data) {
      // Steps over whole 2-byte samples; memcpy avoids unaligned access to the byte vector.
      for (size_t i = 0; i + 1 < plane.size(); i += 2) {
        uint16_t v;
        std::memcpy(&v, &plane[i], 2);
        v = To15Bit(v);
        std::memcpy(&plane[i], &v, 2);
      }
    }
  } else {
    // At 8 and 32 bits the document holds the file's values as they are, so the file is not needed
    // again.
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
    // The file again, for the values the document holds mapped; it must
    // give the samples it gave. Whatever stops it reading now, but for
    // memory, is a change since.
    const std::string changed = source.path_ + ": the file changed while the filter ran; its samples cannot be kept";
    // Decode takes over and closes the duplicate, leaving source.fd_ open. The duplicate shares
    // the file offset, which is why it is rewound next.
    const int fd = fcntl(source.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw ImageIoError(source.path_ + ": " + std::strerror(errno));
    struct stat st;
    // fstat gives the file's current size for Decode's checks against it.
    if (fstat(fd, &st) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
      const int err = errno;
      close(fd);
      throw ImageIoError(source.path_ + ": " + std::strerror(err));
    }
    try {
      Decode(source.path_, fd, int64_t(st.st_size), original);
    } catch (const DecodeMemoryError&) {
      // A memory failure passes through as it is. Any other failure to read is reported as the
      // file having changed.
      throw;
    } catch (const ImageIoError&) {
      throw ImageIoError(changed);
    }
    const ImageFile& again = original.format;
    if (again.width != format.width || again.height != format.height || again.channels != format.channels ||
        again.bits != format.bits || DigestOf(original.planes) != source.digest_)
      throw ImageIoError(changed);
  }
  // Empty unless a 16-bit file was decoded again. The row maker then gets null for every sample,
  // so each 16-bit sample is mapped with From15Bit.
  const bool haveOriginal = !original.planes.data.empty();
  WriteRows(file, format, [&](int32_t y, uint8_t* row) {
    FileRowFromDocument(doc, y, row, [&](int32_t c, int32_t x) -> const uint8_t* {
      // The original is planar, 2 bytes per sample, so channel c's sample x of row y starts 2x
      // bytes into that row.
      return haveOriginal ? original.planes.Row(size_t(c), y) + 2 * size_t(x) : nullptr;
    });
  });
}

int32_t AlphaMeaning(const ImageFile& image) {
  // Only grey with alpha and RGBA carry a channel beyond the colour planes.
  if (image.channels != 2 && image.channels != 4) return -1;
  return image.extraSample >= 0 ? image.extraSample : kAlphaUnassociated;
}

bool CanWriteImage(const std::string& path, int32_t bits, std::string* why) {
  const std::string lower = Lower(path);
  std::string reason;
  // The extension is matched case-insensitively. TIFF takes every depth; PNG refuses only 32 bits
  // here, and CheckLayout rejects other depths.
  if (EndsWith(lower, ".png")) {
    if (bits == 32) reason = "a 32-bit float image can only be written as TIFF (.tif or .tiff)";
  } else if (!EndsWith(lower, ".tif") && !EndsWith(lower, ".tiff")) {
    reason = "output file name must end in .png, .tif or .tiff";
  }
  // On success *why is set to the empty reason, so a stale message is not left behind.
  if (why != nullptr) *why = reason;
  return reason.empty();
}

bool CanWriteImage(const std::string& path, const ImageFile& image, std::string* why) {
  if (!CanWriteImage(path, image.bits, why)) return false;
  if (!IsPng(path)) return true;
  std::string reason;
  const int32_t alpha = AlphaMeaning(image);
  // Orientation 0 (none given) and 1 pass. A 4-channel TIFF with no ExtraSamples has AlphaMeaning
  // 2, so it can be written as PNG.
  if (image.orientation > 1)
    reason = "the image has TIFF orientation " + std::to_string(image.orientation) +
             " (not top-left), which PNG cannot keep; write it as TIFF (.tif or .tiff)";
  else if (alpha >= 0 && alpha != kAlphaUnassociated)
    reason = std::string("the image's extra channel is ") +
             (alpha == kAlphaAssociated ? "premultiplied alpha" : "of unspecified meaning") +
             " (TIFF extra samples " + std::to_string(alpha) +
             "), which PNG cannot keep; write it as TIFF (.tif or .tiff)";
  if (why != nullptr) *why = reason;
  return reason.empty();
}

void WriteImageFile(ReplacementFile& file, const ImageFile& image) {
  CheckLayout(image);
  const size_t rowBytes = FileRowBytes(image);
  WriteRows(file, image, [&](int32_t y, uint8_t* row) {
    // Rows carry no padding, so row y starts rowBytes times y into the samples.
    std::memcpy(row, image.samples.data() + size_t(y) * rowBytes, rowBytes);
  });
}

void WriteImage(const std::string& path, const ImageFile& image) {
  CheckLayout(image);
  std::string why;
  // Checked before the replacement file is created. Commit is reached only after every row was
  // written.
  if (!CanWriteImage(path, image, &why)) throw ImageIoError(path + ": " + why);
  try {
    ReplacementFile file(path);
    WriteImageFile(file, image);
    file.Commit();
  } catch (const FileError& e) {
    throw ImageIoError(e.what());
  }
}

// Maps 0..65535 onto 0..32768, rounded, for example 65535 to 32768 and 1 or 2 to 1. The largest
// intermediate, 65535 * 65536 + 65535, equals exactly the uint32 maximum.
uint16_t To15Bit(uint16_t v) { return uint16_t((uint32_t(v) * 65536u + 65535u) / 131070u); }

uint16_t From15Bit(uint16_t s) {
  // Maps 0..32768 onto 0..65535, rounded, for example 32768 to 65535 and 1 to 2. Host values above
  // 32768 are clamped to 65535, and 64 bits keep the product from overflowing.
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
        // Interleaved index: for RGB, pixel (1, 0) channel 2 is sample (0 * width + 1) * 3 + 2 =
        // 5.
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
  // Starting from the original keeps its tags and gives a samples buffer of the right size, which
  // each row then overwrites.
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
  // One or two channels pass. With two, the 704 stride of channels times bytes skips the alpha
  // sample.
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
      // A NaN compares false and so leaves the pixel unselected.
      selected = v >= 0.5f;
    }
    coverage[i] = selected ? 255 : 0;
  }
  return coverage;
}

}  // namespace zohost
