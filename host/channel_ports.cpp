// The channel-port suite.
#include "host/channel_ports.h"

#include <cmath>
#include <cstring>

#include "host/active_call.h"
#include "host/gaussian_blur.h"
#include "host/rect_utils.h"

namespace zohost {

namespace {

using Active = ActiveCall<ChannelPortSuite>;

// What a failed call answers when the options make it fail.
constexpr SPErr kFailedCall = kSPOutOfMemoryError;

bool KnownDepth(int32_t depth) { return depth == 8 || depth == 16 || depth == 32; }

// The caller's memory must hold whole samples of a depth we know, each
// column's sample on a byte boundary, rows long enough for the rectangle.
bool UsableMemory(const PixelMemoryDesc* desc, const VRect& rect) {
  // colBits may exceed depth, which allows interleaved channels. A row must span the rectangle: 10
  // columns at colBits 32 need rowBits of at least 320.
  return desc != nullptr && desc->data != nullptr && KnownDepth(desc->depth) && desc->colBits >= desc->depth &&
         desc->colBits % 8 == 0 && desc->bitOffset == 0 && desc->rowBits % 8 == 0 &&
         int64_t(desc->rowBits) >= int64_t(rect.right - rect.left) * desc->colBits;
}

uint8_t* MemorySample(const PixelMemoryDesc& desc, const VRect& rect, int32_t x, int32_t y) {
  // Offsets run from the rectangle's top-left corner, with rowBits / 8 bytes per row and colBits /
  // 8 bytes per sample.
  return static_cast<uint8_t*>(desc.data) + int64_t(y - rect.top) * (desc.rowBits / 8) +
         int64_t(x - rect.left) * (desc.colBits / 8);
}

// The number that stands for 1.0 at each depth.
double Unit(int32_t depth) { return depth == 8 ? 255.0 : depth == 16 ? 32768.0 : 1.0; }

// Stores a number in the depth's units: rounded to nearest and saturated at 8
// and 16 bits (NaN stores 0), as a float at 32.
void Store(double v, uint8_t* p, int32_t depth) {
  if (depth == 32) {
    const float f = float(v);
    std::memcpy(p, &f, 4);
    return;
  }
  const double top = Unit(depth);
  // !(v > 0) sends NaN and negatives to 0. Values at or above the unit saturate to it, so at 16
  // bits 40000 stores 32768. The rest round with nearbyint, which ties to even in the default
  // rounding mode.
  const double r = !(v > 0) ? 0.0 : v >= top ? top : std::nearbyint(v);
  if (depth == 8) {
    *p = uint8_t(r);
  } else {
    const uint16_t u = uint16_t(r);
    std::memcpy(p, &u, 2);
  }
}

// Copies one sample between depths; equal depths copy the bytes as they are.
void CopySample(const uint8_t* from, int32_t fromDepth, uint8_t* to, int32_t toDepth) {
  if (fromDepth == toDepth) {
    std::memcpy(to, from, size_t(fromDepth / 8));
    return;
  }
  // Values are rescaled through the unit of each depth: 8-bit 255 becomes 1.0 and then 16-bit
  // 32768, and 32-bit 0.5 becomes 127.5, which stores 128.
  Store(SampleValue(from, fromDepth) / Unit(fromDepth) * Unit(toDepth), to, toDepth);
}

}  // namespace

ChannelPortSuite::ChannelPortSuite(Document& doc, SuiteCalls& calls, HostLog& log)
    : doc_(doc), calls_(calls), log_(log) {}

ChannelPortSuite::~ChannelPortSuite() = default;

const PSChannelPortsSuite1* ChannelPortSuite::Table() {
  // One table shared by every instance; its functions reach the current suite through ActiveCall.
  static const PSChannelPortsSuite1 table = {
      &CanRead, &CanWrite, &ReadPixels, &WritePixels, &ReadScaled, &NewPort, &DisposePort, &SupportsOperation,
      &ApplyOperation,
  };
  return &table;
}

PIChannelPort ChannelPortSuite::Add(std::unique_ptr<Port> port) {
  // Handles are multiples of 16 from a counter that only grows (16, 32, ...), so a disposed handle
  // is not issued again.
  PIChannelPort id = reinterpret_cast<PIChannelPort>(++lastId_ * 16);
  ports_.emplace(id, std::move(port));
  return id;
}

size_t ChannelPortSuite::LiveScratchPorts() const {
  size_t n = 0;
  // Counts only the ports NewPort created and DisposePort has not yet removed.
  for (const auto& p : ports_) n += p.second->kind == Port::kScratch;
  return n;
}

Port* ChannelPortSuite::Find(PIChannelPort p) {
  auto it = ports_.find(p);
  if (it != ports_.end()) return it->second.get();
  log_.Note("channel-port call with an unknown port");
  return nullptr;
}

ChannelPortSuite* ChannelPortSuite::Enter(const char* name, SPErr* err) {
  ChannelPortSuite* self = Active::Get();
  *err = kSPBadParameterError;
  if (self == nullptr) return nullptr;
  if (self->calls_.Fails(name)) {
    *err = kFailedCall;
    return nullptr;
  }
  return self;
}

Port* ChannelPortSuite::Reach(PIChannelPort p, Document** source) {
  *source = nullptr;
  Port* port = Find(p);
  // Scratch ports own their samples and need no source document.
  if (port == nullptr || port->kind == Port::kScratch) return port;
  Document* from = nullptr;
  switch (port->from) {
    case Port::kDocument:
      from = &doc_;
      break;
    case Port::kMerged:
      from = doc_.Merged();
      break;
    case Port::kLayer:
      if (port->layer < int32_t(doc_.Layers().size())) from = &doc_.Layers()[size_t(port->layer)].pixels;
      break;
  }
  // Document ports are checked again on every call against the document as it is now. The port's
  // right and bottom must still equal the source's width and height. A selection port needs a
  // selection, and a plane port needs its plane to exist at the same depth. Otherwise the call is
  // refused and logged.
  const bool there = from != nullptr && from->Width() == port->bounds.right && from->Height() == port->bounds.bottom &&
                     (port->kind == Port::kSelection ? from->HasSelection()
                                                     : port->plane < from->Planes() && from->Depth() == port->depth);
  if (!there) {
    log_.Note("channel-port call on a channel the document no longer has");
    return nullptr;
  }
  *source = from;
  return port;
}

uint8_t* ChannelPortSuite::SampleAddress(Port& port, Document* source, int32_t x, int32_t y) {
  switch (port.kind) {
    case Port::kPlane:
      return source->SampleAddress(port.plane, x, y);
    case Port::kSelection:
      // The selection is one byte per pixel, in rows of the document's width.
      return const_cast<uint8_t*>(source->Selection().data()) + size_t(y) * size_t(source->Width()) + size_t(x);
    case Port::kScratch:
      break;
  }
  // Scratch samples are row-major over the port's bounds, depth / 8 bytes each, indexed from the
  // bounds' corner.
  const size_t w = size_t(port.bounds.right - port.bounds.left);
  return port.samples.data() +
         (size_t(y - port.bounds.top) * w + size_t(x - port.bounds.left)) * size_t(port.depth / 8);
}

SPErr ChannelPortSuite::CanRead(PIChannelPort p, Boolean* canRead) {
  SPErr err;
  ChannelPortSuite* self = Enter("ChannelPorts.CanRead", &err);
  if (self == nullptr) return err;
  // Every port the suite knows can be read, even one whose document channel is gone; Reach catches
  // that later.
  if (canRead == nullptr || self->Find(p) == nullptr) return kSPBadParameterError;
  *canRead = 1;
  return kSPNoError;
}

SPErr ChannelPortSuite::CanWrite(PIChannelPort p, Boolean* canWrite) {
  SPErr err;
  ChannelPortSuite* self = Enter("ChannelPorts.CanWrite", &err);
  if (self == nullptr) return err;
  Port* port = self->Find(p);
  if (port == nullptr || canWrite == nullptr) return kSPBadParameterError;
  *canWrite = (*canWrite != 0 && port->writable) ? 1 : 0;
  return kSPNoError;
}

// Copies between the port and the caller's memory over the part of *rect
// inside the port; the memory addresses the original rectangle's corner.
SPErr ChannelPortSuite::Transfer(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc, bool toPort) {
  Document* source;
  // Reach runs first, so a port whose channel is gone is refused before the memory is examined.
  Port* port = Reach(p, &source);
  if (port == nullptr) return kSPBadParameterError;
  if (rect == nullptr || !UsableMemory(desc, *rect)) {
    log_.Note("channel-port transfer without a rectangle or with unusable pixel memory");
    return kSPBadParameterError;
  }
  if (toPort && !port->writable) {
    log_.Note("channel-port write to a read-only port");
    return kSPBadParameterError;
  }
  // Only the part of the rectangle inside the port is copied, but memory stays addressed from
  // *rect's corner. With *rect 0..100 wide and a port 0..50 wide, columns 0..49 are copied and
  // *rect becomes 0..50, telling the caller what was done.
  const VRect part = Intersect(*rect, port->bounds);
  for (int32_t y = part.top; y < part.bottom; ++y) {
    for (int32_t x = part.left; x < part.right; ++x) {
      uint8_t* mem = MemorySample(*desc, *rect, x, y);
      uint8_t* sample = SampleAddress(*port, source, x, y);
      if (toPort)
        CopySample(mem, desc->depth, sample, port->depth);
      else
        CopySample(sample, port->depth, mem, desc->depth);
    }
  }
  *rect = part;
  return kSPNoError;
}

SPErr ChannelPortSuite::ReadPixels(PIChannelPort p, int32_t level, VRect* rect, const PixelMemoryDesc* desc) {
  SPErr err;
  ChannelPortSuite* self = Enter("ChannelPorts.ReadPixelsFromLevel", &err);
  if (self == nullptr) return err;
  // Only level 0 exists; other levels are refused.
  if (level != 0) return kSPBadParameterError;
  return self->Transfer(p, rect, desc, false);
}

SPErr ChannelPortSuite::WritePixels(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc) {
  SPErr err;
  ChannelPortSuite* self = Enter("ChannelPorts.WritePixelsToBaseLevel", &err);
  if (self == nullptr) return err;
  return self->Transfer(p, rect, desc, true);
}

SPErr ChannelPortSuite::ReadScaled(PIChannelPort p, VRect* readRect, const PSScaling* scaling,
                                   const PixelMemoryDesc* desc) {
  SPErr err;
  ChannelPortSuite* self = Enter("ChannelPorts.ReadScaledPixels", &err);
  if (self == nullptr) return err;
  Document* source;
  Port* port = self->Reach(p, &source);
  if (port == nullptr || readRect == nullptr || scaling == nullptr || !UsableMemory(desc, *readRect))
    return kSPBadParameterError;
  // The source rectangle is first clipped to the port, and the scaling maps the clipped area onto
  // the whole destination rectangle.
  const VRect src = Intersect(scaling->sourceRect, port->bounds);
  const VRect& dst = scaling->destinationRect;
  if (EmptyRect(src) || EmptyRect(dst)) return kSPBadParameterError;
  const VRect part = Intersect(*readRect, dst);
  const int64_t sw = src.right - src.left, sh = src.bottom - src.top;
  const int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  for (int32_t y = part.top; y < part.bottom; ++y) {
    // Nearest sample by integer floor: with a clipped source 100 wide and a destination 50 wide,
    // destination column 10 reads source column src.left + 10 * 100 / 50 = src.left + 20.
    const int32_t sy = int32_t(src.top + (int64_t(y - dst.top) * sh) / dh);
    for (int32_t x = part.left; x < part.right; ++x) {
      const int32_t sx = int32_t(src.left + (int64_t(x - dst.left) * sw) / dw);
      // Memory is indexed from *readRect's corner, while only readRect ∩ destinationRect is
      // written.
      CopySample(SampleAddress(*port, source, sx, sy), port->depth, MemorySample(*desc, *readRect, x, y), desc->depth);
    }
  }
  *readRect = part;
  return kSPNoError;
}

SPErr ChannelPortSuite::NewPort(PIChannelPort* out, const VRect* rect, int16_t depth, Boolean) {
  // From here on, every failing return leaves *out null.
  if (out != nullptr) *out = nullptr;
  SPErr err;
  ChannelPortSuite* self = Enter("ChannelPorts.New", &err);
  if (self == nullptr) return err;
  if (out == nullptr || rect == nullptr || EmptyRect(*rect) || !KnownDepth(depth)) {
    self->log_.Note("new port without a place for it, over an empty rectangle or of an unknown depth");
    return kSPBadParameterError;
  }
  const int64_t samples = int64_t(rect->right - rect->left) * (rect->bottom - rect->top);
  // At most 2^28 samples, which is 1 GiB at 32 bits; larger requests answer out of memory without
  // trying.
  if (samples > (int64_t(1) << 28)) return kSPOutOfMemoryError;
  try {
    auto port = std::make_unique<Port>();
    port->kind = Port::kScratch;
    port->bounds = *rect;
    port->depth = depth;
    port->writable = true;
    // A new scratch port starts with all samples zero and is always writable; the final Boolean
    // argument is ignored.
    port->samples.assign(size_t(samples) * size_t(depth / 8), 0);
    *out = self->Add(std::move(port));
  } catch (...) {
    return kSPOutOfMemoryError;
  }
  return kSPNoError;
}

SPErr ChannelPortSuite::DisposePort(PIChannelPort* p) {
  SPErr err;
  ChannelPortSuite* self = Enter("ChannelPorts.Dispose", &err);
  if (self == nullptr) return err;
  if (p == nullptr) return kSPBadParameterError;
  Port* port = self->Find(*p);
  // Only scratch ports can be disposed; ports onto document channels are refused.
  if (port == nullptr || port->kind != Port::kScratch) return kSPBadParameterError;
  // Erasing destroys the Port through its unique_ptr, so `port` must not be used after this line.
  self->ports_.erase(*p);
  *p = nullptr;
  return kSPNoError;
}

SPErr ChannelPortSuite::SupportsOperation(const char* operation, Boolean* supported) {
  SPErr err;
  if (Enter("ChannelPorts.SupportsOperation", &err) == nullptr) return err;
  if (operation == nullptr || supported == nullptr) return kSPBadParameterError;
  *supported = std::strcmp(operation, kPSGaussianBlurFilterOperation) == 0 ? 1 : 0;
  return kSPNoError;
}

// The Gaussian blur of the source port's samples over the rectangle (where
// both ports cover it) into the destination port; edges replicated at the
// borders of that area.
SPErr ChannelPortSuite::ApplyOperation(const char* operation, PIChannelPort source, PIChannelPort destination,
                                       PIChannelPort mask, void* parameters, const VRect* rect) {
  SPErr err;
  ChannelPortSuite* self = Enter("ChannelPorts.ApplyOperation", &err);
  if (self == nullptr) return err;
  if (operation == nullptr || std::strcmp(operation, kPSGaussianBlurFilterOperation) != 0) {
    self->log_.Note("apply of an operation this host does not have");
    return kSPUnimplementedError;
  }
  if (mask != nullptr) {
    self->log_.Note("the Gaussian blur takes no mask port");
    return kSPUnimplementedError;
  }
  Document *srcDoc, *dstDoc;
  Port* src = self->Reach(source, &srcDoc);
  Port* dst = self->Reach(destination, &dstDoc);
  // Both ports go through Reach, so a stale document port on either side is refused.
  if (src == nullptr || dst == nullptr || !dst->writable || parameters == nullptr || rect == nullptr) {
    self->log_.Note("Gaussian blur without a source, a writable destination, parameters or a rectangle");
    return kSPBadParameterError;
  }
  int32_t fixedRadius;
  // The first four bytes of parameters are a 16.16 fixed-point radius: 163840 gives 2.5.
  std::memcpy(&fixedRadius, parameters, sizeof fixedRadius);
  const double radius = fixedRadius / 65536.0;
  if (!(radius > 0 && radius <= kMaxGaussianRadius)) {
    self->log_.Note("Gaussian blur radius " + std::to_string(radius) + " is not above 0 and at most 250");
    return kSPBadParameterError;
  }
  // The blur covers only the area inside the rectangle and both ports; an empty area succeeds with
  // nothing written.
  const VRect area = Intersect(Intersect(*rect, src->bounds), dst->bounds);
  if (EmptyRect(area)) return kSPNoError;
  const int32_t w = area.right - area.left, h = area.bottom - area.top;
  // Blurred in the source's units; 1 when the depths agree, so equal depths stay exact.
  const double toDestination = src->depth == dst->depth ? 1.0 : Unit(dst->depth) / Unit(src->depth);
  try {
    // Every source sample is read into the plane before any destination sample is written, so
    // source and destination may be the same port.
    std::vector<double> plane(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        plane[size_t(y) * size_t(w) + size_t(x)] = SampleValue(SampleAddress(*src, srcDoc, area.left + x, area.top + y), src->depth);
    GaussianBlurPlane(plane, w, h, radius);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        Store(plane[size_t(y) * size_t(w) + size_t(x)] * toDestination,
              SampleAddress(*dst, dstDoc, area.left + x, area.top + y), dst->depth);
  } catch (...) {
    return kSPOutOfMemoryError;
  }
  return kSPNoError;
}

}  // namespace zohost
