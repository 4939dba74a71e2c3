// The record's handle procedures: new, dispose, size, resize, lock and
// unlock over the host's HandleStore. Calls with an unknown handle are
// refused (and noted) instead of touching freed memory.
#pragma once

#include "host/handle_store.h"
#include "host/host_log.h"
#include "host/host_options.h"
#include "platform/host/filter_record.h"

namespace zohost {

class HandleProcedures {
 public:
  // `parameters` is the host's parameters-handle cell: it is cleared when the
  // plug-in disposes that handle, so the host never disposes it twice.
  // `options` gives the emptyHandle knob.
  HandleProcedures(HandleStore& store, HostLog& log, Handle& parameters, const HostOptions& options);
  HandleProcedures(const HandleProcedures&) = delete;
  HandleProcedures& operator=(const HandleProcedures&) = delete;

  HandleProcs* procs() { return &procs_; }

 private:
  static Handle New(int32_t size);
  static void Dispose(Handle handle);
  static int32_t GetSize(Handle handle);
  static OSErr SetSize(Handle handle, int32_t size);
  static Ptr Lock(Handle handle, Boolean moveHigh);
  static void Unlock(Handle handle);

  HandleStore& store_;
  HostLog& log_;
  Handle& parameters_;
  const HostOptions& options_;
  HandleProcs procs_;
};

}  // namespace zohost
