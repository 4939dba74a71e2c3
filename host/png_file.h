// PNG files for zo-host, through libpng: 8 and 16 bits, grey, grey with
// alpha, RGB or RGBA (palettes, low depths and transparency keys are read
// expanded to these).
#pragma once

#include <cstdint>
#include <string>

#include "host/image_planes.h"

namespace zohost {

// Decodes the PNG open on `fd` (which it takes over and closes), a file of
// `fileBytes` bytes. Its chunks are walked first, unread, so that one that
// runs past the end of the file, or a declared size that the file's image
// data cannot hold, is refused before samples are allocated; so is a
// transparency (tRNS) chunk that libpng would drop, damaged or out of place,
// losing the image's alpha. Throws ImageIoError naming `path`.
void ReadPngFile(const std::string& path, int fd, int64_t fileBytes, Decoded& out);

// Writes a PNG at writePath of `im`'s layout (its samples unused) whose rows
// `rowOf` makes, one at a time. Throws ImageIoError naming `name`.
void WritePngFile(const std::string& writePath, const std::string& name, const ImageFile& im, const RowMaker& rowOf);

}  // namespace zohost
