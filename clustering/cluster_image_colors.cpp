// ClusterImageColors and its two clusterings (masked: the selected pixels at
// full size; unmasked: every pixel of a copy limited to 1500 per side), the
// band painting and the palette file.
#include "clustering/cluster_image_colors.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "clustering/cluster_image_colors_testing.h"
#include "platform/host/signals_held.h"
#include "clustering/kmeans.h"
#include "clustering/transpose4.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/refusal.h"

const float RGBtoYUV[3][4] = {
    {0.299f, 0.587f, 0.114f, 0.0f},
    {-0.169f, -0.331f, 0.5f, 0.0f},
    {0.5f, -0.419f, -0.081f, 0.0f},
};

const float YUVtoRGB[3][4] = {
    {1.0f, -0.0009f, 1.4017f, 0.0f},
    {1.0f, -0.3437f, -0.7142f, 0.0f},
    {1.0f, 1.7722f, 0.001f, 0.0f},
};

namespace {

constexpr int kSeed = 2406;
constexpr const char* kPaletteFolder = "/var/tmp";
constexpr const char* kPaletteFileName = "/TarvoClusterImageColors.txt";


std::string& PaletteFolder() {
  static std::string folder = kPaletteFolder;
  return folder;
}

// More clusters cost time in proportion (every point is compared with every
// cluster); the limit is the size of an indexed-colour palette.
constexpr const char* kClusterRule = "be from 1 to 256";
static_assert(MAX_NUM_CLUSTERS == 256, "kClusterRule states the limit");

// ---- input checks (all before any image is touched) ---------------------------

void RequireOutputKind(int32_t outputMode) {
  zo::Require(outputMode >= kOutputBands && outputMode <= kOutputBandsAndFile, "output kind (\"OPMD\")",
              "be 1 (bands), 2 (palette file) or 3 (both)", outputMode);
}

void CheckCommon(const ClusterImageColorsWrapperParams& p) {
  zo::Require(p.input != nullptr, "the input image", "be given", "none");
  zo::Require(p.output != nullptr, "the output image", "be given", "none");
  RequireOutputKind(p.outputMode);
  zo::Require(p.numClusters >= 1 && p.numClusters <= MAX_NUM_CLUSTERS, "the number of clusters", kClusterRule,
              p.numClusters);
  const ZoImage& in = *p.input;
  zo::Require(in.planeCount >= 3, "the input image's plane count", "be at least 3 (the colour planes)", in.planeCount);
  if (in.size.width <= 0 || in.size.height <= 0) zo::Refuse("the input image", "not be empty", zo::SizeText(in.size));
  if (p.outputMode != kOutputPaletteFile) {
    const ZoImage& out = *p.output;
    zo::Require(out.planeCount >= 1 && out.planeCount <= 3, "the output image's plane count",
                "be 1 to 3 to receive the bands", out.planeCount);
    if (out.size.width <= 0 || out.size.height <= 0) zo::Refuse("the output image", "not be empty", zo::SizeText(out.size));
  }
}

int CheckedPointCount(int64_t n) {
  zo::Require(n >= 1, "the number of selected pixels (mask values above 0.5)", "be at least 1", n);
  if (n > INT_MAX) {
    throw std::length_error("ClusterImageColors: " + std::to_string(n) + " selected pixels are more than " +
                            std::to_string(INT_MAX) + " points the clustering can take");
  }
  return static_cast<int>(n);
}

// ---- palette --------------------------------------------------------------------

// Converts the palette back to RGB from the clustering's colour space.
void ConvertPaletteToRgb(ZoImage& palette, int colorSpace) {
  if (colorSpace == kColourSpaceLab) {
    palette.Convert_LAB_To_RGB();
  } else if (colorSpace == kColourSpaceYCbCr) {
    palette.Color_Twist(YUVtoRGB);
  }
}

// Prints with the C locale's decimal point whatever locale the host runs in,
// so the file's fields stay separated by commas only.
class CNumericLocale {
 public:
  CNumericLocale() : c_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0))) {
    if (c_ != static_cast<locale_t>(0)) previous_ = uselocale(c_);
  }
  ~CNumericLocale() {
    if (c_ != static_cast<locale_t>(0)) {
      uselocale(previous_);
      freelocale(c_);
    }
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t c_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// One line per cluster: components 0, 1, 2 widened to double, each "%f,".
std::string PaletteText(const ZoImage& palette, int k) {
  CNumericLocale cLocale;
  std::string text;
  char field[512];
  for (int i = 0; i < k; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int len = std::snprintf(field, sizeof field, "%f,", static_cast<double>(*palette.At(c, i, 0)));
      if (len < 0 || len >= static_cast<int>(sizeof field)) {
        throw std::runtime_error("ClusterImageColors: cannot format the palette value");
      }
      text.append(field, static_cast<size_t>(len));
    }
    text.push_back('\n');
  }
  return text;
}

[[noreturn]] void FileFailure(const std::string& path, const char* step, int err) {
  throw std::runtime_error("ClusterImageColors: cannot write the palette file " + path + " (" + step +
                           "): " + std::strerror(err));
}

// The last palette file this process put in place, for ZoPaletteFileReport.
// It is kept open (one descriptor, closed on exec and at the next palette), so
// that while it is reported its inode number cannot pass to another file even
// when another process has replaced it at the shared path.
std::mutex gPlacedMutex;
PaletteFileReport gPlaced{};
int gPlacedFd = -1;

void NotePlaced(int keptFd) {
  PaletteFileReport placed{};
  struct stat st;
  if (keptFd >= 0 && fstat(keptFd, &st) == 0) {
    placed.device = static_cast<uint64_t>(st.st_dev);
    placed.inode = static_cast<uint64_t>(st.st_ino);
  }
  std::lock_guard<std::mutex> lock(gPlacedMutex);
  if (gPlacedFd >= 0) close(gPlacedFd);
  gPlacedFd = keptFd;
  placed.placed = gPlaced.placed + 1;
  gPlaced = placed;  // no identity when the file could not be kept open
}

// A new file beside the palette file: closed and removed again unless it has
// been renamed into place.
class PendingFile {
 public:
  explicit PendingFile(std::string templ) : name_(templ.begin(), templ.end()) {
    name_.push_back('\0');
    fd_ = mkstemp(name_.data());
  }
  ~PendingFile() {
    if (fd_ >= 0) close(fd_);
    if (!placed_ && fd_ != kNeverOpened) unlink(name_.data());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_; }
  bool opened() const { return fd_ >= 0; }
  const char* name() const { return name_.data(); }
  // Closes the descriptor; false (errno set) when the close reports an error.
  bool Close() {
    const int fd = fd_;
    fd_ = kClosed;
    return close(fd) == 0;
  }
  void Placed() { placed_ = true; }

 private:
  static constexpr int kNeverOpened = -1;
  static constexpr int kClosed = -2;
  std::vector<char> name_;
  int fd_ = kNeverOpened;
  bool placed_ = false;
};

// Replaces the palette file as a whole: the text goes to a new file in the same
// folder, is flushed to disk and renamed over the old name. A symbolic link
// planted at that name is replaced, never followed, and a failed write leaves
// the old file as it was. Signals wait while the new file exists (a write
// past the file-size limit then fails with EFBIG instead of ending the
// process part-way).
void WritePaletteFile(const std::string& text) {
  const std::string folder = PaletteFolder();
  const std::string path = folder + kPaletteFileName;
  // Signals wait while the new file exists, so a signal that would end the
  // process never leaves it behind in the shared folder. (A host whose other
  // threads take such signals passes them to the thread that runs the filter,
  // or holds them back on those threads too.)
  const SignalsHeld held;
  PendingFile file(folder + "/.TarvoClusterImageColors.txt.XXXXXX");
  if (!file.opened()) FileFailure(path, "create a new file", errno);
  fcntl(file.fd(), F_SETFD, FD_CLOEXEC);
  // Readable by others like a file made by fopen under the usual umask.
  fchmod(file.fd(), 0644);

  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(file.fd(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      FileFailure(path, "write", errno);
    }
    if (written == 0) FileFailure(path, "write", ENOSPC);
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (fsync(file.fd()) != 0) FileFailure(path, "flush", errno);
  const int kept = fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  if (!file.Close()) {
    const int err = errno;
    if (kept >= 0) close(kept);
    FileFailure(path, "close", err);
  }
  if (rename(file.name(), path.c_str()) != 0) {
    const int err = errno;
    if (kept >= 0) close(kept);
    FileFailure(path, "replace", err);
  }
  file.Placed();
  NotePlaced(kept);

  // Make the rename itself durable; the file is in place whatever this says.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// ---- bands ----------------------------------------------------------------------

// Paints k vertical bands of the palette colours over every row of out: band g
// ends (inclusive) on column min(roundf(Wout * (g + 1) * (1 / k)), Wout - 1).
// Each sample becomes (sample * 0) + colour, the result of multiplying the
// image by 0 and then adding each band's colour to its columns (so a NaN or
// infinite sample stays NaN), in one pass over each plane instead of k + 1.
void PaintBands(ZoImage& out, const ZoImage& palette, int k) {
  const int width = out.size.width;
  const int height = out.size.height;
  const float inv = 1.0f / static_cast<float>(k);
  struct Band {
    int first, width, colour;
  };
  std::vector<Band> bands;
  int previousEnd = -1;
  for (int g = 0; g < k; ++g) {
    // The product in 64 bits: equal to the 32-bit one wherever that holds.
    const int64_t product = static_cast<int64_t>(width) * (static_cast<int64_t>(g) + 1);
    const float end = std::min(std::roundf(static_cast<float>(product) * inv), static_cast<float>(width - 1));
    const int endColumn = static_cast<int>(end);
    const int bandWidth = endColumn - previousEnd;
    if (bandWidth > 0) bands.push_back(Band{previousEnd + 1, bandWidth, g});
    previousEnd = endColumn;
  }
  // Columns after the last band (none when it ends on the last column) are
  // only multiplied by 0.
  if (previousEnd < width - 1) bands.push_back(Band{previousEnd + 1, width - 1 - previousEnd, -1});

  const Vec4f zero(0.0f);
  const int64_t rowFloats = out.stepBytes / static_cast<int>(sizeof(float));
  for (int p = 0; p < out.planeCount; ++p) {
    float* plane = out.planes[p];
    std::vector<float> colours(bands.size());
    for (size_t b = 0; b < bands.size(); ++b) colours[b] = bands[b].colour >= 0 ? *palette.At(p, bands[b].colour, 0) : 0.0f;
    zo::ForEach(height, int64_t{width}, [&](int64_t y) {
      float* row = plane + rowFloats * y;
      for (size_t b = 0; b < bands.size(); ++b) {
        float* s = row + bands[b].first;
        const int n = bands[b].width;
        int x = 0;
        if (bands[b].colour >= 0) {
          const float c = colours[b];
          const Vec4f cv(c);
          for (; x + 4 <= n; x += 4) (Vec4f::load_unaligned(s + x) * zero + cv).store_unaligned(s + x);
          for (; x < n; ++x) s[x] = s[x] * 0.0f + c;
        } else {
          for (; x + 4 <= n; x += 4) (Vec4f::load_unaligned(s + x) * zero).store_unaligned(s + x);
          for (; x < n; ++x) s[x] = s[x] * 0.0f;
        }
      }
    });
  }
}

// ---- the clustering shared by both paths ------------------------------------------

// Clusters the n points, converts the palette back to RGB and delivers it by
// the output kind. The palette file is written before the output is changed,
// so a file that cannot be written leaves the image as it was.
void ClusterAndDeliver(const ClusterImageColorsWrapperParams& p, const float* points, int n) {
  const int k = p.numClusters;
  ZoImage palette(k, 1, 3);
  zo::LargeArray<float> centroids = zo::MakeLargeArray<float>(4 * int64_t{k});

  InitCentroidsPlusPlusSse(centroids.get(), points, k, n, kSeed);
  IterativeKMeansClustering(centroids.get(), points, k, n);

  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < k; ++i) *palette.At(c, i, 0) = centroids[4 * static_cast<int64_t>(i) + c];
  }
  ConvertPaletteToRgb(palette, p.colorSpace);

  if (p.outputMode != kOutputBands) WritePaletteFile(PaletteText(palette, k));
  if (p.outputMode == kOutputPaletteFile) {
    if (p.output != p.input) *p.output = *p.input;
  } else {
    PaintBands(*p.output, palette, k);
  }
}

// Converts a work image in place into the clustering's colour space.
void ConvertToClusteringSpace(ZoImage& work, int colorSpace) {
  if (colorSpace == kColourSpaceLab) {
    work.Convert_RGB_to_LAB();
  } else if (colorSpace == kColourSpaceYCbCr) {
    work.Color_Twist(RGBtoYUV);
  }
}

bool Converts(int colorSpace) { return colorSpace == kColourSpaceLab || colorSpace == kColourSpaceYCbCr; }

// Points (c0[x], c1[x], c2[x], 0) for x = 0 .. width - 1, four at a time.
void PackRow(float* point, const float* c0, const float* c1, const float* c2, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    Vec4f rows[4] = {Vec4f::load_unaligned(c0 + x), Vec4f::load_unaligned(c1 + x), Vec4f::load_unaligned(c2 + x),
                     Vec4f(0.0f)};
    Transpose4(rows);  // rows[i]: point x + i
    float* out = point + 4 * static_cast<int64_t>(x);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) rows[i].store_unaligned(out + 4 * i);
  }
  for (; x < width; ++x) {
    float* out = point + 4 * static_cast<int64_t>(x);
    out[0] = c0[x];
    out[1] = c1[x];
    out[2] = c2[x];
    out[3] = 0.0f;
  }
}

// The unmasked clustering's working copy of input: each side limited to
// MAX_NUM_PIXELS_PER_DIM on its own (strictly larger sides only; the aspect
// ratio is not kept). The resize interpolates between two samples on each
// axis, so a side of one pixel is doubled first (the column or row taken
// twice) and the first column or row of the result kept: an image one pixel
// wide or high is then reduced along its long side alone, with the weights of
// any other resize.
void ReducedCopy(ZoImage& work, const ZoImage& input) {
  const int width = input.size.width;
  const int height = input.size.height;
  const int workWidth = std::min(width, MAX_NUM_PIXELS_PER_DIM);
  const int workHeight = std::min(height, MAX_NUM_PIXELS_PER_DIM);
  if (workWidth == width && workHeight == height) {
    work = input;
    return;
  }
  if (width >= 2 && height >= 2) {
    work.Resize(input, workWidth, workHeight);
    return;
  }
  const int planes = input.planeCount;
  ZoImage doubled(std::max(width, 2), std::max(height, 2), planes);
  for (int p = 0; p < planes; ++p) {
    for (int y = 0; y < doubled.size.height; ++y) {
      const float* from = input.At(p, 0, std::min(y, height - 1));
      float* to = doubled.At(p, 0, y);
      for (int x = 0; x < doubled.size.width; ++x) to[x] = from[std::min(x, width - 1)];
    }
  }
  ZoImage reduced;
  reduced.Resize(doubled, std::max(workWidth, 2), std::max(workHeight, 2));
  work.Init(workWidth, workHeight, planes);
  for (int p = 0; p < planes; ++p) {
    for (int y = 0; y < workHeight; ++y) std::memcpy(work.At(p, 0, y), reduced.At(p, 0, y), sizeof(float) * workWidth);
  }
}

// Mask samples above one half (a NaN is not) in a row.
int64_t SelectedInRow(const float* m, int width) {
  int64_t count = 0;
  for (int x = 0; x < width; ++x) count += m[x] > 0.5f ? 1 : 0;
  return count;
}

// The masked clustering. `taken`, when given, is the mask itself, held by the
// call alone: it is released as soon as the selected points are packed, so a
// full-size selection is not held beside the points and the seeding's
// weights.
void ClusterSelection(const ClusterImageColorsWrapperParams& params, ZoImage* taken) {
  CheckCommon(params);
  zo::Require(params.mask != nullptr, "the mask image", "be given", "none");
  zo::Require(params.mask->planeCount >= 1, "the mask image's plane count", "be at least 1", params.mask->planeCount);
  const ZoImage& input = *params.input;
  const ZoImage& mask = *params.mask;
  const int width = input.size.width;
  const int height = input.size.height;
  if (mask.size.width < width || mask.size.height < height) {
    zo::Refuse("the mask", "cover the input's " + zo::SizeText(input.size), zo::SizeText(mask.size));
  }

  // Count the selection first: an empty one is refused before anything else,
  // and the point array holds the selected pixels only. rowStart[y] is the
  // first point of row y, so the rows can then be packed in parallel.
  std::vector<int64_t> rowStart(static_cast<size_t>(height) + 1, 0);
  zo::ForEach(height, width,
              [&](int64_t y) { rowStart[static_cast<size_t>(y) + 1] = SelectedInRow(mask.At(0, 0, int(y)), width); });
  for (int y = 0; y < height; ++y) rowStart[static_cast<size_t>(y) + 1] += rowStart[static_cast<size_t>(y)];
  const int n = CheckedPointCount(rowStart[static_cast<size_t>(height)]);

  ippInit();
  zo::LargeArray<float> points = zo::MakeLargeArray<float>(4 * int64_t{n});
  // Packs rows [y0, y1) of `work`, whose row 0 is the input's row `top`.
  auto packRows = [&](const ZoImage& work, int top, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* point = points.get() + 4 * rowStart[static_cast<size_t>(y)];
      const float* m = mask.At(0, 0, y);
      const float* c0 = work.At(0, 0, y - top);
      const float* c1 = work.At(1, 0, y - top);
      const float* c2 = work.At(2, 0, y - top);
      if (rowStart[static_cast<size_t>(y) + 1] - rowStart[static_cast<size_t>(y)] == width) {
        PackRow(point, c0, c1, c2, width);  // the whole row is selected
        continue;
      }
      for (int x = 0; x < width; ++x) {
        if (m[x] > 0.5f) {
          point[0] = c0[x];
          point[1] = c1[x];
          point[2] = c2[x];
          point[3] = 0.0f;
          point += 4;
        }
      }
    }
  };
  if (!Converts(params.colorSpace)) {
    zo::ForEach(height, 4 * int64_t{width}, [&](int64_t y) { packRows(input, 0, int(y), int(y) + 1); });
  } else {
    // The input itself is never converted. Each band of rows is converted in
    // a copy of its own (every pixel's conversion is the same wherever it
    // lies), so the whole image is never held a second time.
    constexpr int kBandRows = 16;
    const int64_t bands = (int64_t{height} + kBandRows - 1) / kBandRows;
    zo::ForEach(bands, int64_t{kBandRows} * width * 24, [&](int64_t b) {
      const int y0 = static_cast<int>(b * kBandRows);
      const int y1 = std::min(height, y0 + kBandRows);
      const ZoImage rows = input.ROI(0, y0, width, y1 - y0);
      ZoImage band(rows);
      ConvertToClusteringSpace(band, params.colorSpace);
      packRows(band, y0, y0, y1);
    });
  }

  if (taken != nullptr) {
    const ZoImage released(std::move(*taken));  // its samples go here
  }

  ClusterAndDeliver(params, points.get(), n);
}

// The wrapper's record for the filter's entry: the image is input and output,
// and a mask with a plane selects the masked clustering.
ClusterImageColorsWrapperParams EntryParams(const ClusterImageColorsParams& params, ZoImage& image, ZoImage& mask) {
  RequireClusterImageColorsParams(params);
  ClusterImageColorsWrapperParams wrapper{};
  wrapper.input = &image;
  wrapper.output = &image;
  wrapper.hasMask = mask.planeCount >= 1;
  wrapper.mask = wrapper.hasMask ? &mask : nullptr;
  wrapper.colorSpace = params.mode;
  wrapper.outputMode = params.outputMode;
  wrapper.numClusters = params.numClusters;
  return wrapper;
}

}  // namespace

void ClusterImageColorsSetPaletteFolderForTesting(const char* folder) {
  PaletteFolder() = (folder != nullptr && folder[0] != '\0') ? folder : kPaletteFolder;
}

std::string ClusterImageColorsPalettePath() { return PaletteFolder() + kPaletteFileName; }

extern "C" void ZoPaletteFileReport(PaletteFileReport* report) {
  static_assert(std::is_same<decltype(&ZoPaletteFileReport), PaletteFileReportProc>::value,
                "the exported report has the type hosts look it up by");
  std::lock_guard<std::mutex> lock(gPlacedMutex);
  *report = gPlaced;
}

void RequireClusterImageColorsParams(const ClusterImageColorsParams& params) {
  zo::Require(params.mode >= kColourSpaceAsIs && params.mode <= kColourSpaceLab, "colour space (\"MODE\")",
              "be 0, 1 (the planes as they are) or 2 (CIE L*a*b*)", params.mode);
  RequireOutputKind(params.outputMode);
  zo::Require(params.numClusters >= 1 && params.numClusters <= MAX_NUM_CLUSTERS, "number of clusters (\"NUMC\")",
              kClusterRule, params.numClusters);
}

void ClusterImageColors(PS_Database& db, ClusterImageColorsParams& params, ZoImage& image, ZoImage& mask) {
  (void)db;
  ippInit();
  ClusterImageColorsWrapperParams wrapper = EntryParams(params, image, mask);
  ClusterImageColorsWrapper(wrapper);
}

void ClusterImageColors(PS_Database& db, ClusterImageColorsParams& params, ZoImage& image, ZoImage&& mask) {
  (void)db;
  ippInit();
  ZoImage taken(std::move(mask));
  ClusterImageColorsWrapperParams wrapper = EntryParams(params, image, taken);
  if (wrapper.hasMask) {
    ClusterSelection(wrapper, &taken);
  } else {
    ClusterImageColorsWrapperNoMask(wrapper);
  }
}

void ClusterImageColorsWrapper(ClusterImageColorsWrapperParams& params) {
  if (params.hasMask) {
    ClusterImageColorsWrapperWithMask(params);
  } else {
    ClusterImageColorsWrapperNoMask(params);
  }
}

void ClusterImageColorsWrapperWithMask(ClusterImageColorsWrapperParams& params) {
  ClusterSelection(params, nullptr);
}

void ClusterImageColorsWrapperNoMask(ClusterImageColorsWrapperParams& params) {
  CheckCommon(params);
  const ZoImage& input = *params.input;

  ippInit();
  ZoImage work;
  ReducedCopy(work, input);
  ConvertToClusteringSpace(work, params.colorSpace);

  const int workWidth = work.size.width;
  const int workHeight = work.size.height;
  const int n = CheckedPointCount(static_cast<int64_t>(workWidth) * workHeight);
  zo::LargeArray<float> points = zo::MakeLargeArray<float>(4 * int64_t{n});
  zo::ForEach(workHeight, 4 * int64_t{workWidth}, [&](int64_t row) {
    const int y = static_cast<int>(row);
    PackRow(points.get() + 4 * row * workWidth, work.At(0, 0, y), work.At(1, 0, y), work.At(2, 0, y), workWidth);
  });

  ClusterAndDeliver(params, points.get(), n);
}
