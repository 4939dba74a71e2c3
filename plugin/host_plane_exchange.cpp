// Host plane <-> float plane conversions at 8, 16 and 32 bits per sample.
#include "plugin/host_plane_exchange.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kernels/depth_convert.h"

namespace {

// The float nearest 1/255 (0x3B808081): 255 comes in as exactly 1.0.
constexpr float kFrom8 = 1.0f / 255.0f;
constexpr float kFrom16 = 1.0f / 32768.0f;
constexpr float kTo8 = 255.0f;
constexpr float kTo16 = 32768.0f;

// Rows whose last partial group passes through the small stack buffer at a
// time: the exchange allocates nothing, so it cannot fail half-way through
// the host's planes.
constexpr int kTailRows = 256;

template <typename T>
T* HostRow(void* base, int rowBytes, int y) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + static_cast<std::ptrdiff_t>(y) * rowBytes);
}

// Host samples -> floats. Whole groups of 4 that lie within the row convert
// straight from the host buffer; the last 1 to 3 samples of every row are
// gathered into groups of 4 of a small buffer and converted from there into
// the plane's own row padding.
template <typename T, typename Kernel>
void FromHost(ZoImage& plane, const void* src, int rowBytes, float scale, Kernel kernel) {
  const int width = plane.size.width;
  const int height = plane.size.height;
  if (width < 1 || height < 1) return;
  float* dst = plane.planes[0];
  const int dstStride = plane.stepBytes / static_cast<int>(sizeof(float));
  const int srcStride = rowBytes / static_cast<int>(sizeof(T));
  const int whole = width / 4 * 4;
  const int tail = width - whole;
  void* base = const_cast<void*>(src);

  if (whole > 0) kernel(dst, static_cast<const T*>(src), height, whole, dstStride, srcStride, scale);
  if (tail == 0) return;
  T groups[kTailRows * 4] = {};
  for (int y0 = 0; y0 < height; y0 += kTailRows) {
    const int rows = std::min(kTailRows, height - y0);
    for (int y = 0; y < rows; ++y)
      std::memcpy(&groups[y * 4], HostRow<T>(base, rowBytes, y0 + y) + whole, tail * sizeof(T));
    kernel(dst + static_cast<std::ptrdiff_t>(y0) * dstStride + whole, groups, rows, 4, dstStride, 4, scale);
  }
}

// Floats -> host samples, the same split: the last partial group of each row
// is converted into a small buffer and only its first 1 to 3 samples are
// copied into the host row.
template <typename T, typename Kernel>
void ToHost(const ZoImage& plane, void* dst, int rowBytes, float scale, Kernel kernel) {
  const int width = plane.size.width;
  const int height = plane.size.height;
  if (width < 1 || height < 1) return;
  const float* src = plane.planes[0];
  const int srcStride = plane.stepBytes / static_cast<int>(sizeof(float));
  const int dstStride = rowBytes / static_cast<int>(sizeof(T));
  const int whole = width / 4 * 4;
  const int tail = width - whole;

  if (whole > 0) kernel(static_cast<T*>(dst), src, height, whole, dstStride, srcStride, scale);
  if (tail == 0) return;
  T groups[kTailRows * 4];
  for (int y0 = 0; y0 < height; y0 += kTailRows) {
    const int rows = std::min(kTailRows, height - y0);
    kernel(groups, src + static_cast<std::ptrdiff_t>(y0) * srcStride + whole, rows, 4, 4, srcStride, scale);
    for (int y = 0; y < rows; ++y)
      std::memcpy(HostRow<T>(dst, rowBytes, y0 + y) + whole, &groups[y * 4], tail * sizeof(T));
  }
}

}  // namespace

int HostSampleBytes(int depthKind) {
  switch (depthKind) {
    case kDepthKind8Bit: return 1;
    case kDepthKind16Bit: return 2;
    case kDepthKindFloat: return 4;
    default: return 0;
  }
}

void ConvertFromPs(ZoImage& plane, PS_Database& db) {
  switch (db.depthKind) {
    case kDepthKind8Bit:
      FromHost<uint8_t>(plane, db.inData, db.inRowBytes, kFrom8, ConvertFromUint8Zo);
      break;
    case kDepthKind16Bit:
      FromHost<uint16_t>(plane, db.inData, db.inRowBytes, kFrom16, ConvertFromUint16Zo);
      break;
    case kDepthKindFloat:
      ippiCopy_32f_C1R(static_cast<const Ipp32f*>(db.inData), db.inRowBytes, plane.planes[0], plane.stepBytes,
                       plane.size);
      break;
    default:
      break;
  }
}

void ConvertToPs(ZoImage& plane, PS_Database& db) {
  switch (db.depthKind) {
    case kDepthKind8Bit:
      ToHost<uint8_t>(plane, db.outData, db.outRowBytes, kTo8, ConvertToUint8Zo);
      break;
    case kDepthKind16Bit:
      ToHost<uint16_t>(plane, db.outData, db.outRowBytes, kTo16, ConvertToUint16Zo);
      break;
    case kDepthKindFloat:
      ippiCopy_32f_C1R(plane.planes[0], plane.stepBytes, static_cast<Ipp32f*>(db.outData), db.outRowBytes,
                       plane.size);
      break;
    default:
      break;
  }
}
