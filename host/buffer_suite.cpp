// The buffer suite.
#include "host/buffer_suite.h"

#include <algorithm>
#include <new>

#include "host/active_call.h"

namespace zohost {

namespace {
using Active = ActiveCall<BufferSuite>;
}

BufferSuite::BufferSuite(SuiteCalls& calls, HostLog& log) : calls_(calls), log_(log) {}

// Null when no buffer suite is active or the options make this call fail; each caller then answers
// its own failure value.
BufferSuite* BufferSuite::Enter(const char* name) {
  BufferSuite* self = Active::Get();
  return self == nullptr || self->calls_.Fails(name) ? nullptr : self;
}

BufferSuite::~BufferSuite() { ReleaseAll(); }

const PSBufferSuite2* BufferSuite::Table() {
  // One table shared by every instance; its functions find the current instance through
  // ActiveCall.
  static const PSBufferSuite2 table = {&New, &Dispose, &GetSize, &GetSpace};
  return &table;
}

void BufferSuite::ReleaseAll() {
  for (auto& b : buffers_) delete[] b.first;
  buffers_.clear();
}

Ptr BufferSuite::New(uint32_t* requestedSize, uint32_t minimumSize) {
  BufferSuite* self = Enter("Buffer.New");
  if (self == nullptr) return nullptr;
  // With requested 100 and minimum 10 it tries 100 bytes, and on failure retries with 10; the size
  // actually given is written back to *requestedSize.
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
  BufferSuite* self = Enter("Buffer.Dispose");
  // *buffer is set to null only when a tracked buffer is actually freed.
  if (self == nullptr || buffer == nullptr || *buffer == nullptr) return;
  auto it = self->buffers_.find(*buffer);
  // An unknown buffer is logged and left as it is, never deleted.
  if (it == self->buffers_.end()) {
    self->log_.Note("dispose of an unknown buffer");
    return;
  }
  delete[] it->first;
  self->buffers_.erase(it);
  *buffer = nullptr;
}

uint32_t BufferSuite::GetSize(Ptr buffer) {
  BufferSuite* self = Enter("Buffer.GetSize");
  if (self == nullptr) return 0;
  auto it = self->buffers_.find(buffer);
  // 0 answers both an unknown buffer and a failed call.
  return it == self->buffers_.end() ? 0 : it->second;
}

// A fixed 1 GiB of reported space.
uint32_t BufferSuite::GetSpace() { return Enter("Buffer.GetSpace") == nullptr ? 0 : 1u << 30; }

}  // namespace zohost
