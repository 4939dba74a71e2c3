// The host: the document, the filter record and the run sequence.
#include "host/filter_host.h"

#include <stdexcept>

#include "host/active_call.h"
#include "host/rect_utils.h"

namespace zohost {

// Any code not listed here, positive ones included, is reported as "unknown error", so a message
// never stays blank.
const char* ResultCodeMeaning(int16_t code) {
  switch (code) {
    case noErr:
      return "no error";
    case errPlugInException:
      return "the plug-in stopped on an error; its own message names the cause";
    case paramErr:
      return "invalid parameter or argument";
    case memFullErr:
      return "out of memory";
    case nilHandleErr:
      return "missing or unknown handle";
    case userCanceledErr:
      return "cancelled by the user";
    case errMissingParameter:
      return "the descriptor lacks a parameter";
    case filterBadParameters:
      return "the filter's parameters are invalid";
    case filterBadMode:
      return "the filter does not support this image mode";
    case errPlugInHostInsufficient:
      return "the host lacks a suite or service the plug-in needs";
    default:
      return "unknown error";
  }
}

// Members are built in declaration order, not in the order of this list; handles_, log_, options_,
// doc_, record_, big_ and parameters_ are declared before the parts that keep references to them,
// so each reference here names a member that already exists.
Host::Host(PluginMainProc entry)
    : entry_(entry),
      handleProcs_(handles_, log_, parameters_, options_),
      calls_(options_, log_),
      descriptors_(handles_, log_, options_),
      ports_(doc_, calls_, log_),
      buffers_(calls_, log_),
      basic_(calls_, log_, options_, ChannelPortSuite::Table(), BufferSuite::Table()),
      server_(doc_, record_, big_, options_, log_) {
  if (entry_ == nullptr) throw std::invalid_argument("Host needs a plug-in entry point");
  // The about call is given this record instead of the filter record, and it carries only the
  // basic-suite table.
  about_ = AboutRecord{nullptr, basic_.table(), nullptr};
}

Host::~Host() { EndRun(); }

// The record holds plain function pointers, so these are static and find their host through the
// per-thread pointer that Active sets; outside a call abort answers 0 and progress is dropped.
Boolean Host::TestAbort() {
  Host* h = ActiveCall<Host>::Get();
  return h != nullptr && h->options_.abortRequested ? 1 : 0;
}

void Host::Progress(int32_t done, int32_t total) {
  if (Host* h = ActiveCall<Host>::Get()) HostLog::Add(h->log_.progress, std::make_pair(done, total));
}

void Host::SetDocument(Document doc) {
  if (runOpen_) EndRun();
  doc_ = std::move(doc);
}

// The globals cell is disposed as a handle of the host's store, and the run is closed first so its
// served buffers and ports go with it.
void Host::ResetSession() {
  if (runOpen_) EndRun();
  Handle globals = reinterpret_cast<Handle>(data_);
  if (globals != nullptr) handles_.Dispose(globals);
  if (parameters_ != nullptr) handles_.Dispose(parameters_);
  data_ = 0;
  parameters_ = nullptr;
  buffers_.ReleaseAll();
}

// The checks return the first reason in order, before the record is touched; an open run is closed
// even when the new one is refused.
std::string Host::BeginRun() {
  if (runOpen_) EndRun();
  if (options_.rowPadding < 0 || options_.rowPadding > 4096) return "row padding must be 0 to 4096 bytes";
  std::string optionsError = calls_.CheckOptions();
  if (!optionsError.empty()) return optionsError;
  if (doc_.Empty()) return "no document to filter";
  // Rect and Point16 hold int16_t, so a 40000-pixel-wide document is refused here rather than
  // wrapping in the casts below.
  if (doc_.Width() > INT16_MAX || doc_.Height() > INT16_MAX)
    return "the document is larger than 32767 pixels a side";
  // Without a selection the whole image is filtered: a 64 x 48 document gives {top 0, left 0,
  // bottom 48, right 64}.
  VRect filter{0, 0, doc_.Height(), doc_.Width()};
  if (doc_.HasSelection()) {
    filter = doc_.SelectionBounds();
    if (EmptyRect(filter)) return "the selection is empty: no pixel is selected";
  }

  record_ = FilterRecord{};
  record_.abortProc = &TestAbort;
  record_.progressProc = &Progress;
  // The parameters handle is carried across runs in parameters_, so what the plug-in saved in one
  // run reaches the next.
  record_.parameters = parameters_;
  record_.imageSize = Point16{int16_t(doc_.Height()), int16_t(doc_.Width())};
  record_.planes = int16_t(doc_.Planes());
  record_.filterRect = Rect{int16_t(filter.top), int16_t(filter.left), int16_t(filter.bottom), int16_t(filter.right)};
  record_.inLoPlane = record_.outLoPlane = 0;
  // Every plane is in and out: three planes give planes 0 to 2.
  record_.inHiPlane = record_.outHiPlane = int16_t(doc_.Planes() - 1);
  record_.haveMask = doc_.HasSelection() ? 1 : 0;
  record_.advanceState = &PlaneServer::AdvanceState;
  record_.handleProcs = handleProcs_.procs();
  record_.depth = doc_.Depth();
  record_.descriptorParameters = descriptors_.parameters();
  record_.documentInfo = description_.info();
  record_.sSPBasic = basic_.table();
  record_.bigDocumentData = &big_;

  big_ = BigDocumentStruct{};
  big_.imageSize32 = VPoint{doc_.Height(), doc_.Width()};
  big_.filterRect32 = filter;

  const std::string err = descriptors_.BeginRun(descriptor_);
  if (!err.empty()) return err;
  calls_.BeginRun();
  // Build reads ports_, so any ports left from an earlier run are closed before the description is
  // made.
  ports_.CloseRun();
  description_.Build(doc_, ports_, options_);

  recorded_.reset();
  finishSucceeded_ = false;
  server_.DropPending();
  snapshot_.reset();
  // A full copy of the document, kept only while rollback is on; Run restores it when start or
  // continue fails.
  if (options_.rollbackOnError) snapshot_ = doc_;
  runOpen_ = true;
  return std::string();
}

void Host::EndRun() {
  if (!runOpen_) return;
  recorded_ = descriptors_.EndRun(finishSucceeded_);
  server_.Release();
  // Counted before CloseRun releases them, so ScratchPortsLeft still reports them after the run.
  scratchPortsLeft_ = ports_.LiveScratchPorts();
  if (scratchPortsLeft_ > 0)
    log_.Note("the plug-in left " + std::to_string(scratchPortsLeft_) + " scratch ports undisposed at the end of the run");
  ports_.CloseRun();
  description_.Clear();
  snapshot_.reset();
  runOpen_ = false;
}

int16_t Host::Call(int16_t selector) {
  if (!runOpen_) {
    const std::string err = BeginRun();
    if (!err.empty()) throw std::runtime_error(err);
  }
  // Each call is logged, including refused ones that fail inside the plug-in.
  log_.selectors.push_back(selector);
  int16_t result = noErr;
  try {
    Active([&] {
      if (selector == filterSelectorAbout)
        entry_(selector, &about_, &data_, &result);
      else
        entry_(selector, &record_, &data_, &result);
    });
  } catch (...) {
    log_.Note("an exception escaped the plug-in's entry point");
    // An error code the plug-in had already written into the result cell is kept; only a clean
    // cell becomes errPlugInException.
    if (result == noErr) result = errPlugInException;
  }
  // Copied back so a handle the plug-in put into record.parameters is kept for later runs and for
  // ResetSession.
  parameters_ = record_.parameters;
  if (selector == filterSelectorStart || selector == filterSelectorContinue) {
    if (result == noErr)
      server_.Commit();
    else
      server_.DropPending();
  }
  // EndRun takes the recording only when this is true.
  if (selector == filterSelectorFinish) finishSucceeded_ = result == noErr;
  return result;
}

void Host::Active(const std::function<void()>& body) {
  // Every part of the host answers its callbacks for the length of the body.
  ActiveCall<Host> host(this);
  ActiveCall<HandleProcedures> handleProcs(&handleProcs_);
  ActiveCall<DescriptorSuite> descriptors(&descriptors_);
  ActiveCall<BasicSuite> basic(&basic_);
  ActiveCall<ChannelPortSuite> ports(&ports_);
  ActiveCall<BufferSuite> buffers(&buffers_);
  ActiveCall<PlaneServer> server(&server_);
  body();
}

// Opens a run as Call does, but logs no selector and commits no output.
void Host::Inside(const std::function<void()>& body) {
  if (!runOpen_) {
    const std::string err = BeginRun();
    if (!err.empty()) throw std::runtime_error(err);
  }
  Active(body);
}

RunStatus Host::Run() {
  RunStatus status;
  const std::string err = BeginRun();
  // A refused run leaves result 0 and selector -1, so only hostError tells why.
  if (!err.empty()) {
    status.hostError = err;
    return status;
  }
  auto failed = [&](int16_t selector, int16_t result) {
    if (result == noErr) return false;
    status.result = result;
    status.selector = selector;
    return true;
  };
  auto rollback = [&] {
    if (snapshot_) doc_ = std::move(*snapshot_);
    snapshot_.reset();
  };

  bool stop = false;
  if (options_.about) stop = failed(filterSelectorAbout, Call(filterSelectorAbout));
  if (!stop && options_.parameters) stop = failed(filterSelectorParameters, Call(filterSelectorParameters));
  if (!stop) stop = failed(filterSelectorPrepare, Call(filterSelectorPrepare));
  if (!stop) {
    stop = failed(filterSelectorStart, Call(filterSelectorStart));
    int calls = 0;
    while (!stop && !server_.RectanglesEmpty()) {
      // With a limit of 3, three continue calls are made and a fourth request stops the run.
      if (++calls > options_.continueLimit) {
        status.hostError = "the plug-in still asked for pixels after " + std::to_string(options_.continueLimit) +
                           " continue calls";
        stop = true;
        break;
      }
      server_.Serve();
      stop = failed(filterSelectorContinue, Call(filterSelectorContinue));
    }
    // Only a stop during start or continue rolls back; a failed finish leaves the filtered
    // document.
    if (stop) rollback();
  }
  if (!stop) failed(filterSelectorFinish, Call(filterSelectorFinish));
  // Always reached, so the run closes whether it succeeded or not.
  EndRun();
  return status;
}

}  // namespace zohost
