// The basic suite: how a plug-in acquires the host's other suites (the
// channel-port suite version 3 and the buffer suite version 2, each answered
// as the options say) and allocates blocks of host memory. Every acquisition
// is logged; blocks are tracked and released with the host.
#pragma once

#include <cstddef>
#include <map>

#include "host/host_log.h"
#include "host/host_options.h"
#include "host/suite_calls.h"
#include "platform/host/host_suites.h"

namespace zohost {

class BasicSuite {
 public:
  // `channelPorts` and `buffers` are the tables handed out on acquisition.
  BasicSuite(SuiteCalls& calls, HostLog& log, const HostOptions& options, const PSChannelPortsSuite1* channelPorts,
             const PSBufferSuite2* buffers);
  BasicSuite(const BasicSuite&) = delete;
  BasicSuite& operator=(const BasicSuite&) = delete;
  ~BasicSuite();

  SPBasicSuite* table() { return &table_; }

 private:
  static SPErr AcquireSuite(const char* name, int32_t version, const void** suite);
  static SPErr ReleaseSuite(const char* name, int32_t version);
  static SPBoolean IsEqual(const char* a, const char* b);
  static SPErr AllocateBlock(size_t size, void** block);
  static SPErr FreeBlock(void* block);

  SuiteCalls& calls_;
  HostLog& log_;
  const HostOptions& options_;
  const PSChannelPortsSuite1* channelPorts_;
  const PSBufferSuite2* buffers_;
  SPBasicSuite table_;
  std::map<void*, size_t> blocks_;
};

}  // namespace zohost
