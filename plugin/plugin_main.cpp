// PluginMain, the selector handlers and the globals' initialisation.
#include "plugin/plugin_main.h"

#include <exception>

#include "image/zo_image.h"
#include "plugin/filter_run.h"
#include "plugin/plugin_services.h"
#include "plugin/script_params.h"

namespace {

// Unlocks the globals handle on every way out of a call that locked it.
class GlobalsLock {
 public:
  // Holds the address of the host's data cell rather than the handle, so the destructor unlocks
  // whichever handle the cell holds when the scope ends, and does nothing while the cell is 0.
  GlobalsLock(HandleProcs* procs, intptr_t* data) : procs_(procs), data_(data) {}
  ~GlobalsLock() {
    if (data_ != nullptr && *data_ != 0) HostUnlockHandle(procs_, reinterpret_cast<Handle>(*data_));
  }
  GlobalsLock(const GlobalsLock&) = delete;
  GlobalsLock& operator=(const GlobalsLock&) = delete;

 private:
  HandleProcs* procs_;
  intptr_t* data_;
};

// On any failure (no basic suite, no AcquireSuite entry, an error, or a null suite) leaves *suite
// null and stores errPlugInHostInsufficient; RunSelector later refuses every selector but about
// while either suite is null.
template <typename Suite>
void AcquireSuite(GPtr globals, const char* name, int32_t version, Suite** suite) {
  *suite = nullptr;
  SPBasicSuite* basic = globals->filterRecord->sSPBasic;
  const void* found = nullptr;
  if (basic == nullptr || basic->AcquireSuite == nullptr || basic->AcquireSuite(name, version, &found) != kSPNoError ||
      found == nullptr) {
    *globals->result = errPlugInHostInsufficient;
    return;
  }
  *suite = static_cast<Suite*>(const_cast<void*>(found));
}

// About is handled before the block is treated as a FilterRecord, since it carries an AboutRecord;
// it needs no globals and does not write the result cell.
void RunSelector(const int16_t selector, void* pluginParamBlock, intptr_t* data, int16_t* result) {
  if (selector == filterSelectorAbout) {
    AboutRecord* about = static_cast<AboutRecord*>(pluginParamBlock);
    sSPBasic = about != nullptr ? about->sSPBasic : nullptr;
    DoAbout(about);
    return;
  }

  FilterRecord* record = static_cast<FilterRecord*>(pluginParamBlock);
  if (record == nullptr || result == nullptr) {
    if (result != nullptr) *result = paramErr;
    return;
  }
  sSPBasic = record->sSPBasic;
  // AllocateGlobals runs InitGlobals on a new record; a null return becomes memFullErr below.
  GPtr globals = reinterpret_cast<GPtr>(
      AllocateGlobals(result, record, record->handleProcs, sizeof(Globals), data, InitGlobals));
  if (globals == nullptr) {
    *result = memFullErr;
    return;
  }
  // Declared once the globals exist, so every return from here on, the suite check included,
  // unlocks the globals handle.
  GlobalsLock lock(record->handleProcs, data);
  if (globals->channelPortsSuite == nullptr || globals->bufferSuite == nullptr) {
    *result = errPlugInHostInsufficient;
    return;
  }

  // Parameters, prepare and start make the parameter record themselves when
  // it is absent, so InitGlobals' failure to make it is theirs to retry and
  // report; every other selector reports it as the call's outcome.
  const bool makesRecord = selector == filterSelectorParameters || selector == filterSelectorPrepare ||
                           selector == filterSelectorStart;
  // Example: start with no record clears the -108 that InitGlobals left, so DoStart's own attempt
  // decides the outcome.
  if (makesRecord && record->parameters == nullptr) *result = noErr;

  switch (selector) {
    case filterSelectorParameters: DoParameters(globals); break;
    case filterSelectorPrepare: DoPrepare(globals); break;
    case filterSelectorStart: DoStart(globals); break;
    case filterSelectorContinue: DoContinue(); break;
    case filterSelectorFinish: DoFinish(globals); break;
    default: break;
  }
}

}  // namespace

// Catches every exception a selector throws: out-of-memory and standard exceptions are first
// reported with their text, and each case stores errPlugInException when a result cell was passed.
extern "C" void PluginMain(const int16_t selector, void* pluginParamBlock, intptr_t* data, int16_t* result) {
  gFilterRecord = static_cast<FilterRecord*>(pluginParamBlock);
  try {
    RunSelector(selector, pluginParamBlock, data, result);
  } catch (const NO_MEMORY_ERROR&) {
    ReportToUser("out of memory");
    if (result != nullptr) *result = errPlugInException;
  } catch (const std::exception& e) {
    ReportToUser(e.what());
    if (result != nullptr) *result = errPlugInException;
  } catch (...) {
    if (result != nullptr) *result = errPlugInException;
  }
}

// Clears the preview state, copies documentInfo once from the filter record for the later channel
// and layer counts, then acquires both suites; a failed acquire leaves its pointer null.
void InitGlobals(Ptr globalsPtr) {
  GPtr globals = reinterpret_cast<GPtr>(globalsPtr);
  globals->proxyRect = Rect{0, 0, 0, 0};
  globals->useMergedChannels = 0;
  globals->layerIndex = 0;
  globals->documentInfo = globals->filterRecord->documentInfo;
  globals->proxyScale = 1.0f;
  globals->proxyPixels = nullptr;
  globals->proxyMask = nullptr;
  globals->proxySelection = nullptr;
  globals->proxyTextMask = nullptr;
  AcquireSuite(globals, kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, &globals->channelPortsSuite);
  AcquireSuite(globals, kPSBufferSuite, kPSBufferSuiteVersion2, &globals->bufferSuite);
  // A failure stores -108; the selectors that make the record themselves try
  // again (RunSelector).
  CreateScriptParamsIfAbsent(globals);
}

void DoAbout(AboutRecord* /*about*/) { ShowAbout(16000); }

void DoParameters(GPtr globals) {
  // When the record cannot be made, ValidateParameters has already stored -108 and showDialog is
  // not touched.
  if (!ValidateParameters(globals)) return;
  GetScriptParams(globals)->showDialog = 1;
}

// The boolean is dropped; a failure reaches the host through the result cell.
void DoPrepare(GPtr globals) { ValidateParameters(globals); }

bool ValidateParameters(GPtr globals) { return CreateScriptParamsIfAbsent(globals); }

// Emptying all three rectangles requests no further data, which ends the host's continue calls.
void DoContinue() {
  const VRect empty{0, 0, 0, 0};
  SetInRect(empty);
  SetOutRect(empty);
  SetMaskRect(empty);
}

void DoFinish(GPtr globals) {
  // Without a parameter record there is nothing to record.
  if (globals->filterRecord->parameters == nullptr) return;
  WriteScriptParams(globals);
}

bool DoUI(GPtr /*globals*/) {
  // The first byte is the Pascal length prefix, counting the 43 characters after it.
  DebugStr(reinterpret_cast<const unsigned char*>("\x2bNOT IMPLEMENTED Boolean DoUI (GPtr globals)"));
  return false;
}
