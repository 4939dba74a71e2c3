// The knobs of a host run, in one place: what the run sequence sends, how the
// plane server lays out what it serves, how the suites answer, and what the
// scripting procedures report. A test or zo-host sets them through
// Host::options() before a run; they are read while the run goes.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/host_descriptors.h"
#include "platform/host/host_types.h"

namespace zohost {

// How the basic suite answers an acquire of one of our suites.
enum class SuiteBehaviour {
  kProvide,      // success and the suite's table
  kRefuse,       // kSPSuiteNotFoundError and a null pointer
  kProvideNull,  // success but a null pointer
};

struct HostOptions {
  // --- the run sequence ---------------------------------------------------------
  bool about = false;            // send the about selector first
  bool parameters = true;        // send the parameters selector
  int continueLimit = 100000;    // a run stops after this many continue calls
  bool rollbackOnError = true;   // a failed start or continue leaves the document as it was
  bool abortRequested = false;   // what the record's abort procedure answers

  // --- serving planes -------------------------------------------------------------
  // Extra bytes at the end of every served row, 0 to 4096 (rounded up to whole
  // samples at 16 and 32 bits for the plane buffers; as given for the 8-bit mask).
  int32_t rowPadding = 0;

  // --- suites ---------------------------------------------------------------------
  SuiteBehaviour channelPorts = SuiteBehaviour::kProvide;
  SuiteBehaviour bufferSuite = SuiteBehaviour::kProvide;

  // --- scripting ------------------------------------------------------------------
  bool scriptingAvailable = true;  // false: the record carries no descriptor parameters at all
  int16_t playInfo = plugInDialogDontDisplay;
  // Forces the reader's close result; without it the close reports
  // errMissingParameter when a key of the reader's list was absent, else noErr.
  std::optional<OSErr> readerCloseError;
};

}  // namespace zohost
