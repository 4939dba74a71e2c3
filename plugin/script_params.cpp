// Parameter record and scripting descriptors of the filter.
#include "plugin/script_params.h"

namespace {

// Sets only the four scripted values; the record's other fields keep whatever the new handle held.
void SetDefaults(ScriptParams* params) {
  params->mode = kDefaultMode;
  params->outputMode = kDefaultOutputMode;
  params->method = kDefaultMethod;
  params->numClusters = kDefaultNumClusters;
}

}  // namespace

bool CreateScriptParamsIfAbsent(GPtr globals) {
  FilterRecord* record = globals->filterRecord;
  HandleProcs* procs = record->handleProcs;
  constexpr int32_t kSize = static_cast<int32_t>(sizeof(ScriptParams));

  if (record->parameters != nullptr) {
    // A record of another size (another build, a corrupted session) would be
    // read and written past its end: start afresh from the defaults.
    const int32_t size = HostGetHandleSize(procs, record->parameters);
    // A size of 0 also keeps the record; only one shorter than ScriptParams is disposed and remade
    // with the defaults.
    if (size == 0 || size >= kSize) return true;
    HostDisposeHandle(procs, record->parameters);
    record->parameters = nullptr;
  }
  record->parameters = HostNewHandle(procs, kSize);
  // A handle whose master pointer is null counts as a failure as well: it is disposed before -108
  // is stored.
  if (record->parameters == nullptr || *record->parameters == nullptr) {
    HostDisposeHandle(procs, record->parameters);
    record->parameters = nullptr;
    *globals->result = memFullErr;
    return false;
  }
  SetDefaults(GetScriptParams(globals));
  return true;
}

ScriptParams* GetScriptParams(GPtr globals) {
  // Reads through the handle on every call rather than keeping a pointer.
  return reinterpret_cast<ScriptParams*>(*globals->filterRecord->parameters);
}

OSErr ReadScriptParams(GPtr globals) {
  FilterRecord* record = globals->filterRecord;
  PIDescriptorParameters* descriptorParams = record->descriptorParameters;
  ScriptParams* params = GetScriptParams(globals);

  Boolean showDialog = params->showDialog;
  if (!HostDescriptorAvailable(descriptorParams, nullptr)) {
    params->showDialog = showDialog;
    return noErr;
  }

  OSErr closeError = noErr;
  // The zero entry ends the list of keys the reader is asked for.
  DescriptorKeyID keys[] = {keyMode, keyOutputMode, keyMethod, keyNumClusters, 0};
  const ReadDescriptorProcs* reader = descriptorParams->readDescriptorProcs;
  PIReadDescriptor token = reader->openReadDescriptorProc(descriptorParams->descriptor, keys);
  if (token != nullptr) {
    DescriptorKeyID key = 0;
    DescType type = 0;
    int32_t flags = 0;
    while (reader->getKeyProc(token, &key, &type, &flags)) {
      int32_t* target = nullptr;
      switch (key) {
        case keyMode: target = &params->mode; break;
        case keyOutputMode: target = &params->outputMode; break;
        case keyMethod: target = &params->method; break;
        case keyNumClusters: target = &params->numClusters; break;
        default: break;
      }
      // Unknown keys are skipped without asking for their value.
      if (target == nullptr) continue;
      // Only a value the host could read as an integer replaces the parameter.
      int32_t value = 0;
      if (reader->getIntegerProc(token, &value) == noErr) *target = value;
    }
    // Closed only when the open succeeded; errMissingParameter is kept out of the result cell but
    // still returned.
    closeError = HostCloseReader(descriptorParams, record->handleProcs, &token);
    if (closeError != noErr && closeError != errMissingParameter) *globals->result = closeError;
  }
  // Runs whether or not the reader opened, so a failed open still updates showDialog.
  showDialog = HostPlayDialog(descriptorParams) ? 1 : 0;
  params->showDialog = showDialog;
  return closeError;
}

OSErr WriteScriptParams(GPtr globals) {
  FilterRecord* record = globals->filterRecord;
  PIDescriptorParameters* descriptorParams = record->descriptorParameters;
  // Both this and a failed open return 0 with nothing written.
  if (!HostDescriptorAvailable(descriptorParams, nullptr)) return noErr;

  const WriteDescriptorProcs* writer = descriptorParams->writeDescriptorProcs;
  PIWriteDescriptor token = writer->openWriteDescriptorProc();
  if (token == nullptr) return noErr;

  const ScriptParams* params = GetScriptParams(globals);
  writer->putIntegerProc(token, keyMode, params->mode);
  writer->putIntegerProc(token, keyOutputMode, params->outputMode);
  writer->putIntegerProc(token, keyMethod, params->method);
  writer->putIntegerProc(token, keyNumClusters, params->numClusters);
  // The close result is only returned; DoFinish ignores it, so it never reaches the result cell.
  return HostCloseWriter(descriptorParams, record->handleProcs, &token);
}
