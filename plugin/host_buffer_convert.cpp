// Interleaved host buffers <-> ZoImage planes: the one-call wrappers, the
// strip converters and Pre / Post with their bands and strips.
//
// Pre and Post first check everything and lay out every band: its views, its
// strip views, its temporaries and its first host row. Only then does the
// fixed team convert, with nothing left that can fail, so a refusal or a
// failed allocation leaves every buffer as it was.
#include "plugin/host_buffer_convert.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "clustering/cluster_image_colors.h"
#include "clustering/ps_database.h"
#include "platform/ipp/blocks.h"
#include "platform/ipp/parallel.h"
#include "platform/ipp/refusal.h"
#include "plugin/host_plane_exchange.h"

namespace {

// Rows per strip. The temporaries are made with this many rows, so any strip that goes through
// them must be no taller.
constexpr int kStripRows = 10;
// The multiplier on the way out, matching Pre's division by 32768, so a 16-bit sample survives the
// trip: 16384 comes in as 0.5 and goes out as 16384.
constexpr float kTo16 = 32768.0f;

// A typed view of the untyped host buffer, so each overload picks the primitive for the host's
// sample type.
template <class T>
T* HostRows(void* base) {
  return static_cast<T*>(base);
}

// The three planes of a three-plane image, for the planar copies.
struct PlaneTriple {
  // Copies of the image's three plane pointers, held as a non-const array because the
  // deinterleaving copy takes float**. Built only after RequireConvertible has allowed three
  // planes.
  float* planes[3];
  explicit PlaneTriple(const ZoImage& image) : planes{image.planes[0], image.planes[1], image.planes[2]} {}
};

// Throws through zo::Require before any sample moves. Temporaries are checked only when needed is
// true and the image has three planes: the float paths and single planes write straight between
// host and image.
void RequireConvertible(const ZoImage& image, void** tmp, int nTmp, bool needsTemporaries, const char* who) {
  zo::Require(image.planeCount == 1 || image.planeCount == 3, who, "be given an image of 1 or 3 planes",
              image.planeCount);
  if (image.planeCount == 3 && needsTemporaries) {
    zo::Require(nTmp >= 3, who, "be given 3 temporaries for 3 planes", nTmp);
    zo::Require(tmp != nullptr && tmp[0] != nullptr && tmp[1] != nullptr && tmp[2] != nullptr, who,
                "be given 3 temporaries that exist", "null");
  }
}

// Host samples of T into the image through the temporaries (8-bit, 16-bit),
// each plane converted by convert(samples, step, plane, step, size).
template <class T, class Convert>
void FromHostSamples(ZoImage& image, void** tmp, int tmpStep, void* src, int srcStep, int nTmp, const char* who,
                     Convert convert) {
  RequireConvertible(image, tmp, nTmp, true, who);
  // A single plane is not interleaved, so it converts straight from the host rows with no
  // temporary.
  if (image.planeCount == 1) {
    convert(HostRows<T>(src), srcStep, image.planes[0], image.stepBytes, image.size);
    return;
  }
  // Three planes are first split into tmp[0..2] as samples of T, then each is widened to float.
  // Each temporary holds kStripRows rows, so the image given here must be a strip.
  T* planes[3] = {static_cast<T*>(tmp[0]), static_cast<T*>(tmp[1]), static_cast<T*>(tmp[2])};
  IppiCopyC3P3(HostRows<T>(src), srcStep, planes, tmpStep, image.size);
  for (int k = 0; k < 3; ++k) convert(planes[k], tmpStep, image.planes[k], image.stepBytes, image.size);
}

template <class T>
void FromHostSamples(ZoImage& image, void** tmp, int tmpStep, void* src, int srcStep, int nTmp, const char* who) {
  // The plain conversions: 8-bit v becomes v / 255, and 16-bit v is widened without scaling.
  FromHostSamples<T>(image, tmp, tmpStep, src, srcStep, nTmp, who,
                     [](const T* s, int sStep, float* d, int dStep, IppiSize roi) { IppiConvert(s, sStep, d, dStep, roi); });
}

// FromPS16 followed by the division by 32768 in one pass: v x 2^-15 is the
// same float as v / 32768.
void FromPS16ToUnit(ZoImage& image, void** tmp, int tmpStep, void* src, int srcStep, int nTmp) {
  FromHostSamples<unsigned short>(image, tmp, tmpStep, src, srcStep, nTmp, "Pre",
                                  [](const unsigned short* s, int sStep, float* d, int dStep, IppiSize roi) {
                                    // A scale of 2^-15 with no offset: 32768 becomes 1.0 and 65535
                                    // becomes about 1.99997.
                                    ippiScaleC_16u32f_C1R(s, sStep, 1.0 / 32768.0, 0.0, d, dStep, roi);
                                  });
}

// The image into host samples of T through the temporaries, each plane
// converted by convert(plane, step, samples, step, size, rounding): one plane
// rounds to nearest, three planes toward zero.
template <class T, class Convert>
void ToHostSamples(ZoImage& image, void** tmp, int tmpStep, void* dst, int dstStep, int nTmp, const char* who,
                   Convert convert) {
  RequireConvertible(image, tmp, nTmp, true, who);
  if (image.planeCount == 1) {
    // A single plane goes straight into the host rows, rounding to nearest.
    convert(image.planes[0], image.stepBytes, HostRows<T>(dst), dstStep, image.size, ippRndNear);
    return;
  }
  T* planes[3] = {static_cast<T*>(tmp[0]), static_cast<T*>(tmp[1]), static_cast<T*>(tmp[2])};
  // Three planes are narrowed into the temporaries first, then interleaved into the host rows.
  // With 16-bit output, a strip sample of 0.50002 gives 16384.65, which goes out as 16384 here but
  // as 16385 for one plane.
  for (int k = 0; k < 3; ++k) convert(image.planes[k], image.stepBytes, planes[k], tmpStep, image.size, ippRndZero);
  const T* const sources[3] = {planes[0], planes[1], planes[2]};
  IppiCopyP3C3(sources, tmpStep, HostRows<T>(dst), dstStep, image.size);
}

template <class T>
void ToHostSamples(ZoImage& image, void** tmp, int tmpStep, void* dst, int dstStep, int nTmp, const char* who) {
  ToHostSamples<T>(image, tmp, tmpStep, dst, dstStep, nTmp, who,
                   [](const float* s, int sStep, T* d, int dStep, IppiSize roi, IppRoundMode mode) {
                     // The rounding mode is passed on; the 8-bit overload ignores it.
                     IppiConvert(s, sStep, d, dStep, roi, mode);
                   });
}

// The strip times 32768, then ToPS16, in one pass that leaves the strip as
// it is: the output samples are the same.
void ToPS16FromUnit(ZoImage& image, void** tmp, int tmpStep, void* dst, int dstStep, int nTmp) {
  ToHostSamples<unsigned short>(
      image, tmp, tmpStep, dst, dstStep, nTmp, "Post",
      [](const float* s, int sStep, unsigned short* d, int dStep, IppiSize roi, IppRoundMode mode) {
        // The strip times 32768 with no offset, written straight into 16-bit samples, so the strip
        // itself keeps its unit-range values: 0.5 goes out as 16384.
        ippiScaleC_32f16u_C1R(s, sStep, kTo16, 0.0, d, dStep, roi, mode);
      });
}

// ---- Pre and Post ----

// The host side of one direction, checked against the image.
void RequireHostSide(const ZoImage& image, const PS_Database& db, const void* data, int rowBytes, const char* who) {
  // This check also guards Pre's and Post's table lookups, which index by depth kind.
  zo::Require(db.depthKind >= kDepthKind8Bit && db.depthKind <= kDepthKindFloat, who,
              "be given a depth kind of 0 (8-bit), 1 (16-bit) or 2 (float)", db.depthKind);
  zo::Require(db.channels == 1 || db.channels == 3, who, "be given 1 or 3 host channels", db.channels);
  zo::Require(image.planeCount == db.channels, who, "be given an image with one plane per host channel",
              image.planeCount);
  // Empty images are refused here, so band and strip counts below are never computed from a zero
  // height.
  zo::Require(image.size.width > 0 && image.size.height > 0, who, "be given an image with samples",
              image.size.width);
  zo::Require(data != nullptr, who, "be given host samples", "null");
  const int bytes = HostSampleBytes(db.depthKind);
  // Computed in 64 bits, so a wide image cannot overflow the product. For example, 1000 pixels of
  // 3 channels at 2 bytes need rows of at least 6000 bytes.
  const int64_t needed = int64_t{image.size.width} * db.channels * bytes;
  zo::Require(rowBytes >= needed, who, "be given host rows that hold the image's width", rowBytes);
  // A row step that is a whole number of samples, and a start aligned to a sample, keep every row
  // start aligned for typed access.
  zo::Require(rowBytes % bytes == 0 && reinterpret_cast<uintptr_t>(data) % bytes == 0, who,
              "be given host rows aligned to whole samples", rowBytes);
}

// Everything one band needs, made before any sample moves.
struct Band {
  // view covers the band's rows of the image. sourceView covers the same rows of Post's blend
  // source and stays empty in Pre.
  ZoImage view, sourceView;
  // Strip s of strips and strip s of sourceStrips are cut alike, so Post pairs them by index.
  std::vector<ZoImage> strips, sourceStrips;
  // These blocks own the band's scratch memory. tmp holds the raw pointers that the strip
  // converters take.
  zo::IppiBlock<void> temporaries[3];
  void* tmp[3] = {nullptr, nullptr, nullptr};
  // Written by each allocation of the band's temporaries, which all share the same width and
  // sample type.
  int tmpStep = 0;
  // The first host byte of the band's first row. Each strip advances its own copy of this pointer.
  char* host = nullptr;
};

// Ten rows of width samples of the depth's type. Any kind other than 8-bit or 16-bit gets float
// rows.
void* MakeTemporary(int depthKind, int width, int* step) {
  switch (depthKind) {
    case kDepthKind8Bit: return IppiMalloc8(width, kStripRows, step);
    case kDepthKind16Bit: return IppiMalloc16(width, kStripRows, step);
    default: return IppiMalloc32(width, kStripRows, step);
  }
}

// From 200 rows up there are 4 bands, one for each team thread. 199 rows make a single band.
int BandCount(int height) { return height >= 200 ? 4 : 1; }

int BandHeight(int height, int bands) {
  // Rounded up, so the bands cover every row: 201 rows over 4 bands give 51 rows a band.
  return static_cast<int>(ceilf(static_cast<float>(height) / static_cast<float>(bands)));
}

// The bands of `image` (and of `source`, when given, cut alike; its strips
// follow the source band), each with `channels` temporaries of 10 rows.
std::vector<Band> LayOutBands(ZoImage& image, ZoImage* source, const PS_Database& db, void* hostData,
                              int rowBytes) {
  const int width = image.size.width;
  // The source, when given, sets the band height, so its bands and the effect's cover the same
  // rows. Post has already required the two to be the same size.
  const ZoImage& cut = source ? *source : image;
  const int bands = BandCount(image.size.height);
  const int bandHeight = BandHeight(cut.size.height, bands);
  std::vector<Band> layout(static_cast<size_t>(bands));
  for (int i = 0; i < bands; ++i) {
    Band& band = layout[static_cast<size_t>(i)];
    band.view.Block(image, IppiSize{width, bandHeight}, i, bands, 0);
    if (source) band.sourceView.Block(*source, IppiSize{width, bandHeight}, i, bands, 0);
    const ZoImage& stripCut = source ? band.sourceView : band.view;
    // Rounded up, so a band of 51 rows gets 6 strips.
    const int strips = static_cast<int>(ceilf(static_cast<float>(stripCut.size.height) / 10.0f));
    band.strips.resize(static_cast<size_t>(strips));
    if (source) band.sourceStrips.resize(static_cast<size_t>(strips));
    for (int s = 0; s < strips; ++s) {
      band.strips[static_cast<size_t>(s)].Block(band.view, IppiSize{width, kStripRows}, s, strips, 0);
      if (source) band.sourceStrips[static_cast<size_t>(s)].Block(band.sourceView, IppiSize{width, kStripRows}, s, strips, 0);
    }
    for (int k = 0; k < db.channels; ++k) {
      // One temporary per host channel, so a three-channel layout satisfies RequireConvertible's
      // three-temporary check.
      band.temporaries[k].reset(MakeTemporary(db.depthKind, width, &band.tmpStep));
      // All bands are laid out before the team starts, so an allocation failure throws with no
      // sample moved.
      if (!band.temporaries[k]) throw NO_MEMORY_ERROR();
      band.tmp[k] = band.temporaries[k].get();
    }
    // Band i starts i x bandHeight host rows in. The offset is computed in 64 bits: band 3 of
    // 51-row bands with 6000-byte rows starts 918000 bytes in.
    band.host = static_cast<char*>(hostData) + static_cast<int64_t>(i) * bandHeight * rowBytes;
  }
  return layout;
}

// The shared signature of the strip converters, which lets Pre and Post pick one from a table by
// depth kind.
typedef void (*StripConverter)(ZoImage&, void**, int, void*, int, int);

}  // namespace

// ---- one-call wrappers ----

IppStatus IppiConvert(const unsigned char* src, int srcStep, float* dst, int dstStep, IppiSize roi) {
  // Maps 0..255 onto 0.0..1.0, so 255 becomes 1.0.
  return ippiScale_8u32f_C1R(src, srcStep, dst, dstStep, roi, 0.0f, 1.0f);
}
IppStatus IppiConvert(const unsigned short* src, int srcStep, float* dst, int dstStep, IppiSize roi) {
  return ippiConvert_16u32f_C1R(src, srcStep, dst, dstStep, roi);
}
IppStatus IppiConvert(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi) {
  return ippiCopy_32f_C1R(src, srcStep, dst, dstStep, roi);
}
IppStatus IppiConvert(const float* src, int srcStep, unsigned char* dst, int dstStep, IppiSize roi, IppRoundMode) {
  // Maps 0.0..1.0 onto 0..255, so 1.0 becomes 255.
  return ippiScale_32f8u_C1R(src, srcStep, dst, dstStep, roi, 0.0f, 1.0f);
}
IppStatus IppiConvert(const float* src, int srcStep, unsigned short* dst, int dstStep, IppiSize roi,
                      IppRoundMode roundMode) {
  return ippiConvert_32f16u_C1R(src, srcStep, dst, dstStep, roi, roundMode);
}
IppStatus IppiConvert(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, IppRoundMode) {
  return ippiCopy_32f_C1R(src, srcStep, dst, dstStep, roi);
}

// C3P3 splits interleaved three-channel rows into three planes, and P3C3 interleaves them back.
// Steps are in bytes.
IppStatus IppiCopyC3P3(unsigned char* src, int srcStep, unsigned char** dst, int dstStep, IppiSize roi) {
  return ippiCopy_8u_C3P3R(src, srcStep, dst, dstStep, roi);
}
IppStatus IppiCopyC3P3(unsigned short* src, int srcStep, unsigned short** dst, int dstStep, IppiSize roi) {
  return ippiCopy_16u_C3P3R(src, srcStep, dst, dstStep, roi);
}
IppStatus IppiCopyC3P3(float* src, int srcStep, float** dst, int dstStep, IppiSize roi) {
  return ippiCopy_32f_C3P3R(src, srcStep, dst, dstStep, roi);
}
IppStatus IppiCopyP3C3(const unsigned char* const* src, int srcStep, unsigned char* dst, int dstStep, IppiSize roi) {
  return ippiCopy_8u_P3C3R(src, srcStep, dst, dstStep, roi);
}
IppStatus IppiCopyP3C3(const unsigned short* const* src, int srcStep, unsigned short* dst, int dstStep,
                       IppiSize roi) {
  return ippiCopy_16u_P3C3R(src, srcStep, dst, dstStep, roi);
}
IppStatus IppiCopyP3C3(const float* const* src, int srcStep, float* dst, int dstStep, IppiSize roi) {
  return ippiCopy_32f_P3C3R(src, srcStep, dst, dstStep, roi);
}

// Each row step may exceed width x sample size. Callers must use the returned step, not the width.
unsigned char* IppiMalloc8(int width, int height, int* step) { return ippiMalloc_8u_C1(width, height, step); }
unsigned short* IppiMalloc16(int width, int height, int* step) { return ippiMalloc_16u_C1(width, height, step); }
float* IppiMalloc32(int width, int height, int* step) { return ippiMalloc_32f_C1(width, height, step); }

// ---- strip converters ----

void FromPS8(ZoImage& image, void** tmp, int tmpStep, void* src, int srcStep, int nTmp) {
  FromHostSamples<unsigned char>(image, tmp, tmpStep, src, srcStep, nTmp, "FromPS8");
}

// Widens 16-bit samples without scaling, unlike Pre's 16-bit path, which also divides by 32768.
void FromPS16(ZoImage& image, void** tmp, int tmpStep, void* src, int srcStep, int nTmp) {
  FromHostSamples<unsigned short>(image, tmp, tmpStep, src, srcStep, nTmp, "FromPS16");
}

// Host floats and image planes share a type, so three planes are split straight into the image
// without temporaries. The temporary step is not read.
void FromPS32(ZoImage& image, void** tmp, int, void* src, int srcStep, int nTmp) {
  RequireConvertible(image, tmp, nTmp, false, "FromPS32");
  if (image.planeCount == 1) {
    IppiConvert(static_cast<const float*>(src), srcStep, image.planes[0], image.stepBytes, image.size);
    return;
  }
  PlaneTriple planes(image);
  IppiCopyC3P3(static_cast<float*>(src), srcStep, planes.planes, image.stepBytes, image.size);
}

void ToPS8(ZoImage& image, void** tmp, int tmpStep, void* dst, int dstStep, int nTmp) {
  ToHostSamples<unsigned char>(image, tmp, tmpStep, dst, dstStep, nTmp, "ToPS8");
}

void ToPS16(ZoImage& image, void** tmp, int tmpStep, void* dst, int dstStep, int nTmp) {
  ToHostSamples<unsigned short>(image, tmp, tmpStep, dst, dstStep, nTmp, "ToPS16");
}

// As FromPS32, the other way: the image's planes are interleaved straight into the host floats.
void ToPS32(ZoImage& image, void** tmp, int, void* dst, int dstStep, int nTmp) {
  RequireConvertible(image, tmp, nTmp, false, "ToPS32");
  if (image.planeCount == 1) {
    IppiConvert(image.planes[0], image.stepBytes, static_cast<float*>(dst), dstStep, image.size, ippRndNear);
    return;
  }
  PlaneTriple planes(image);
  const float* const sources[3] = {planes.planes[0], planes.planes[1], planes.planes[2]};
  IppiCopyP3C3(sources, image.stepBytes, static_cast<float*>(dst), dstStep, image.size);
}

// ---- whole buffers ----

void Pre(ZoImage&& image, bool, PS_Database& db) {
  // Everything is checked before the layout, and the layout is complete before the team starts, so
  // a refusal or a failed allocation leaves the image untouched.
  RequireHostSide(image, db, db.inData, db.inRowBytes, "Pre");
  // 16-bit samples come in divided by 32768 (FromPS16, then the strip / 32768, in one pass).
  // Indexed by depth kind.
  static_assert(kDepthKind8Bit == 0 && kDepthKind16Bit == 1 && kDepthKindFloat == 2, "depth kinds index the tables");
  static const StripConverter kFrom[3] = {FromPS8, FromPS16ToUnit, FromPS32};
  // Safe to index because RequireHostSide has limited the depth kind to 0..2.
  const StripConverter convert = kFrom[db.depthKind];
  std::vector<Band> bands = LayOutBands(image, nullptr, db, db.inData, db.inRowBytes);
  const int rowBytes = db.inRowBytes;
  const int channels = db.channels;
  // Each band has its own strips and temporaries, so the team's threads share no scratch space.
  // They write disjoint host rows.
  zo::ForFixedTeam(static_cast<int>(bands.size()), [&](int b) {
    Band& band = bands[static_cast<size_t>(b)];
    char* host = band.host;
    for (ZoImage& strip : band.strips) {
      // The channel count doubles as the temporary count, which is 3 exactly when the three-plane
      // paths need temporaries.
      convert(strip, band.tmp, band.tmpStep, host, rowBytes, channels);
      // Strips are back to back, so the host pointer steps by each strip's own height.
      host += static_cast<int64_t>(strip.size.height) * rowBytes;
    }
  });
}

void Post(ZoImage&& effect, ZoImage&& source, float opacity, bool yuvToRgb, PS_Database& db, bool blend) {
  RequireHostSide(effect, db, db.outData, db.outRowBytes, "Post");
  zo::Require(source.planeCount == effect.planeCount && source.size.width == effect.size.width &&
                  source.size.height == effect.size.height,
              "Post", "be given a source of the effect's size and plane count", source.planeCount);
  zo::Require(!yuvToRgb || effect.planeCount == 3, "Post", "be given 3 planes to turn YCbCr into RGB",
              effect.planeCount);
  // 16-bit samples go out multiplied by 32768 (the strip x 32768, then ToPS16, in one pass).
  static const StripConverter kTo[3] = {ToPS8, ToPS16FromUnit, ToPS32};  // indexed by depth kind
  const StripConverter convert = kTo[db.depthKind];
  std::vector<Band> bands = LayOutBands(effect, &source, db, db.outData, db.outRowBytes);
  const int rowBytes = db.outRowBytes;
  const int channels = db.channels;
  // At an opacity of 1 or more, neither the blend nor its clamp runs, so the effect goes out as it
  // is.
  const bool blends = blend && opacity < 1.0f;  // an opacity of NaN does not blend
  zo::ForFixedTeam(static_cast<int>(bands.size()), [&](int b) {
    Band& band = bands[static_cast<size_t>(b)];
    char* host = band.host;
    for (size_t s = 0; s < band.strips.size(); ++s) {
      ZoImage& strip = band.strips[s];
      // The source strip covering the same rows, since both layouts are cut alike.
      ZoImage& before = band.sourceStrips[s];
      // The twist comes first, so the clamp and the blend act on RGB samples.
      if (yuvToRgb) strip.Color_Twist(YUVtoRGB);
      if (blends) {
        // The effect is clamped before weighting. With opacity 0.25, an effect of 0.8 and a source
        // of 0.4 give 0.2 + 0.3 = 0.5.
        strip.Threshold_I(1.0f);
        strip *= opacity;
        // Scales the source strip in place, which is why the source keeps the scaled samples
        // afterwards.
        before *= 1.0f - opacity;
        strip += before;
      }
      convert(strip, band.tmp, band.tmpStep, host, rowBytes, channels);
      host += static_cast<int64_t>(strip.size.height) * rowBytes;
    }
  });
}
