// The basic suite.
#include "host/basic_suite.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/active_call.h"

namespace zohost {

namespace {
using Active = ActiveCall<BasicSuite>;
}

// What a failed call answers when the options make it fail.
constexpr SPErr kFailedCall = kSPOutOfMemoryError;

// The five callbacks in table_ are static and reach this object only through
// ActiveCall<BasicSuite>, so the table works only on a thread where an ActiveCall for this object
// is live. The references to calls, log and options are kept, so those objects must outlive the
// suite.
BasicSuite::BasicSuite(SuiteCalls& calls, HostLog& log, const HostOptions& options,
                       const PSChannelPortsSuite1* channelPorts, const PSBufferSuite2* buffers)
    : calls_(calls),
      log_(log),
      options_(options),
      channelPorts_(channelPorts),
      buffers_(buffers),
      table_{&AcquireSuite, &ReleaseSuite, &IsEqual, &AllocateBlock, &FreeBlock} {}

// Frees every block the plug-in allocated through AllocateBlock and never released with FreeBlock.
BasicSuite::~BasicSuite() {
  for (auto& b : blocks_) std::free(b.first);
}

// *suite is cleared before anything else, so every failing return leaves the caller holding null.
SPErr BasicSuite::AcquireSuite(const char* name, int32_t version, const void** suite) {
  BasicSuite* self = Active::Get();
  if (suite != nullptr) *suite = nullptr;
  if (self == nullptr) return kSPBadParameterError;
  if (name != nullptr) {
    // The request is logged before the forced-failure check, so failed acquisitions show in the
    // log too; an exception from logging is swallowed because it must not cross the C callback
    // boundary.
    try {
      HostLog::Add(self->log_.suiteRequests, std::string(name) + " v" + std::to_string(version));
    } catch (...) {
    }
  }
  // A failure forced by the options answers kFailedCall even for calls whose arguments are bad.
  if (self->calls_.Fails("Basic.AcquireSuite")) return kFailedCall;
  if (name == nullptr || suite == nullptr) return kSPBadParameterError;
  const void* table = nullptr;
  SuiteBehaviour behaviour;
  // Name and version must both match; any other version of a known suite answers
  // kSPSuiteNotFoundError.
  if (std::strcmp(name, kPSChannelPortsSuite) == 0 && version == kPSChannelPortsSuiteVersion3) {
    table = self->channelPorts_;
    behaviour = self->options_.channelPorts;
  } else if (std::strcmp(name, kPSBufferSuite) == 0 && version == kPSBufferSuiteVersion2) {
    table = self->buffers_;
    behaviour = self->options_.bufferSuite;
  } else {
    return kSPSuiteNotFoundError;
  }
  switch (behaviour) {
    case SuiteBehaviour::kProvide:
      *suite = table;
      return kSPNoError;
    // Success with *suite still null, the answer of a host that lists the suite but gives no
    // table.
    case SuiteBehaviour::kProvideNull:
      return kSPNoError;
    case SuiteBehaviour::kRefuse:
      break;
  }
  return kSPSuiteNotFoundError;
}

// Releasing only consults the forced-failure option; acquisitions are not counted.
SPErr BasicSuite::ReleaseSuite(const char*, int32_t) {
  BasicSuite* self = Active::Get();
  return self != nullptr && self->calls_.Fails("Basic.ReleaseSuite") ? kFailedCall : kSPNoError;
}

SPBoolean BasicSuite::IsEqual(const char* a, const char* b) {
  BasicSuite* self = Active::Get();
  // A forced failure answers 0, that is "not equal"; a null string is never equal to anything.
  if (self != nullptr && self->calls_.Fails("Basic.IsEqual")) return 0;
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

SPErr BasicSuite::AllocateBlock(size_t size, void** block) {
  if (block != nullptr) *block = nullptr;
  BasicSuite* self = Active::Get();
  if (self == nullptr) return kSPBadParameterError;
  if (self->calls_.Fails("Basic.AllocateBlock")) return kFailedCall;
  if (block == nullptr) return kSPBadParameterError;
  *block = std::malloc(size == 0 ? 1 : size);
  if (*block == nullptr) return kSPOutOfMemoryError;
  // If tracking the block fails it is freed at once, so no untracked block survives.
  try {
    self->blocks_.emplace(*block, size);
  } catch (...) {
    std::free(*block);
    *block = nullptr;
    return kSPOutOfMemoryError;
  }
  return kSPNoError;
}

SPErr BasicSuite::FreeBlock(void* block) {
  BasicSuite* self = Active::Get();
  if (self == nullptr) return kSPBadParameterError;
  if (self->calls_.Fails("Basic.FreeBlock")) return kFailedCall;
  auto it = self->blocks_.find(block);
  // A null block counts as freed, like std::free(nullptr); an unknown non-null pointer is refused
  // and left untouched.
  if (it == self->blocks_.end()) return block == nullptr ? kSPNoError : kSPBadParameterError;
  std::free(block);
  self->blocks_.erase(it);
  return kSPNoError;
}

}  // namespace zohost
