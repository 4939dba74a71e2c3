// The knobs of a host run, in one place: what the run sequence sends, how the
// plane server lays out what it serves, how the suites answer, and what the
// scripting procedures report. A test or zo-host sets them through
// Host::options() before a run; they are read while the run goes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/host/host_descriptors.h"
#include "platform/host/host_suites.h"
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

  // --- handles --------------------------------------------------------------------
  // The n-th handle the plug-in asks for through the handle procedures (counted
  // over the host's life, failed requests included, as Host::HandleRequests()
  // counts them) comes back with a null master pointer, as an empty or purged
  // handle does: tracked, size 0, disposable. 0: none.
  int emptyHandle = 0;

  // --- suites ---------------------------------------------------------------------
  SuiteBehaviour channelPorts = SuiteBehaviour::kProvide;
  SuiteBehaviour bufferSuite = SuiteBehaviour::kProvide;
  // Suite calls made to fail, by name: "Basic.", "ChannelPorts." or "Buffer."
  // and the call's name in its table ("ChannelPorts.ReadPixelsFromLevel",
  // "Buffer.New"; SuiteCallNames() lists them). The value picks the calls: 0
  // every call of that name, n > 0 only the n-th of the run. A failed call
  // does nothing and answers as a host short of memory would: an SPErr call
  // kSPOutOfMemoryError, Buffer.New null, Buffer.GetSize and GetSpace 0,
  // Basic.IsEqual false; Buffer.Dispose keeps the buffer (and the pointer).
  std::map<std::string, int> failingCalls;

  // --- the document description ------------------------------------------------------
  // Called with the description once it is built at the start of each run, to
  // shape documents this host does not make on its own: an empty target list,
  // a channel without a read or write port (set the port to null), lists cut
  // short. Only pointers the description already holds, or null, may be set.
  std::function<void(ReadImageDocumentDesc&)> adjustDescription;

  // --- scripting ------------------------------------------------------------------
  bool scriptingAvailable = true;  // false: the record carries no descriptor parameters at all
  int16_t playInfo = plugInDialogDontDisplay;
  // Forces the reader's close result; without it the close reports
  // errMissingParameter when a key of the reader's list was absent, else noErr.
  std::optional<OSErr> readerCloseError;
};

}  // namespace zohost
