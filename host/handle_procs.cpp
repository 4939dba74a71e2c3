// The record's handle procedures.
#include "host/handle_procs.h"

#include <algorithm>

#include "host/active_call.h"

namespace zohost {

namespace {
using Active = ActiveCall<HandleProcedures>;
}

// parameters_ is a reference to the host's own cell, so disposing the parameters handle here also
// clears the host's copy.
HandleProcedures::HandleProcedures(HandleStore& store, HostLog& log, Handle& parameters,
                                   const HostOptions& options)
    : store_(store),
      log_(log),
      parameters_(parameters),
      options_(options),
      procs_{kCurrentHandleProcsVersion, kCurrentHandleProcsCount, &New, &Dispose, &GetSize, &SetSize, &Lock,
             &Unlock} {}

// Returns null outside a selector call. The empty-handle knob compares the store's request count,
// read after this allocation, with options_.emptyHandle; with a setting of 2 the second request
// comes back empty. A failed allocation is never emptied.
Handle HandleProcedures::New(int32_t size) {
  HandleProcedures* self = Active::Get();
  if (self == nullptr) return nullptr;
  Handle h = self->store_.New(size);
  if (h != nullptr && self->options_.emptyHandle > 0 && self->store_.Requests() == self->options_.emptyHandle)
    self->store_.Empty(h);
  return h;
}

void HandleProcedures::Dispose(Handle handle) {
  HandleProcedures* self = Active::Get();
  if (self == nullptr || handle == nullptr) return;
  if (!self->store_.Dispose(handle)) self->log_.Note("dispose of an unknown handle");
  // Cleared so the host neither hands the disposed handle to the next run nor disposes it again in
  // ResetSession.
  if (handle == self->parameters_) self->parameters_ = nullptr;
}

int32_t HandleProcedures::GetSize(Handle handle) {
  HandleProcedures* self = Active::Get();
  // Outside a call, or for any negative size the store reports, the answer is 0.
  return self == nullptr ? 0 : std::max<int32_t>(0, self->store_.Size(handle));
}

OSErr HandleProcedures::SetSize(Handle handle, int32_t size) {
  HandleProcedures* self = Active::Get();
  // Outside a call the resize fails rather than touching the store.
  if (self == nullptr) return nilHandleErr;
  return self->store_.SetSize(handle, size);
}

Ptr HandleProcedures::Lock(Handle handle, Boolean) {
  HandleProcedures* self = Active::Get();
  if (self == nullptr) return nullptr;
  Ptr p = self->store_.Lock(handle);
  // An empty handle locks to its null master pointer; only an unknown one is a fault.
  if (p == nullptr && handle != nullptr && !self->store_.Known(handle)) self->log_.Note("lock of an unknown handle");
  return p;
}

void HandleProcedures::Unlock(Handle handle) {
  if (HandleProcedures* self = Active::Get()) self->store_.Unlock(handle);
}

}  // namespace zohost
