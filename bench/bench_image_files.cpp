// zo-host's image files:
//
//   ReadPngChunks/N   reading a 64 x 48 RGB PNG whose image data comes in N
//                     chunks (N - 1 of them empty: 12 bytes each, so 24 MB at
//                     two million), against the same image in one chunk;
//                     the chunk walk before decoding must not cost a read
//                     per chunk.
//   DigestOf          the digest of decoded samples that the write-back of a
//                     16-bit file compares (6000 x 4000 RGBA at 16 bits, 192
//                     MB); bytes_per_second is the figure to set beside the
//                     file's decoding.
//   ReadDocument, WriteDocumentFile
//                     a 6000 x 4000 RGBA 16-bit TIFF (LZW, gradients with
//                     noise) read into a document, and the document written
//                     back as TIFF, which reads the file again and checks its
//                     samples.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/files.h"
#include "host/image_io.h"
#include "host/image_planes.h"

namespace {

std::string Chunk(const char* type, const std::string& data) {
  std::string chunk;
  const uint32_t n = uint32_t(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char((n >> shift) & 0xFF);
  chunk += std::string(type, 4) + data;
  const uint32_t crc =
      uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4)));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char((crc >> shift) & 0xFF);
  return chunk;
}

// A 64 x 48 8-bit RGB PNG whose image data is split over `chunks` chunks.
std::string ManyChunkPng(int64_t chunks) {
  const uint32_t w = 64, h = 48;
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < w * 3; ++x) raw += char((x * 4 + y) & 0xFF);
  }
  std::string packed(compressBound(uLong(raw.size())), '\0');
  uLongf packedSize = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  packed.resize(packedSize);
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += char((v >> shift) & 0xFF);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr);
  const std::string empty = Chunk("IDAT", "");
  png.reserve(png.size() + size_t(chunks) * empty.size() + packed.size() + 24);
  for (int64_t i = 1; i < chunks; ++i) png += empty;
  return png + Chunk("IDAT", packed) + Chunk("IEND", "");
}

void BM_ReadPngChunks(benchmark::State& state) {
  char name[] = "/tmp/zo_bench_chunks_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  const std::string png = ManyChunkPng(state.range(0));
  const bool written = write(fd, png.data(), png.size()) == ssize_t(png.size());
  close(fd);
  if (!written) {
    std::remove(name);
    state.SkipWithError("cannot write the file");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(zohost::ReadImage(name).samples.data());
  std::remove(name);
  state.counters["file_bytes"] = double(png.size());
}

void BM_DigestOf(benchmark::State& state) {
  zohost::Planes planes;
  planes.Init(6000, 4000, 4, 2);
  uint32_t s = 7;
  for (auto& plane : planes.data) {
    plane.resize(planes.Total());
    for (uint8_t& b : plane) {
      s = s * 1664525u + 1013904223u;
      b = uint8_t(s >> 24);
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(zohost::DigestOf(planes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(planes.Total() * planes.data.size()));
}

// The 16-bit TIFF the write-back benchmarks read, made once per program run
// and removed at exit.
struct SixteenBitTiff {
  std::string path;
  SixteenBitTiff() {
    char name[] = "/tmp/zo_bench_writeback_XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    path = std::string(name) + "/in.tif";
    zohost::ImageFile im;
    im.width = 6000;
    im.height = 4000;
    im.channels = 4;
    im.bits = 16;
    im.samples.resize(im.SampleCount() * 2);
    uint32_t s = 11;
    for (size_t i = 0; i < im.SampleCount(); ++i) {
      s = s * 1664525u + 1013904223u;
      const size_t x = (i / 4) % 6000;
      const uint16_t v = uint16_t(x * 10 + (s >> 28) * 16);
      std::memcpy(&im.samples[2 * i], &v, 2);
    }
    zohost::WriteImage(path, im);
  }
  ~SixteenBitTiff() {
    if (path.empty()) return;
    std::remove(path.c_str());
    std::remove((path.substr(0, path.rfind('/')) + "/out.tif").c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
  static const std::string& Path() {
    static SixteenBitTiff file;
    return file.path;
  }
};

void BM_ReadDocument(benchmark::State& state) {
  const std::string& in = SixteenBitTiff::Path();
  for (auto _ : state) benchmark::DoNotOptimize(zohost::ReadDocument(in).document.Width());
}

void BM_WriteDocumentFile(benchmark::State& state) {
  const std::string& in = SixteenBitTiff::Path();
  const std::string out = in.substr(0, in.rfind('/')) + "/out.tif";
  zohost::DocumentFile read = zohost::ReadDocument(in);
  for (auto _ : state) {
    zohost::ReplacementFile file(out);
    zohost::WriteDocumentFile(file, read.document, read.source);
    file.Commit();
  }
}

BENCHMARK(BM_ReadPngChunks)->Arg(1)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigestOf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(BM_WriteDocumentFile)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
