// The buffer suite: blocks of host memory a plug-in asks for by size. Every
// block is tracked, so an unknown one is refused, a test can count the live
// ones, and whatever the plug-in leaves is released with the host (or when the
// session is reset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "host/host_log.h"
#include "host/suite_calls.h"
#include "platform/host/host_suites.h"

namespace zohost {

class BufferSuite {
 public:
  BufferSuite(SuiteCalls& calls, HostLog& log);
  BufferSuite(const BufferSuite&) = delete;
  BufferSuite& operator=(const BufferSuite&) = delete;
  ~BufferSuite();

  static const PSBufferSuite2* Table();
  size_t Live() const { return buffers_.size(); }
  void ReleaseAll();

 private:
  static Ptr New(uint32_t* requestedSize, uint32_t minimumSize);
  static void Dispose(Ptr* buffer);
  static uint32_t GetSize(Ptr buffer);
  static uint32_t GetSpace();

  // The active suite when the call may go ahead (counted and logged).
  static BufferSuite* Enter(const char* name);

  SuiteCalls& calls_;
  HostLog& log_;
  std::map<Ptr, uint32_t> buffers_;
};

}  // namespace zohost
