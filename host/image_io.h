// Image files for zo-host: PNG (8 and 16 bits) through libpng and TIFF (8 and
// 16 bits, 32-bit float) through libtiff, grey, grey with alpha, RGB or RGBA;
// and the conversion between a file's samples and a host document. Each
// format's reading and writing is in a file of its own (png_file.h,
// tiff_file.h); this is the road between them and a document.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/document.h"

namespace zohost {

struct ImageFile {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;   // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  int32_t bits = 8;       // 8, 16, or 32 (float)
  // Interleaved samples, rows without padding, native byte order:
  // uint8, uint16 (0..65535) or float.
  std::vector<uint8_t> samples;
  // How the file says the image displays, kept so that a written result
  // displays as the input did: the TIFF Orientation (1 to 8; 0 when the file
  // gives none, as PNG never does), and what the channel beyond the colour
  // planes holds: 0 unspecified, 1 premultiplied (associated) alpha, 2
  // unassociated alpha, as TIFF's ExtraSamples says (PNG alpha is 2), -1 when
  // there is no such channel or a TIFF does not say (AlphaMeaning gives the
  // meaning then taken).
  int32_t orientation = 0;
  int32_t extraSample = -1;

  size_t SampleCount() const { return size_t(width) * size_t(height) * size_t(channels); }
};

// ImageFile::extraSample's meanings (TIFF's ExtraSamples values).
constexpr int32_t kAlphaUnspecified = 0;
constexpr int32_t kAlphaAssociated = 1;
constexpr int32_t kAlphaUnassociated = 2;

// What the channel beyond the colour planes holds, the one meaning every
// output takes: the file's ExtraSamples when it has them, else unassociated
// alpha, as PNG defines its alpha and most readers take a TIFF's fourth (or
// grey's second) sample that no tag describes; -1 when there is no such
// channel.
int32_t AlphaMeaning(const ImageFile& image);

struct ImageIoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ReplacementFile;

// The largest image side the host takes (the filter record's 16-bit sizes).
constexpr int64_t kMaxImageSide = 32767;
// The filter works on a copy of the image in 3 planes of 32-bit floats, rows
// padded to 64 bytes, held in one block of at most this many bytes.
constexpr int64_t kMaxFilterBlockBytes = 2147483647;

// Empty when the host runs an image of this size, else why not (no pixels,
// a side above 32767, or more than the filter's working copy can hold: about
// 179 million pixels).
std::string ImageSizeProblem(int64_t width, int64_t height);

// By the file's contents (PNG or TIFF signature); only a regular file is
// opened. The declared size is checked against the host's limits and against
// the file's size before samples are allocated, and rows are read into place
// one by one, so a damaged file fails before it takes memory it cannot fill.
// Throws ImageIoError with the path and the reason.
ImageFile ReadImage(const std::string& path);
// By the extension: .png (8 and 16 bits only) or .tif / .tiff. The file is
// written beside the target and replaces it only when complete. Throws
// ImageIoError; the target is then as it was.
void WriteImage(const std::string& path, const ImageFile& image);
// Writes the image into the replacement's new file, by the extension of its
// target, without committing it. Throws ImageIoError.
void WriteImageFile(ReplacementFile& file, const ImageFile& image);
// True when WriteImage can store `bits` under this path's extension; *why
// says why not.
bool CanWriteImage(const std::string& path, int32_t bits, std::string* why);
// The same for an image with its depth and tags: PNG keeps neither an
// orientation other than 1 nor alpha other than unassociated.
bool CanWriteImage(const std::string& path, const ImageFile& image, std::string* why);

struct DocumentFile;

// An image file read into a document for a run, and what writing the result
// back needs: the file's layout and tags, and for a 16-bit file the file
// itself, kept open, so that samples the filter left as they were are written
// back with the values the file has (the document holds them mapped to the
// host's range, which loses the lowest bit). Keeping the file instead of a
// copy of its samples holds the image in memory once.
class SourceImage {
 public:
  SourceImage() = default;
  ~SourceImage();
  SourceImage(SourceImage&& other) noexcept;
  SourceImage& operator=(SourceImage&& other) noexcept;
  SourceImage(const SourceImage&) = delete;
  SourceImage& operator=(const SourceImage&) = delete;

  // Layout and tags; no samples.
  const ImageFile& format() const { return format_; }
  const std::string& path() const { return path_; }

 private:
  friend DocumentFile ReadDocument(const std::string& path);
  friend void WriteDocumentFile(ReplacementFile& file, const Document& doc, const SourceImage& source);
  ImageFile format_;
  std::string path_;
  int fd_ = -1;  // open while the file's samples may be needed again
  std::array<uint64_t, 2> digest_{};  // of the samples as first read (a 16-bit file's)
};

struct DocumentFile {
  Document document;
  SourceImage source;
};

// Reads an image file straight into a document (the mapping of
// DocumentFromImage), with the checks and messages of ReadImage. The
// samples are decoded into the document's planes, with no interleaved copy.
DocumentFile ReadDocument(const std::string& path);
// Writes the document into the replacement's new file as ImageFromDocument
// and WriteImageFile would, row by row, at the source's depth, layout and
// tags. A 16-bit source is read again for its values, through the
// descriptor kept open (a file renamed into its place since is not read);
// ImageIoError when the samples read differ from those read first, or no
// longer read at all (the file was changed or cut short meanwhile). A
// change of its permissions, times or links alone changes nothing.
void WriteDocumentFile(ReplacementFile& file, const Document& doc, const SourceImage& source);

// File samples -> document: 8-bit as they are, 16-bit 0..65535 scaled to the
// host's 0..32768 (rounded), float as they are.
Document DocumentFromImage(const ImageFile& image);
// Document -> file at the original's depth and layout. A 16-bit sample that
// still holds the value it was given keeps the original file value, so an
// unchanged image comes back bit for bit; other samples map 0..32768 to
// 0..65535 (rounded, saturated).
ImageFile ImageFromDocument(const Document& doc, const ImageFile& original);
// A grey mask image -> selection coverage: 255 where the sample is half of
// full scale or more (8-bit >= 128, 16-bit >= 32768, float >= 0.5), else 0.
// Throws ImageIoError unless the mask is grey (an alpha channel beside it is
// ignored) and of the given size.
std::vector<uint8_t> SelectionFromMask(const ImageFile& mask, int32_t width, int32_t height);

uint16_t To15Bit(uint16_t fileValue);
uint16_t From15Bit(uint16_t hostValue);

}  // namespace zohost
