// TIFF files for zo-host, through libtiff: strips (not tiles) of 8 or 16-bit
// unsigned or 32-bit float samples, grey, grey with alpha, RGB or RGBA,
// interleaved or in separate planes; written interleaved, LZW-compressed,
// with the tags that say how the image displays.
#pragma once

#include <string>

#include "host/image_planes.h"

struct tiff;

namespace zohost {

// A TIFF open for reading: its layout and tags read and checked when it
// opens, its samples read when asked.
class TiffReader {
 public:
  // Takes over `fd` (closed on every way out). Throws ImageIoError naming
  // `path` when the file is not a TIFF the host reads.
  TiffReader(const std::string& path, int fd);
  ~TiffReader();
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;

  // Layout and tags; no samples.
  const ImageFile& format() const { return format_; }
  // Reads the rows one by one into place, the samples growing with them.
  // Throws ImageIoError.
  void ReadPlanes(Planes& out);

 private:
  std::string path_;
  struct tiff* tif_ = nullptr;
  ImageFile format_;
  bool separatePlanes_ = false;

  void ReadLayout();
  ImageIoError Fail(const std::string& why) const;
  void RefuseRepairs() const;
};

// Writes a TIFF at writePath of `im`'s layout and tags (its samples unused)
// whose rows `rowOf` makes, one at a time. Throws ImageIoError naming `name`.
void WriteTiffFile(const std::string& writePath, const std::string& name, const ImageFile& im, const RowMaker& rowOf);

}  // namespace zohost
