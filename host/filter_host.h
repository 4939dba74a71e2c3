// A host of our own for filter plug-ins: it owns a document, the filter
// record and everything the record points at (handles, scripting
// descriptors, the basic suite with the channel-port and buffer suites, the
// document description), and drives a plug-in's PluginMain through the
// selectors as an editor does:
//
//   about (on request), parameters, prepare, start, continue while the plug-in
//   leaves a rectangle non-empty, finish.
//
// advanceState serves the requested rectangles and plane ranges (planes
// interleaved, rows padded by a configurable number of bytes, each buffer
// allocated at exactly rows x rowBytes so an overrun shows under ASan); what
// the plug-in leaves in outData goes back into the document at the next
// advanceState and after each call, weighted by the selection's coverage
// where there is one. A run that fails during start or continue leaves the
// document as it was before the run (unless rollback is switched off).
//
// Like an editor, the host serves its own plane storage when the layout
// allows: a request for one whole plane of the whole document, with no row
// padding, gets a pointer straight into the document's plane (which is
// exactly rows x rowBytes long, so overruns still show). Output served that
// way is written into the document as the plug-in goes (there is no selection
// to blend by, since a selection makes the filter rectangle its bounds and
// every coverage byte must weigh the result); input served that way is not
// shared with output of the same plane in the same call (the input is then a
// copy, so the plug-in never reads back its own writes). Every other request
// gets buffers of its own, filled and written back row by row. With rollback
// off, a failed call keeps what it wrote into a directly served plane, while a
// copied output buffer of the failed call is dropped.
//
// Usage in a test:
//   zohost::Host host(&PluginMain);
//   host.SetDocument(zohost::Document(64, 48, 3, 8));      // fill with SetSample
//   host.document().SetSelection(coverage);                // optional
//   zohost::Descriptor d; d.Set(FourCC("NUMC"), 4); host.SetDescriptor(d);
//   zohost::RunStatus s = host.Run();                      // s.ok(), s.result
//   host.document().Sample(0, x, y); host.recordedDescriptor();
//
// The callbacks find their host through a per-thread pointer set while a
// selector call runs; one host drives one plug-in call at a time per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/descriptor.h"
#include "host/document.h"
#include "host/handle_store.h"
#include "platform/host/filter_record.h"

namespace zohost {

struct HostState;  // readers, writers, channel ports and buffers of the suites

enum class SuiteKind { kChannelPorts, kBuffer };

// How the basic suite answers an acquire of one of our suites.
enum class SuiteBehaviour {
  kProvide,      // success and the suite's table
  kRefuse,       // kSPSuiteNotFoundError and a null pointer
  kProvideNull,  // success but a null pointer
};

struct RunOptions {
  bool about = false;       // send the about selector first
  bool parameters = true;   // send the parameters selector
};

struct RunStatus {
  int16_t result = 0;       // the result cell of the call that failed, 0 when none did
  int16_t selector = -1;    // the selector whose call failed, -1 when none did
  std::string hostError;    // a problem the host itself found; empty when none
  bool ok() const { return result == 0 && hostError.empty(); }
};

// What the plug-in asked for at one advanceState, and what it got back.
struct AdvanceEvent {
  VRect inRect, outRect, maskRect;
  int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
  OSErr result;
};

// A plain-language meaning of a result code ("out of memory", ...).
const char* ResultCodeMeaning(int16_t code);

class Host {
 public:
  explicit Host(PluginMainProc entry);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // --- document --------------------------------------------------------------
  void SetDocument(Document doc);
  Document& document() { return doc_; }
  const Document& document() const { return doc_; }

  // --- scripting ---------------------------------------------------------------
  // The descriptor handed to the plug-in at the next runs (a replayed recording).
  void SetDescriptor(const Descriptor& d) { descriptor_ = d; }
  void ClearDescriptor() { descriptor_.reset(); }
  const std::optional<Descriptor>& descriptor() const { return descriptor_; }
  // The descriptor left after the last successful finish (the recording).
  const std::optional<Descriptor>& recordedDescriptor() const { return recorded_; }
  // false: the record carries no descriptor parameters at all.
  void SetScriptingAvailable(bool available) { scripting_ = available; }
  void SetPlayInfo(int16_t playInfo) { playInfo_ = playInfo; }
  // Forces the reader's close result; without it the close reports
  // errMissingParameter when a key of the reader's list was absent, else noErr.
  void SetReaderCloseError(std::optional<OSErr> err) { readerCloseError_ = err; }

  // --- knobs -------------------------------------------------------------------
  // The n-th handle the plug-in asks for from now fails (1 = the next); 0 off.
  void FailHandleAllocation(int n) { handles_.FailAllocation(n); }
  void SetSuiteBehaviour(SuiteKind kind, SuiteBehaviour behaviour);
  // Extra bytes at the end of every served row (rounded up to whole samples at
  // 16 and 32 bits for the plane buffers; as given for the 8-bit mask).
  void SetRowPadding(int32_t extraBytes);
  void SetContinueLimit(int calls) { continueLimit_ = calls; }
  void SetRollbackOnError(bool rollback) { rollback_ = rollback; }
  void SetAbortRequested(bool abort) { abortRequested_ = abort; }

  // --- running -----------------------------------------------------------------
  RunStatus Run(const RunOptions& options = {});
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

  // --- observation ---------------------------------------------------------------
  FilterRecord& record() { return record_; }
  AboutRecord& aboutRecord() { return about_; }
  const std::vector<int16_t>& selectorLog() const { return selectorLog_; }
  const std::vector<AdvanceEvent>& advanceLog() const { return advanceLog_; }
  const std::vector<std::pair<int32_t, int32_t>>& progressLog() const { return progressLog_; }
  const std::vector<std::string>& suiteRequests() const { return suiteRequests_; }
  // Why the host refused plug-in calls (bad rectangles, unknown handles...).
  const std::vector<std::string>& messages() const { return messages_; }
  void ClearLogs();
  size_t LiveHandles() const { return handles_.LiveCount(); }
  int HandleRequests() const { return handles_.Requests(); }
  size_t LiveBuffers() const;
  size_t LiveScratchPorts() const;
  bool HandleLocked(Handle h) const { return handles_.Locked(h); }
  intptr_t dataCell() const { return data_; }
  Handle parametersHandle() const { return parameters_; }
  // Forgets the plug-in's globals and parameters (as when the editor restarts).
  void ResetSession();

  // Implementation, public for the C callbacks in filter_host.cpp.
  struct Impl;

 private:
  friend struct Impl;
  void Note(std::string message);
  VRect RequestedRect(int which) const;  // 0 in, 1 out, 2 mask
  OSErr ServeRequests();
  void CommitOutput();
  void ReleaseServed();
  bool RectanglesEmpty() const;

  PluginMainProc entry_;
  Document doc_;
  std::optional<Document> snapshot_;

  FilterRecord record_{};
  AboutRecord about_{};
  BigDocumentStruct big_{};
  HandleProcs handleProcs_{};
  PIDescriptorParameters descParams_{};
  ReadDescriptorProcs readProcs_{};
  WriteDescriptorProcs writeProcs_{};
  SPBasicSuite basic_{};
  ReadImageDocumentDesc docInfo_{};
  std::vector<std::unique_ptr<ReadChannelDesc>> channels_;

  HandleStore handles_;
  intptr_t data_ = 0;
  Handle parameters_ = nullptr;

  std::optional<Descriptor> descriptor_;
  std::optional<Descriptor> recorded_;
  bool scripting_ = true;
  int16_t playInfo_ = plugInDialogDontDisplay;
  std::optional<OSErr> readerCloseError_;
  bool finishSucceeded_ = false;

  SuiteBehaviour portsBehaviour_ = SuiteBehaviour::kProvide;
  SuiteBehaviour bufferBehaviour_ = SuiteBehaviour::kProvide;
  int32_t rowPadding_ = 0;
  int continueLimit_ = 100000;
  bool rollback_ = true;
  bool abortRequested_ = false;
  bool runOpen_ = false;

  // Served buffers: exactly rows x rowBytes each, either of their own
  // (bytes) or a document plane served in place (bytes empty).
  struct Served {
    std::unique_ptr<uint8_t[]> bytes;
    uint8_t* data = nullptr;
    VRect rect{};
    int16_t lo = 0, hi = -1;
    int32_t rowBytes = 0;
    bool inPlace() const { return data != nullptr && !bytes; }
  };
  Served in_, out_, mask_;
  bool outPending_ = false;

  std::unique_ptr<HostState> state_;  // readers, writers, ports, buffers

  std::vector<int16_t> selectorLog_;
  std::vector<AdvanceEvent> advanceLog_;
  std::vector<std::pair<int32_t, int32_t>> progressLog_;
  std::vector<std::string> suiteRequests_;
  std::vector<std::string> messages_;
};

}  // namespace zohost
