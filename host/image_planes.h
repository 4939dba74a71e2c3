// What the image-file readers and writers share: the samples of a file as
// they are decoded, one block per channel at the file's values, and the rows
// a writer asks for one at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/image_io.h"

namespace zohost {

// Grows the samples to hold `bytes` (at most `total`), doubling, so memory
// follows the rows actually decoded. False when memory runs out.
bool GrowSamples(std::vector<uint8_t>& samples, size_t bytes, size_t total);

// The samples as they are decoded, one block per channel at the file's values.
// Each block grows with the rows put into it, so memory follows the data a
// file actually holds, and a file that ends early fails before it takes the
// memory of the rows it lacks. (Allocations report failure instead of
// throwing: the PNG reader runs between setjmp and libpng's longjmp.)
struct Planes {
  int32_t width = 0, height = 0, bytes = 1;  // bytes a sample
  std::vector<std::vector<uint8_t>> data;

  bool Init(int32_t w, int32_t h, int32_t channels, int32_t sampleBytes);
  size_t RowBytes() const { return size_t(width) * size_t(bytes); }
  size_t Total() const { return RowBytes() * size_t(height); }
  uint8_t* Row(size_t c, int32_t y) { return data[c].data() + size_t(y) * RowBytes(); }
  // Room in channel c for rows 0..y.
  bool Reach(size_t c, int32_t y) { return GrowSamples(data[c], (size_t(y) + 1) * RowBytes(), Total()); }
  // Row y of every channel from one row of interleaved samples.
  bool PutRow(int32_t y, const uint8_t* row);
};

// A 128-bit digest of the planes' samples (and of their layout), to tell
// whether a file read again gives the samples it gave before. Each plane's
// bytes are taken as 64-bit words dealt in turn to four lanes of 64 bits of
// state; a change within one word always changes its lane, but changes in
// two or more words of one lane can cancel there, so a change escapes the
// digest by a chance of up to about 2^-64, not 2^-128. It is not a
// cryptographic hash, made to stand against collisions someone crafts; it
// runs at memory speed.
std::array<uint64_t, 2> DigestOf(const Planes& planes);

// The decoder ran out of memory: no fault of the file.
struct DecodeMemoryError : ImageIoError {
  using ImageIoError::ImageIoError;
};

// An image file decoded into planes at the file's values.
struct Decoded {
  Planes planes;
  ImageFile format;  // layout and tags, no samples
};

// Writes row y of the file's samples (interleaved, native order) at `row`.
using RowMaker = std::function<void(int32_t y, uint8_t* row)>;

size_t FileRowBytes(const ImageFile& im);

bool LittleEndian();

std::string OutOfMemory(int64_t w, int64_t h, int64_t bytes);

}  // namespace zohost
