// A host of our own for filter plug-ins: it owns a document, the filter
// record and everything the record points at, and drives a plug-in's
// PluginMain through the selectors as an editor does:
//
//   about (on request), parameters, prepare, start, continue while the plug-in
//   leaves a rectangle non-empty, finish.
//
// The host is built of parts a reader can take one at a time:
//   host_options.h          the knobs of a run, in one struct (options())
//   handle_procs.h          the record's handle procedures (handle_store.h)
//   descriptor_suite.h      the scripting reader and writer, replay and recording
//   suite_calls.h           the gate of every suite call: its log, the failure knob
//   basic_suite.h           acquiring the suites, host memory blocks
//   channel_ports.h         the channel-port suite over the document's channels,
//                           with the Gaussian blur of gaussian_blur.h
//   buffer_suite.h          the buffer suite
//   document_description.h  the channel lists a plug-in walks
//   plane_server.h          advanceState: served planes, output written back
//   filter_host.h           this file: the document, the record and the run
//
// A run that fails during start or continue leaves the document as it was
// before the run (unless rollback is switched off in the options).
//
// Usage in a test:
//   zohost::Host host(&PluginMain);
//   host.SetDocument(zohost::Document(64, 48, 3, 8));      // fill with SetSample
//   host.document().SetSelection(coverage);                // optional
//   zohost::Descriptor d; d.Set(FourCC("NUMC"), 4); host.SetDescriptor(d);
//   host.options().rowPadding = 3;                         // any knob
//   zohost::RunStatus s = host.Run();                      // s.ok(), s.result
//   host.document().Sample(0, x, y); host.recordedDescriptor();
//
// The callbacks find their host's parts through per-thread pointers set while
// a selector call runs; one host drives one plug-in call at a time per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/basic_suite.h"
#include "host/buffer_suite.h"
#include "host/channel_ports.h"
#include "host/descriptor.h"
#include "host/descriptor_suite.h"
#include "host/document.h"
#include "host/document_description.h"
#include "host/handle_procs.h"
#include "host/handle_store.h"
#include "host/host_log.h"
#include "host/host_options.h"
#include "host/plane_server.h"
#include "host/suite_calls.h"
#include "platform/host/filter_record.h"

namespace zohost {

struct RunStatus {
  int16_t result = 0;       // the result cell of the call that failed, 0 when none did
  int16_t selector = -1;    // the selector whose call failed, -1 when none did
  std::string hostError;    // a problem the host itself found; empty when none
  bool ok() const { return result == 0 && hostError.empty(); }
};

// A plain-language meaning of a result code ("out of memory", ...).
const char* ResultCodeMeaning(int16_t code);

class Host {
 public:
  explicit Host(PluginMainProc entry);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // --- document and knobs ----------------------------------------------------------
  void SetDocument(Document doc);
  Document& document() { return doc_; }
  const Document& document() const { return doc_; }
  HostOptions& options() { return options_; }
  const HostOptions& options() const { return options_; }
  // The n-th handle the plug-in asks for from now fails (1 = the next); 0 off.
  void FailHandleAllocation(int n) { handles_.FailAllocation(n); }

  // --- scripting -------------------------------------------------------------------
  // The descriptor handed to the plug-in at the next runs (a replayed recording).
  void SetDescriptor(const Descriptor& d) { descriptor_ = d; }
  void ClearDescriptor() { descriptor_.reset(); }
  const std::optional<Descriptor>& descriptor() const { return descriptor_; }
  // The descriptor left after the last successful finish (the recording).
  const std::optional<Descriptor>& recordedDescriptor() const { return recorded_; }

  // --- running ---------------------------------------------------------------------
  // The whole selector sequence, as the options say.
  RunStatus Run();
  // One call of PluginMain, for tests that drive the selectors themselves.
  // Starts a run (BeginRun) when none is open; start and continue commit the
  // output afterwards. Returns the result cell.
  int16_t Call(int16_t selector);
  // Opens a run: fills the record from the document (filter rectangle, mask,
  // depth, document description) and hands in the descriptor. Returns an
  // empty string or the reason the document cannot be filtered.
  std::string BeginRun();
  // Closes a run: takes the recording when finish succeeded, releases the
  // served buffers, open readers and writers, scratch ports and the descriptor.
  void EndRun();
  bool RunOpen() const { return runOpen_; }
  // Runs `body` as if inside a selector call, so the record's callbacks and
  // the suites answer; for tests that call a plug-in's routines directly
  // with record(). Opens a run when none is open (std::runtime_error when the
  // document cannot be filtered); exceptions of the body pass through.
  void Inside(const std::function<void()>& body);

  // --- observation -----------------------------------------------------------------
  FilterRecord& record() { return record_; }
  AboutRecord& aboutRecord() { return about_; }
  const std::vector<int16_t>& selectorLog() const { return log_.selectors; }
  const std::vector<AdvanceEvent>& advanceLog() const { return log_.advances; }
  const std::vector<std::pair<int32_t, int32_t>>& progressLog() const { return log_.progress; }
  const std::vector<std::string>& suiteRequests() const { return log_.suiteRequests; }
  // Every suite call of the plug-in in order, named as failingCalls names them.
  const std::vector<std::string>& suiteCalls() const { return log_.suiteCalls; }
  // Why the host refused plug-in calls (bad rectangles, unknown handles...).
  const std::vector<std::string>& messages() const { return log_.messages; }
  void ClearLogs() { log_.Clear(); }
  size_t LiveHandles() const { return handles_.LiveCount(); }
  int HandleRequests() const { return handles_.Requests(); }
  size_t LiveBuffers() const { return buffers_.Live(); }
  size_t LiveScratchPorts() const { return ports_.LiveScratchPorts(); }
  // Scratch ports the plug-in had not disposed when the last run ended (the
  // host releases them with the run).
  size_t ScratchPortsLeft() const { return scratchPortsLeft_; }
  bool HandleLocked(Handle h) const { return handles_.Locked(h); }
  intptr_t dataCell() const { return data_; }
  Handle parametersHandle() const { return parameters_; }
  // Forgets the plug-in's globals and parameters (as when the editor restarts).
  void ResetSession();

 private:
  void Active(const std::function<void()>& body);
  static Boolean TestAbort();
  static void Progress(int32_t done, int32_t total);

  PluginMainProc entry_;
  HostOptions options_;
  HostLog log_;
  Document doc_;
  std::optional<Document> snapshot_;

  FilterRecord record_{};
  AboutRecord about_{};
  BigDocumentStruct big_{};

  HandleStore handles_;
  intptr_t data_ = 0;
  Handle parameters_ = nullptr;
  std::optional<Descriptor> descriptor_;
  std::optional<Descriptor> recorded_;
  bool finishSucceeded_ = false;
  bool runOpen_ = false;
  size_t scratchPortsLeft_ = 0;

  HandleProcedures handleProcs_;
  SuiteCalls calls_;
  DescriptorSuite descriptors_;
  ChannelPortSuite ports_;
  BufferSuite buffers_;
  BasicSuite basic_;
  DocumentDescription description_;
  PlaneServer server_;
};

}  // namespace zohost
