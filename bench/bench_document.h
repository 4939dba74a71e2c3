// The document the whole-filter benchmarks run on, and the palette folder
// they write to.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "clustering/cluster_image_colors_testing.h"
#include "host/filter_host.h"

namespace {

// The document's size: 6000 x 4000, 8-bit RGB.
constexpr int kDocumentWidth = 6000;
constexpr int kDocumentHeight = 4000;

// A document of smooth gradients with some texture, so the clustering has
// real work: every pixel differs from its neighbours.

inline const zohost::Document& SourceDocument() {
  constexpr int kWidth = kDocumentWidth;
  constexpr int kHeight = kDocumentHeight;
  static const zohost::Document doc = [] {
    zohost::Document d(kWidth, kHeight, 3, 8);
    uint32_t state = 2406;
    for (int p = 0; p < 3; ++p) {
      uint8_t* plane = d.PlaneData(p);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          state = state * 1664525u + 1013904223u;
          const int base = p == 0 ? x * 255 / kWidth : p == 1 ? y * 255 / kHeight : (x + y) * 255 / (kWidth + kHeight);
          const int v = base + int(state >> 28) - 8;
          plane[size_t(y) * kWidth + size_t(x)] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return d;
  }();
  return doc;
}

// The palette file goes to a folder of the benchmark's own, made once.
class PaletteFolder {
 public:
  static void Use() { static PaletteFolder folder; }

 private:
  PaletteFolder() {
    char name[] = "/tmp/zo_bench_XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    folder_ = name;
    ClusterImageColorsSetPaletteFolderForTesting(folder_.c_str());
    file_ = ClusterImageColorsPalettePath();
  }
  ~PaletteFolder() {
    if (folder_.empty()) return;
    std::remove(file_.c_str());
    rmdir(folder_.c_str());
  }
  std::string folder_;
  std::string file_;
};

}  // namespace
