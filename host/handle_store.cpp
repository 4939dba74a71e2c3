// Host handles: tracked heap blocks behind master pointers.
#include "host/handle_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zohost {

HandleStore::~HandleStore() { Clear(); }

void HandleStore::Clear() {
  // Each block's bytes are freed before the map drops the Block structs, so every Handle handed
  // out stops being known; an emptied handle's data is null, and delete[] of null does nothing.
  for (auto& entry : blocks_) delete[] entry.second->data;
  blocks_.clear();
}

HandleStore::Block* HandleStore::Find(Handle h) const {
  if (h == nullptr) return nullptr;
  auto it = blocks_.find(h);
  return it == blocks_.end() ? nullptr : it->second.get();
}

Handle HandleStore::New(int32_t size, bool countsForKnob) {
  if (countsForKnob) {
    ++requests_;
    // Only counted requests move the countdown, and a request counts even when it then fails. With
    // FailAllocation(2), the first counted New takes the countdown to 1 and succeeds, the second
    // takes it to 0 and returns null, and later ones succeed because the countdown stays at 0.
    if (failCountdown_ > 0 && --failCountdown_ == 0) return nullptr;
  }
  if (size < 0) return nullptr;
  auto block = std::make_unique<Block>();
  // Exactly `size` bytes, so a read or write past the end shows under ASan.
  block->data = new (std::nothrow) char[size];
  if (block->data == nullptr) return nullptr;
  std::memset(block->data, 0, size_t(size));
  block->size = size;
  // The Handle is the address of the Block's data field. The Block lives on the heap under its
  // unique_ptr, so this address survives rehashing of the map and SetSize's swap of the data
  // pointer.
  Handle h = &block->data;
  blocks_.emplace(h, std::move(block));
  return h;
}

void HandleStore::Empty(Handle h) {
  Block* b = Find(h);
  if (b == nullptr) return;
  delete[] b->data;
  b->data = nullptr;
  b->size = 0;
}

bool HandleStore::Dispose(Handle h) {
  auto it = blocks_.find(h);
  if (h == nullptr || it == blocks_.end()) return false;
  delete[] it->second->data;
  blocks_.erase(it);
  return true;
}

bool HandleStore::Known(Handle h) const { return Find(h) != nullptr; }

int32_t HandleStore::Size(Handle h) const {
  const Block* b = Find(h);
  return b == nullptr ? -1 : b->size;
}

OSErr HandleStore::SetSize(Handle h, int32_t newSize) {
  Block* b = Find(h);
  if (b == nullptr) return nilHandleErr;
  if (newSize < 0) return paramErr;
  // Checked before allocating, so a refused resize leaves the block untouched.
  if (b->locked) return paramErr;  // the plug-in may hold the data pointer
  char* data = new (std::nothrow) char[newSize];
  if (data == nullptr) return memFullErr;
  // Leading bytes are kept up to the smaller size. For example, 10 bytes resized to 4 keep 4, and
  // resized to 16 keep 10 with 6 zeroed. An emptied handle has size 0, so nothing is read from its
  // null data.
  const int32_t kept = std::min(b->size, newSize);
  if (kept > 0) std::memcpy(data, b->data, size_t(kept));
  std::memset(data + kept, 0, size_t(newSize - kept));
  delete[] b->data;
  b->data = data;
  b->size = newSize;
  return noErr;
}

Ptr HandleStore::Lock(Handle h) {
  Block* b = Find(h);
  if (b == nullptr) return nullptr;
  b->locked = true;
  return b->data;
}

void HandleStore::Unlock(Handle h) {
  if (Block* b = Find(h)) b->locked = false;
}

bool HandleStore::Locked(Handle h) const {
  const Block* b = Find(h);
  return b != nullptr && b->locked;
}

}  // namespace zohost
