// Shared helpers of the plug-in tests: a fixture that sends the palette file
// to a folder of its own, documents filled with a few known colours, the band
// layout worked out independently, and access to the plug-in's records inside
// the host's handles.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clustering/cluster_image_colors.h"
#include "clustering/cluster_image_colors_testing.h"
#include "host/filter_host.h"
#include "plugin/globals.h"
#include "plugin/plugin_main.h"
#include "tests/support/documents.h"
#include "tests/support/palette_folder.h"

namespace plugintest {

// The palette file goes to a fresh folder for every test (tests/support).
class PluginTest : public zo_test::PaletteFolderTest {
 protected:

  // The palette file's lines as numbers: three per cluster.
  static std::vector<std::vector<double>> ReadPalette() {
    std::vector<std::vector<double>> rows;
    std::ifstream in(PalettePath());
    std::string line;
    while (std::getline(in, line)) {
      std::vector<double> row;
      std::stringstream fields(line);
      std::string field;
      while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
      rows.push_back(row);
    }
    return rows;
  }
};

using Colour = std::vector<double>;  // one sample value per plane, as the document stores it

// A document whose pixels take the colours in turn along a diagonal pattern.
inline zohost::Document PatternDocument(int width, int height, int planes, int depth,
                                        const std::vector<Colour>& colours) {
  return zo_test::MakeDocument(width, height, planes, depth, [&](int p, int x, int y) {
    const Colour& c = colours[size_t((x * 3 + y * 5) % int(colours.size()))];
    return c[size_t(p) % c.size()];
  });
}

inline Colour SampleColour(const zohost::Document& doc, int x, int y, int planes) {
  Colour c;
  for (int p = 0; p < planes; ++p) c.push_back(doc.Sample(p, x, y));
  return c;
}

// The index of the colour that `got` matches within `tolerance` on every
// plane, or -1. Float documents need a tolerance: the running mean of equal
// points, p u + c (1 - u), may move a centroid by a rounding.
inline int MatchColour(const Colour& got, const std::vector<Colour>& colours, double tolerance) {
  for (size_t i = 0; i < colours.size(); ++i) {
    bool same = colours[i].size() == got.size();
    for (size_t p = 0; same && p < got.size(); ++p) same = std::abs(got[p] - colours[i][p]) <= tolerance;
    if (same) return int(i);
  }
  return -1;
}

inline double ToleranceAt(int depth) { return depth == 32 ? 1e-6 : 0.0; }

// Last column of each of the k bands over a width: the first band is one
// column wider than its share and the last ends on the last column.
inline std::vector<int> BandEnds(int width, int k) {
  std::vector<int> ends;
  for (int g = 0; g < k; ++g) {
    const double share = std::round(double(width) * (g + 1) / k);  // halves away from zero
    ends.push_back(int(std::min(share, double(width - 1))));
  }
  return ends;
}

// The band index of a column.
inline int BandOf(int column, const std::vector<int>& ends) {
  for (size_t g = 0; g < ends.size(); ++g)
    if (column <= ends[g]) return int(g);
  return -1;
}

using zo_test::FullScale;

// A palette value (0..1 float, printed "%f") as the host stores it at a depth.
inline double PaletteToSample(double v, int depth) {
  if (depth == 32) return v;
  const double top = depth == 8 ? 255.0 : 65535.0;
  return std::min(top, std::max(0.0, std::nearbyint(v * FullScale(depth))));
}

// The plug-in's records inside the host's handles.
inline Globals* GlobalsOf(zohost::Host& host) {
  Handle h = reinterpret_cast<Handle>(host.dataCell());
  return h == nullptr ? nullptr : reinterpret_cast<Globals*>(*h);
}
inline ScriptParams* ParamsOf(zohost::Host& host) {
  Handle h = host.parametersHandle();
  return h == nullptr ? nullptr : reinterpret_cast<ScriptParams*>(*h);
}

}  // namespace plugintest
