// The host's handles: real heap blocks behind a master pointer, so a Handle
// (char**) stays valid while its data moves on resize. Every handle is
// tracked, so calls with an unknown handle are refused instead of touching
// freed memory, and a test can count the live ones.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "platform/host/host_types.h"

namespace zohost {

class HandleStore {
 public:
  HandleStore() = default;
  HandleStore(const HandleStore&) = delete;
  HandleStore& operator=(const HandleStore&) = delete;
  ~HandleStore();

  // A new zero-filled handle of `size` bytes, or null (negative size, out of
  // memory, or the failure knob). `countsForKnob` is false for the host's own
  // handles (descriptors it hands in), which the knob leaves alone.
  Handle New(int32_t size, bool countsForKnob = true);
  // Releases the block of a known handle but keeps the handle, its master
  // pointer null and its size 0, as a host that purged it would leave it.
  void Empty(Handle h);
  // Releases a known handle; false (and nothing happens) for an unknown one.
  bool Dispose(Handle h);
  bool Known(Handle h) const;
  // Size in bytes, or -1 for an unknown handle.
  int32_t Size(Handle h) const;
  // Resizes an unlocked handle keeping its leading bytes (new bytes are 0).
  OSErr SetSize(Handle h, int32_t newSize);
  Ptr Lock(Handle h);  // null for an unknown handle; locking is not counted
  void Unlock(Handle h);
  bool Locked(Handle h) const;

  // The n-th allocation that counts for the knob from now fails (1 = the next
  // one); 0 switches the knob off. One failure per setting.
  void FailAllocation(int n) { failCountdown_ = n; }
  size_t LiveCount() const { return blocks_.size(); }
  // Allocations requested through New that count for the knob.
  int Requests() const { return requests_; }
  void Clear();

 private:
  struct Block {
    char* data = nullptr;  // first member: the Handle is &block->data
    int32_t size = 0;
    bool locked = false;
  };
  Block* Find(Handle h) const;

  std::unordered_map<Handle, std::unique_ptr<Block>> blocks_;
  int failCountdown_ = 0;
  int requests_ = 0;
};

}  // namespace zohost
