// The plane server.
#include "host/plane_server.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/active_call.h"
#include "host/rect_utils.h"

namespace zohost {

namespace {

using Active = ActiveCall<PlaneServer>;

// Copies one row of n interleaved planes of bps-byte samples from the
// document's planes (planes[p] points at the row's first sample of plane p).
void InterleaveRow(uint8_t* dst, const uint8_t* const* planes, int32_t n, int32_t width, size_t bps) {
  // The stride from one pixel to the next in `dst` is all n samples of a pixel. For example, 3
  // planes of 2-byte samples give a pixel of 6, so plane 1's sample at x = 4 lands at dst + 2 +
  // 24.
  const size_t pixel = size_t(n) * bps;
  for (int32_t p = 0; p < n; ++p) {
    const uint8_t* src = planes[p];
    uint8_t* out = dst + size_t(p) * bps;
    for (int32_t x = 0; x < width; ++x) std::memcpy(out + size_t(x) * pixel, src + size_t(x) * bps, bps);
  }
}

// Writes a partly selected sample: the filtered one weighted by the coverage.
void BlendSample(uint8_t* dst, const uint8_t* src, uint32_t cover, int32_t depth) {
  // When the filtered sample already equals the document's byte for byte, the document is left as
  // it is and no arithmetic runs.
  if (std::memcmp(src, dst, size_t(depth / 8)) == 0) return;
  // This is a rounded weighted mean with cover from 0 to 255. For example, dst 100, src 200 and
  // cover 128 give (100·127 + 200·128 + 127) / 255 = 38427 / 255, which truncates to 150.
  if (depth == 8) {
    *dst = uint8_t((uint32_t(*dst) * (255 - cover) + uint32_t(*src) * cover + 127) / 255);
  } else if (depth == 16) {
    // The copies go through memcpy, so the sample bytes need no alignment. The sum is at most
    // 65535·255, so it stays well within 32 bits.
    uint16_t a, b;
    std::memcpy(&a, dst, 2);
    std::memcpy(&b, src, 2);
    const uint16_t v = uint16_t((uint32_t(a) * (255 - cover) + uint32_t(b) * cover + 127) / 255);
    std::memcpy(dst, &v, 2);
  } else {
    // Any other depth is taken as 32-bit float, interpolated linearly by cover / 255 with no
    // rounding.
    float a, b;
    std::memcpy(&a, dst, 4);
    std::memcpy(&b, src, 4);
    const float v = a + (b - a) * (float(cover) / 255.0f);
    std::memcpy(dst, &v, 4);
  }
}

}  // namespace

// Only references are kept, so the document, record, options and log must outlive the server.
PlaneServer::PlaneServer(Document& doc, FilterRecord& record, BigDocumentStruct& big, const HostOptions& options,
                         HostLog& log)
    : doc_(doc), record_(record), big_(big), options_(options), log_(log) {}

OSErr PlaneServer::AdvanceState() {
  // When Active::Get yields no server, the call is refused with paramErr.
  PlaneServer* self = Active::Get();
  if (self == nullptr) return paramErr;
  try {
    // Commit must come before Serve, because Serve starts with Release, which would drop the
    // pending output buffer unwritten.
    self->Commit();
    const OSErr err = self->Serve();
    const FilterRecord& r = self->record_;
    // Each call is logged with the rectangles and plane ranges as the plug-in left them, and with
    // the result.
    self->log_.advances.push_back(AdvanceEvent{self->RequestedRect(Area::kIn), self->RequestedRect(Area::kOut),
                                               self->RequestedRect(Area::kMask), r.inLoPlane, r.inHiPlane, r.outLoPlane,
                                               r.outHiPlane, err});
    return err;
  } catch (...) {
    // Any exception, such as an allocation failure in the log or its strings, becomes memFullErr
    // instead of leaving through the plug-in's call.
    return memFullErr;
  }
}

VRect PlaneServer::RequestedRect(Area area) const {
  // The 32-bit rectangles are used only while the plug-in says it uses 32-bit coordinates.
  const bool big = big_.pluginUsing32BitCoordinates != 0;
  switch (area) {
    case Area::kIn:
      return big ? big_.inRect32 : Widen(record_.inRect);
    case Area::kOut:
      return big ? big_.outRect32 : Widen(record_.outRect);
    case Area::kMask:
      // kMask falls through to the return below, so every area yields a rectangle.
      break;
  }
  return big ? big_.maskRect32 : Widen(record_.maskRect);
}

bool PlaneServer::RectanglesEmpty() const {
  // This is true only when all three requests are empty.
  return EmptyRect(RequestedRect(Area::kIn)) && EmptyRect(RequestedRect(Area::kOut)) &&
         EmptyRect(RequestedRect(Area::kMask));
}

void PlaneServer::Release() {
  // Resetting a Served frees its own buffer. An in-place one holds no bytes, so the document's
  // storage is never freed here.
  in_ = Served{};
  out_ = Served{};
  mask_ = Served{};
  // Output released this way is never committed.
  outPending_ = false;
  record_.inData = record_.outData = record_.maskData = nullptr;
  record_.inRowBytes = record_.outRowBytes = record_.maskRowBytes = 0;
}

OSErr PlaneServer::Serve() {
  // Everything served before is dropped first, so any request that fails below leaves its record
  // pointer null and its row bytes 0.
  Release();
  const int32_t W = doc_.Width(), H = doc_.Height();
  auto name = [](Area area) { return std::string(area == Area::kIn ? "input" : area == Area::kOut ? "output" : "mask"); };
  const int32_t rowPadding = options_.rowPadding;
  if (rowPadding < 0 || rowPadding > 4096) {  // changed in the options during the run
    log_.Note("row padding " + std::to_string(rowPadding) + " is not 0 to 4096 bytes");
    return paramErr;
  }

  // Checks one request; false (with a note) when it cannot be served.
  auto valid = [&](Area area, const VRect& r, int16_t lo, int16_t hi, OSErr* err) {
    // Only the bounds are checked here; empty rectangles were already skipped by the caller.
    if (r.left < 0 || r.top < 0 || r.right > W || r.bottom > H) {
      log_.Note(name(area) + " rectangle " + RectText(r) + " lies outside the " +
                std::to_string(W) + " x " + std::to_string(H) + " document");
      *err = paramErr;
      return false;
    }
    // Plane ranges are inclusive and must lie in 0 to Planes() − 1. The mask has no plane range to
    // check.
    if (area != Area::kMask && (lo < 0 || hi < lo || hi >= doc_.Planes())) {
      log_.Note(name(area) + " planes " + std::to_string(lo) + ".." + std::to_string(hi) +
                " are not within the document's " + std::to_string(doc_.Planes()) + " planes");
      *err = paramErr;
      return false;
    }
    return true;
  };
  // Allocates exactly rows x rowBytes (left unfilled: the caller writes every
  // byte); false (memFullErr) when that fails.
  auto allocate = [&](Served& s, const VRect& r, int64_t rowBytes, OSErr* err) {
    const int64_t size = rowBytes * (r.bottom - r.top);
    // The row bytes must fit the int32 rowBytes field, and a buffer is refused above 2^34 bytes.
    if (rowBytes > INT32_MAX || size > (int64_t(1) << 34)) {
      *err = memFullErr;
      return false;
    }
    // The nothrow form lets a failed allocation become memFullErr rather than an exception.
    s.bytes.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (!s.bytes) {
      *err = memFullErr;
      return false;
    }
    s.data = s.bytes.get();
    s.rect = r;
    s.rowBytes = int32_t(rowBytes);
    return true;
  };

  OSErr err = noErr;
  const int32_t bps = doc_.BytesPerSample();
  // Padding is rounded up to whole samples: rowPadding 5 with bps 4 gives (5 + 3) / 4 · 4 = 8.
  const int32_t planePadding = (rowPadding + bps - 1) / bps * bps;
  const VRect whole{0, 0, H, W};
  const VRect outRect = RequestedRect(Area::kOut);
  // A plane counts as written only when the output rectangle is non-empty and the plane is in the
  // output range.
  auto writtenThisCall = [&](int16_t plane) {
    return !EmptyRect(outRect) && record_.outLoPlane <= plane && plane <= record_.outHiPlane;
  };
  auto servePlanes = [&](Area area, Served& s, int16_t lo, int16_t hi) {
    const VRect r = RequestedRect(area);
    // An empty rectangle serves nothing and leaves data null. An invalid one sets err, but the
    // other areas are still served.
    if (EmptyRect(r) || !valid(area, r, lo, hi, &err)) return;
    s.lo = lo;
    s.hi = hi;
    // One whole plane of the whole document, unpadded: the document's own storage.
    const bool inPlace = lo == hi && planePadding == 0 && SameRect(r, whole) &&
                         (area == Area::kOut ? !doc_.HasSelection() : !writtenThisCall(lo));
    // Output in place needs no selection, because there is no coverage to weigh by. Input in place
    // is refused when the same plane is output this call, so the plug-in never reads its own
    // writes.
    if (inPlace) {
      s.data = doc_.PlaneData(lo);
      s.rect = r;
      s.rowBytes = W * bps;
      return;
    }
    const int32_t n = hi - lo + 1;
    const int32_t w = r.right - r.left;
    const size_t rowSamples = size_t(w) * size_t(n) * size_t(bps);
    // Each row holds the interleaved samples followed by the padding.
    if (!allocate(s, r, int64_t(rowSamples) + planePadding, &err)) return;
    std::vector<const uint8_t*> sources(static_cast<size_t>(n));
    for (int32_t y = r.top; y < r.bottom; ++y) {
      uint8_t* row = s.data + size_t(y - r.top) * size_t(s.rowBytes);
      if (n == 1) {
        // A single plane needs no interleaving, so the row is copied in one move.
        std::memcpy(row, doc_.SampleAddress(lo, r.left, y), rowSamples);
      } else {
        for (int32_t p = 0; p < n; ++p) sources[size_t(p)] = doc_.SampleAddress(lo + p, r.left, y);
        InterleaveRow(row, sources.data(), n, w, size_t(bps));
      }
      // The padding is zeroed, since allocate leaves the buffer unfilled.
      if (planePadding > 0) std::memset(row + rowSamples, 0, size_t(planePadding));
    }
  };
  servePlanes(Area::kIn, in_, record_.inLoPlane, record_.inHiPlane);
  servePlanes(Area::kOut, out_, record_.outLoPlane, record_.outHiPlane);
  record_.inData = in_.data;
  record_.inRowBytes = in_.rowBytes;
  record_.outData = out_.data;
  record_.outRowBytes = out_.rowBytes;
  // Only a buffer of its own is pending. In-place output is already in the document.
  outPending_ = out_.data != nullptr && !out_.inPlace();

  const VRect m = RequestedRect(Area::kMask);
  // A mask is served only when the document has a selection. Its pass of 0..0 is ignored by the
  // plane check.
  if (doc_.HasSelection() && !EmptyRect(m) && valid(Area::kMask, m, 0, 0, &err)) {
    const int32_t w = m.right - m.left;
    // The mask pads by rowPadding itself, not planePadding, since coverage is one byte a pixel.
    if (rowPadding == 0 && SameRect(m, whole)) {
      // The whole selection, unpadded: the document's own coverage bytes.
      mask_.data = const_cast<uint8_t*>(doc_.Selection().data());
      mask_.rect = m;
      mask_.rowBytes = W;
      record_.maskData = mask_.data;
      record_.maskRowBytes = mask_.rowBytes;
    } else if (allocate(mask_, m, int64_t(w) + rowPadding, &err)) {
      for (int32_t y = m.top; y < m.bottom; ++y) {
        uint8_t* row = mask_.data + size_t(y - m.top) * size_t(mask_.rowBytes);
        // The selection is stored W bytes a row, so row y starts at y·W, offset by m.left.
        std::memcpy(row, doc_.Selection().data() + size_t(y) * size_t(W) + size_t(m.left), size_t(w));
        if (rowPadding > 0) std::memset(row + w, 0, size_t(rowPadding));
      }
      record_.maskData = mask_.data;
      record_.maskRowBytes = mask_.rowBytes;
    }
  }
  return err;
}

void PlaneServer::Commit() {
  if (!outPending_) return;
  // Clearing the flag first makes a second Commit do nothing.
  outPending_ = false;
  const Served& s = out_;
  const int32_t n = s.hi - s.lo + 1;
  const int32_t bps = doc_.BytesPerSample();
  const int32_t depth = doc_.Depth();
  const bool selection = doc_.HasSelection();
  const int32_t w = s.rect.right - s.rect.left;
  // Source samples step by whole pixels in the interleaved buffer. The document's planes are
  // separate, so destination samples step by bps.
  const size_t pixel = size_t(n) * size_t(bps);
  for (int32_t y = s.rect.top; y < s.rect.bottom; ++y) {
    const uint8_t* row = s.data + size_t(y - s.rect.top) * size_t(s.rowBytes);
    const uint8_t* cover = selection ? doc_.Selection().data() + size_t(y) * size_t(doc_.Width()) + size_t(s.rect.left)
                                     : nullptr;
    for (int32_t p = s.lo; p <= s.hi; ++p) {
      const uint8_t* src = row + size_t(p - s.lo) * size_t(bps);
      uint8_t* dst = doc_.SampleAddress(p, s.rect.left, y);
      // One plane with no selection is a straight copy of the whole row.
      if (n == 1 && cover == nullptr) {
        std::memcpy(dst, src, size_t(w) * size_t(bps));
        continue;
      }
      int32_t x = 0;
      while (x < w) {
        // With no selection, every pixel counts as fully covered (255).
        const uint32_t c = cover != nullptr ? cover[x] : 255;
        // Unselected pixels keep the document's sample.
        if (c == 0) {
          ++x;
          continue;
        }
        if (c != 255) {
          // Partly covered pixels are blended one sample at a time.
          BlendSample(dst + size_t(x) * size_t(bps), src + size_t(x) * pixel, c, depth);
          ++x;
          continue;
        }
        // A run of fully selected pixels is copied as it stands.
        int32_t end = x + 1;
        while (end < w && (cover == nullptr || cover[end] == 255)) ++end;
        // With one plane the run is contiguous in both buffers; otherwise each sample is picked
        // out of its pixel.
        if (n == 1) {
          std::memcpy(dst + size_t(x) * size_t(bps), src + size_t(x) * pixel, size_t(end - x) * size_t(bps));
        } else {
          for (int32_t i = x; i < end; ++i) std::memcpy(dst + size_t(i) * size_t(bps), src + size_t(i) * pixel, size_t(bps));
        }
        x = end;
      }
    }
  }
}

}  // namespace zohost
