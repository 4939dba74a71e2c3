// ClusterImageColors: finds the dominant colours of an image and paints them
// as vertical bands over it, writes them to the palette text file, or both.
//
// The colours come from the selected pixels (mask plane 0 above 0.5) at full
// size, or from every pixel of a copy of the image whose sides are each
// limited to MAX_NUM_PIXELS_PER_DIM (an image one pixel wide or high is
// reduced along its long side alone); they are clustered, optionally in CIE
// L*a*b* or YCbCr, by k-means++ seeding (seed 2406) and one running-mean
// k-means pass. Equal input gives equal output to the bit, on any thread count.
//
// Palette file: "/var/tmp/TarvoClusterImageColors.txt", one line per cluster
// with its RGB components printed as "%f," each, replaced as a whole on every
// write (a new file beside it is renamed over it; a link at that name is
// replaced, never followed). Signals wait while the new file exists, so none
// is left behind. ZoPaletteFileReport names the last file put in place.
//
// Refused with std::invalid_argument before any image is touched: a colour
// space or output kind outside the defined values, fewer than 1 or more than
// MAX_NUM_CLUSTERS clusters, an input of fewer than 3 planes, an output of
// more than 3 planes (or none) when bands are painted, a mask smaller than the
// input or without planes, and a selection that takes no pixel. More selected
// pixels than a point count can hold (2^31 - 1) is refused with
// std::length_error. A palette file that cannot be written throws
// std::runtime_error, and then the image is left as it was. Allocation
// failures throw NO_MEMORY_ERROR. Everything made in a call is released on
// every way out.
#pragma once

#include <cstdint>

#include "clustering/ps_database.h"
#include "image/zo_image.h"
#include "platform/host/palette_file_report.h"

// The largest width or height that the unmasked clustering samples.
constexpr int MAX_NUM_PIXELS_PER_DIM = 1500;

// The most clusters a run takes: the size of an indexed-colour palette. Each
// point is compared with every cluster, so the time grows with the count (a
// few seconds for 256 clusters of 1500 x 1500 points on a desktop machine).
constexpr int MAX_NUM_CLUSTERS = 256;

// Colour twists, row i: m[i][0] c0 + m[i][1] c1 + m[i][2] c2 + m[i][3].
extern const float RGBtoYUV[3][4];
extern const float YUVtoRGB[3][4];

// Colour spaces of the clustering: "MODE" takes the first three, the wrapper's
// colorSpace all four (any other value clusters the planes as they are).
constexpr int32_t kColourSpaceAsIs = 0;
constexpr int32_t kColourSpaceRgb = 1;  // also as they are
constexpr int32_t kColourSpaceLab = 2;  // CIE L*a*b*
constexpr int32_t kColourSpaceYCbCr = 3;  // by colour twist; the wrapper only

// Output kinds ("OPMD").
constexpr int32_t kOutputBands = 1;          // bands painted over the image
constexpr int32_t kOutputPaletteFile = 2;    // image kept, palette file written
constexpr int32_t kOutputBandsAndFile = 3;   // both

// The filter's parameters, in the order of the scripting keys.
struct ClusterImageColorsParams {
  int32_t mode;         // "MODE": kColourSpaceAsIs, kColourSpaceRgb or kColourSpaceLab
  int32_t outputMode;   // "OPMD": kOutputBands, kOutputPaletteFile or kOutputBandsAndFile
  int32_t method;       // "MTHD": stored and replayed, not read
  int32_t numClusters;  // "NUMC": the number of clusters k
};

struct ClusterImageColorsWrapperParams {
  ZoImage* input;       // image whose colours are clustered
  ZoImage* output;      // image that receives the bands (may be input)
  ZoImage* mask;        // one-plane selection, null when there is none
  bool hasMask;         // true when mask is set: selects the masked clustering
  int32_t colorSpace;   // kColourSpaceLab, kColourSpaceYCbCr; any other value no conversion
  int32_t outputMode;   // as in ClusterImageColorsParams
  int32_t numClusters;  // k
};

// Refuses a colour space ("MODE"), output kind ("OPMD") or number of clusters
// ("NUMC") the filter's entry cannot take; the entry checks the same first.
void RequireClusterImageColorsParams(const ClusterImageColorsParams& params);

// The filter's entry: clusters image (masked when mask has a plane) and writes
// the result into image. The PS_Database and params.method are not read.
void ClusterImageColors(PS_Database& db, ClusterImageColorsParams& params, ZoImage& image, ZoImage& mask);
// The same with the mask handed over: the call releases it as soon as the
// selected points are packed, before the clustering, so a full-size selection
// is not held beside the points (the filter's start road, which has no more
// use for the mask, takes this one).
void ClusterImageColors(PS_Database& db, ClusterImageColorsParams& params, ZoImage& image, ZoImage&& mask);

// The masked clustering when hasMask is set, else the unmasked one.
void ClusterImageColorsWrapper(ClusterImageColorsWrapperParams& params);
void ClusterImageColorsWrapperWithMask(ClusterImageColorsWrapperParams& params);
void ClusterImageColorsWrapperNoMask(ClusterImageColorsWrapperParams& params);

// How many palette files this process has put in place and the last one's
// device and inode number; exported for hosts as kPaletteFileReportSymbol.
// The last file is kept open (one descriptor, closed on exec), so its inode
// number names it alone for as long as it is reported.
extern "C" void ZoPaletteFileReport(PaletteFileReport* report);
