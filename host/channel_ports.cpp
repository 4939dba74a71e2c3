// The channel-port suite.
#include "host/channel_ports.h"

#include <cstring>

#include "host/active_call.h"
#include "host/rect_utils.h"

namespace zohost {

namespace {

using Active = ActiveCall<ChannelPortSuite>;

// The caller's memory must hold whole samples of the port's depth, one per column.
bool UsableMemory(const Port& port, const PixelMemoryDesc* desc, const VRect& rect) {
  return desc != nullptr && desc->data != nullptr && desc->depth == port.depth && desc->colBits == port.depth &&
         desc->bitOffset == 0 && desc->rowBits % 8 == 0 &&
         int64_t(desc->rowBits) >= int64_t(rect.right - rect.left) * desc->colBits;
}

}  // namespace

ChannelPortSuite::ChannelPortSuite(Document& doc, HostLog& log) : doc_(doc), log_(log) {}

ChannelPortSuite::~ChannelPortSuite() = default;

const PSChannelPortsSuite1* ChannelPortSuite::Table() {
  static const PSChannelPortsSuite1 table = {
      &CanRead, &CanWrite, &ReadPixels, &WritePixels, &ReadScaled, &NewPort, &DisposePort, &SupportsOperation,
      &ApplyOperation,
  };
  return &table;
}

PIChannelPort ChannelPortSuite::Add(std::unique_ptr<Port> port) {
  PIChannelPort key = reinterpret_cast<PIChannelPort>(port.get());
  ports_.emplace(key, std::move(port));
  return key;
}

size_t ChannelPortSuite::LiveScratchPorts() const {
  size_t n = 0;
  for (const auto& p : ports_) n += p.second->kind == Port::kScratch;
  return n;
}

Port* ChannelPortSuite::Find(PIChannelPort p) {
  auto it = ports_.find(p);
  return it == ports_.end() ? nullptr : it->second.get();
}

uint8_t* ChannelPortSuite::SampleAddress(Port& port, int32_t x, int32_t y) {
  switch (port.kind) {
    case Port::kPlane:
      return doc_.SampleAddress(port.plane, x, y);
    case Port::kSelection:
      return const_cast<uint8_t*>(doc_.Selection().data()) + size_t(y) * size_t(doc_.Width()) + size_t(x);
    case Port::kScratch:
      break;
  }
  const size_t w = size_t(port.bounds.right - port.bounds.left);
  return port.samples.data() +
         (size_t(y - port.bounds.top) * w + size_t(x - port.bounds.left)) * size_t(port.depth / 8);
}

SPErr ChannelPortSuite::CanRead(PIChannelPort p, Boolean* canRead) {
  ChannelPortSuite* self = Active::Get();
  if (self == nullptr || canRead == nullptr || self->Find(p) == nullptr) return kSPBadParameterError;
  *canRead = 1;
  return kSPNoError;
}

SPErr ChannelPortSuite::CanWrite(PIChannelPort p, Boolean* canWrite) {
  ChannelPortSuite* self = Active::Get();
  Port* port = self == nullptr ? nullptr : self->Find(p);
  if (port == nullptr || canWrite == nullptr) return kSPBadParameterError;
  *canWrite = (*canWrite != 0 && port->writable) ? 1 : 0;
  return kSPNoError;
}

// Copies between the port and the caller's memory over the part of *rect
// inside the port; the memory addresses the original rectangle's corner.
SPErr ChannelPortSuite::Transfer(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc, bool toPort) {
  ChannelPortSuite* self = Active::Get();
  Port* port = self == nullptr ? nullptr : self->Find(p);
  if (port == nullptr || rect == nullptr || !UsableMemory(*port, desc, *rect)) {
    if (self != nullptr) self->log_.Note("channel-port transfer with an unknown port or unusable pixel memory");
    return kSPBadParameterError;
  }
  if (toPort && !port->writable) return kSPBadParameterError;
  const VRect part = Intersect(*rect, port->bounds);
  const size_t bytes = size_t(port->depth / 8);
  uint8_t* base = static_cast<uint8_t*>(desc->data);
  for (int32_t y = part.top; y < part.bottom; ++y) {
    for (int32_t x = part.left; x < part.right; ++x) {
      uint8_t* mem = base + int64_t(y - rect->top) * (desc->rowBits / 8) + int64_t(x - rect->left) * (desc->colBits / 8);
      uint8_t* sample = self->SampleAddress(*port, x, y);
      if (toPort)
        std::memcpy(sample, mem, bytes);
      else
        std::memcpy(mem, sample, bytes);
    }
  }
  *rect = part;
  return kSPNoError;
}

SPErr ChannelPortSuite::ReadPixels(PIChannelPort p, int32_t level, VRect* rect, const PixelMemoryDesc* desc) {
  if (level != 0) return kSPBadParameterError;
  return Transfer(p, rect, desc, false);
}

SPErr ChannelPortSuite::WritePixels(PIChannelPort p, VRect* rect, const PixelMemoryDesc* desc) {
  return Transfer(p, rect, desc, true);
}

// Nearest-sample resampling of scaling->sourceRect onto destinationRect.
SPErr ChannelPortSuite::ReadScaled(PIChannelPort p, VRect* readRect, const PSScaling* scaling,
                                   const PixelMemoryDesc* desc) {
  ChannelPortSuite* self = Active::Get();
  Port* port = self == nullptr ? nullptr : self->Find(p);
  if (port == nullptr || readRect == nullptr || scaling == nullptr || !UsableMemory(*port, desc, *readRect))
    return kSPBadParameterError;
  const VRect src = Intersect(scaling->sourceRect, port->bounds);
  const VRect& dst = scaling->destinationRect;
  if (EmptyRect(src) || EmptyRect(dst)) return kSPBadParameterError;
  const VRect part = Intersect(*readRect, dst);
  const int64_t sw = src.right - src.left, sh = src.bottom - src.top;
  const int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  const size_t bytes = size_t(port->depth / 8);
  uint8_t* base = static_cast<uint8_t*>(desc->data);
  for (int32_t y = part.top; y < part.bottom; ++y) {
    const int32_t sy = int32_t(src.top + (int64_t(y - dst.top) * sh) / dh);
    for (int32_t x = part.left; x < part.right; ++x) {
      const int32_t sx = int32_t(src.left + (int64_t(x - dst.left) * sw) / dw);
      uint8_t* mem = base + int64_t(y - readRect->top) * (desc->rowBits / 8) +
                     int64_t(x - readRect->left) * (desc->colBits / 8);
      std::memcpy(mem, self->SampleAddress(*port, sx, sy), bytes);
    }
  }
  *readRect = part;
  return kSPNoError;
}

SPErr ChannelPortSuite::NewPort(PIChannelPort* out, const VRect* rect, int16_t depth, Boolean) {
  ChannelPortSuite* self = Active::Get();
  if (out != nullptr) *out = nullptr;
  if (self == nullptr || out == nullptr || rect == nullptr || EmptyRect(*rect) ||
      (depth != 8 && depth != 16 && depth != 32))
    return kSPBadParameterError;
  const int64_t samples = int64_t(rect->right - rect->left) * (rect->bottom - rect->top);
  if (samples > (int64_t(1) << 28)) return kSPOutOfMemoryError;
  try {
    auto port = std::make_unique<Port>();
    port->kind = Port::kScratch;
    port->bounds = *rect;
    port->depth = depth;
    port->writable = true;
    port->samples.assign(size_t(samples) * size_t(depth / 8), 0);
    *out = self->Add(std::move(port));
  } catch (...) {
    return kSPOutOfMemoryError;
  }
  return kSPNoError;
}

SPErr ChannelPortSuite::DisposePort(PIChannelPort* p) {
  ChannelPortSuite* self = Active::Get();
  if (self == nullptr || p == nullptr) return kSPBadParameterError;
  Port* port = self->Find(*p);
  if (port == nullptr || port->kind != Port::kScratch) return kSPBadParameterError;
  self->ports_.erase(*p);
  *p = nullptr;
  return kSPNoError;
}

// This host runs no operations of its own on ports.
SPErr ChannelPortSuite::SupportsOperation(const char*, Boolean* supported) {
  if (supported == nullptr) return kSPBadParameterError;
  *supported = 0;
  return kSPNoError;
}

SPErr ChannelPortSuite::ApplyOperation(const char*, PIChannelPort, PIChannelPort, PIChannelPort, void*,
                                       const VRect*) {
  return kSPUnimplementedError;
}

}  // namespace zohost
