// The buffer suite.
#include "host/buffer_suite.h"

#include <algorithm>
#include <new>

#include "host/active_call.h"

namespace zohost {

namespace {
using Active = ActiveCall<BufferSuite>;
}

BufferSuite::BufferSuite(HostLog& log) : log_(log) {}

BufferSuite::~BufferSuite() { ReleaseAll(); }

const PSBufferSuite2* BufferSuite::Table() {
  static const PSBufferSuite2 table = {&New, &Dispose, &GetSize, &GetSpace};
  return &table;
}

void BufferSuite::ReleaseAll() {
  for (auto& b : buffers_) delete[] b.first;
  buffers_.clear();
}

Ptr BufferSuite::New(uint32_t* requestedSize, uint32_t minimumSize) {
  BufferSuite* self = Active::Get();
  if (self == nullptr) return nullptr;
  uint32_t size = requestedSize != nullptr ? std::max(*requestedSize, minimumSize) : minimumSize;
  Ptr p = new (std::nothrow) char[size];
  if (p == nullptr && size != minimumSize) {
    size = minimumSize;
    p = new (std::nothrow) char[size];
  }
  if (p == nullptr) return nullptr;
  try {
    self->buffers_.emplace(p, size);
  } catch (...) {
    delete[] p;
    return nullptr;
  }
  if (requestedSize != nullptr) *requestedSize = size;
  return p;
}

void BufferSuite::Dispose(Ptr* buffer) {
  BufferSuite* self = Active::Get();
  if (self == nullptr || buffer == nullptr || *buffer == nullptr) return;
  auto it = self->buffers_.find(*buffer);
  if (it == self->buffers_.end()) {
    self->log_.Note("dispose of an unknown buffer");
    return;
  }
  delete[] it->first;
  self->buffers_.erase(it);
  *buffer = nullptr;
}

uint32_t BufferSuite::GetSize(Ptr buffer) {
  BufferSuite* self = Active::Get();
  if (self == nullptr) return 0;
  auto it = self->buffers_.find(buffer);
  return it == self->buffers_.end() ? 0 : it->second;
}

uint32_t BufferSuite::GetSpace() { return 1u << 30; }

}  // namespace zohost
