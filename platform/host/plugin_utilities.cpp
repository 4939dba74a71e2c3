// Plug-in utility layer: globals in a host handle, handle and descriptor
// helpers, filter-record rectangles, the about box and DebugStr.
#include "platform/host/plugin_utilities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Null until the plug-in's entry stores a record; while it is null, GetFilterRect gives an
// all-zero rectangle and the Set*Rect helpers do nothing.
FilterRecord* gFilterRecord = nullptr;
SPBasicSuite* sSPBasic = nullptr;

namespace {

// Stores the call's result cell and record at the start of the globals.
void StoreGlobalsHeader(Ptr globals, int16_t* result, void* paramBlock) {
  // Copying the bytes writes the header whatever the alignment of the locked block.
  PIGlobalsHeader header{result, paramBlock};
  std::memcpy(globals, &header, sizeof header);
}

// True only when the record, its big-document data and the plug-in's 32-bit flag are all present;
// any gap along that chain selects the 16-bit members.
bool UsingBigDocument() {
  return gFilterRecord != nullptr && gFilterRecord->bigDocumentData != nullptr &&
         gFilterRecord->bigDocumentData->pluginUsing32BitCoordinates != 0;
}

// Saturates rather than wraps: 40000 becomes 32767 and -40000 becomes -32768.
int16_t ClampToInt16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

Rect ToRect(const VRect& r) {
  return Rect{ClampToInt16(r.top), ClampToInt16(r.left), ClampToInt16(r.bottom), ClampToInt16(r.right)};
}

}  // namespace

Ptr AllocateGlobals(int16_t* result, void* paramBlock, HandleProcs* procs, size_t size, intptr_t* data,
                    InitGlobalsProc initGlobals) {
  // A size that cannot hold the header, or cannot be passed as the host's int32 byte count,
  // returns null without touching *data.
  if (data == nullptr || size < sizeof(PIGlobalsHeader) || size > size_t(INT32_MAX)) return nullptr;
  const int32_t bytes = static_cast<int32_t>(size);

  // *data keeps the handle between calls as an integer; 0 means none has been made yet.
  Handle h = reinterpret_cast<Handle>(*data);
  bool fresh = false;
  // HostGetHandleSize answers 0 when the host has no size procedure, so in that case even an
  // existing handle counts as too small and is replaced.
  if (h != nullptr && HostGetHandleSize(procs, h) < bytes) {
    // A stale or foreign handle too small for the record: start afresh rather
    // than let the plug-in write past its end.
    HostDisposeHandle(procs, h);
    *data = 0;
    h = nullptr;
  }
  if (h == nullptr) {
    // On failure *data stays 0, so the next call tries to make the handle again.
    h = HostNewHandle(procs, bytes);
    if (h == nullptr) return nullptr;
    *data = reinterpret_cast<intptr_t>(h);
    // Only a new handle gets initGlobals, so globals kept from an earlier call keep their
    // contents.
    fresh = true;
  }
  Ptr globals = HostLockHandle(procs, h, 0);
  // On a lock failure *data still names the handle, possibly one just made, and a later call
  // reuses it.
  if (globals == nullptr) return nullptr;

  // Rewritten at every call because the result cell and record belong to the current call.
  StoreGlobalsHeader(globals, result, paramBlock);
  if (result != nullptr) *result = noErr;
  if (fresh && initGlobals != nullptr) initGlobals(globals);
  return globals;
}

Handle HostNewHandle(HandleProcs* procs, int32_t size) {
  // A negative size is refused here and never reaches the host.
  if (procs == nullptr || procs->newProc == nullptr || size < 0) return nullptr;
  return procs->newProc(size);
}

void HostDisposeHandle(HandleProcs* procs, Handle h) {
  if (procs != nullptr && procs->disposeProc != nullptr && h != nullptr) procs->disposeProc(h);
}

int32_t HostGetHandleSize(HandleProcs* procs, Handle h) {
  if (procs == nullptr || procs->getSizeProc == nullptr || h == nullptr) return 0;
  return procs->getSizeProc(h);
}

OSErr HostSetHandleSize(HandleProcs* procs, Handle h, int32_t newSize) {
  // Unlike the other helpers this one reports why it did nothing: nilHandleErr for no handle,
  // errPlugInHostInsufficient when the host lacks the procedure.
  if (h == nullptr) return nilHandleErr;
  if (procs == nullptr || procs->setSizeProc == nullptr) return errPlugInHostInsufficient;
  return procs->setSizeProc(h, newSize);
}

Ptr HostLockHandle(HandleProcs* procs, Handle h, Boolean moveHigh) {
  if (procs == nullptr || procs->lockProc == nullptr || h == nullptr) return nullptr;
  return procs->lockProc(h, moveHigh);
}

void HostUnlockHandle(HandleProcs* procs, Handle h) {
  if (procs != nullptr && procs->unlockProc != nullptr && h != nullptr) procs->unlockProc(h);
}

bool HostDescriptorAvailable(PIDescriptorParameters* params, Boolean* outNewerVersion) {
  // Cleared first so every false return leaves it 0.
  if (outNewerVersion != nullptr) *outNewerVersion = 0;
  if (params == nullptr) return false;
  const ReadDescriptorProcs* r = params->readDescriptorProcs;
  const WriteDescriptorProcs* w = params->writeDescriptorProcs;
  if (r == nullptr || w == nullptr) return false;
  // Any of the three versions above ours marks the host newer; a newer host can still pass the
  // checks below.
  if (outNewerVersion != nullptr) {
    *outNewerVersion = params->descriptorParametersVersion > kCurrentDescriptorParametersVersion ||
                       r->readDescriptorProcsVersion > kCurrentReadDescriptorProcsVersion ||
                       w->writeDescriptorProcsVersion > kCurrentWriteDescriptorProcsVersion;
  }
  // Reading needs at least our version and procedure count and the four calls this layer uses.
  const bool readOk = r->readDescriptorProcsVersion >= kCurrentReadDescriptorProcsVersion &&
                      r->numReadDescriptorProcs >= kCurrentReadDescriptorProcsCount &&
                      r->openReadDescriptorProc != nullptr && r->closeReadDescriptorProc != nullptr &&
                      r->getKeyProc != nullptr && r->getIntegerProc != nullptr;
  const bool writeOk = w->writeDescriptorProcsVersion >= kCurrentWriteDescriptorProcsVersion &&
                       w->numWriteDescriptorProcs >= kCurrentWriteDescriptorProcsCount &&
                       w->openWriteDescriptorProc != nullptr && w->closeWriteDescriptorProc != nullptr &&
                       w->putIntegerProc != nullptr;
  return readOk && writeOk;
}

bool HostPlayDialog(PIDescriptorParameters* params) {
  return params != nullptr && params->playInfo == plugInDialogDisplay;
}

OSErr HostCloseReader(PIDescriptorParameters* params, HandleProcs* procs, PIReadDescriptor* token) {
  // With nothing open, neither the reader nor the descriptor is touched.
  if (token == nullptr || *token == nullptr) return noErr;
  OSErr err = noErr;
  if (params != nullptr && params->readDescriptorProcs != nullptr &&
      params->readDescriptorProcs->closeReadDescriptorProc != nullptr) {
    err = params->readDescriptorProcs->closeReadDescriptorProc(*token);
  }
  *token = nullptr;
  // The descriptor is disposed even when the close failed, so a read descriptor is never handed
  // back.
  if (params != nullptr && params->descriptor != nullptr) {
    HostDisposeHandle(procs, params->descriptor);
    params->descriptor = nullptr;
  }
  return err;
}

OSErr HostCloseWriter(PIDescriptorParameters* params, HandleProcs* procs, PIWriteDescriptor* token) {
  if (token == nullptr || *token == nullptr) return noErr;
  // The token is dropped even here, so the caller cannot close it a second time.
  if (params == nullptr || params->writeDescriptorProcs == nullptr ||
      params->writeDescriptorProcs->closeWriteDescriptorProc == nullptr) {
    *token = nullptr;
    return errPlugInHostInsufficient;
  }
  PIDescriptorHandle fresh = nullptr;
  const OSErr err = params->writeDescriptorProcs->closeWriteDescriptorProc(*token, &fresh);
  *token = nullptr;
  if (err != noErr) {
    // Keep the descriptor the host had; drop whatever half-made one came back.
    HostDisposeHandle(procs, fresh);
    return err;
  }
  // The old descriptor is freed only once the new one is in hand.
  if (params->descriptor != nullptr) HostDisposeHandle(procs, params->descriptor);
  params->descriptor = fresh;
  params->recordInfo = plugInDialogOptional;
  return noErr;
}

VRect GetFilterRect() {
  if (gFilterRecord == nullptr) return VRect{0, 0, 0, 0};
  // The 32-bit rectangle is returned as stored; the 16-bit one is widened member by member.
  if (UsingBigDocument()) return gFilterRecord->bigDocumentData->filterRect32;
  const Rect& r = gFilterRecord->filterRect;
  return VRect{r.top, r.left, r.bottom, r.right};
}

void SetInRect(VRect rect) {
  if (gFilterRecord == nullptr) return;
  // On a 16-bit record, a rectangle whose right is 70000 is stored with right 32767.
  if (UsingBigDocument())
    gFilterRecord->bigDocumentData->inRect32 = rect;
  else
    gFilterRecord->inRect = ToRect(rect);
}

void SetOutRect(VRect rect) {
  if (gFilterRecord == nullptr) return;
  if (UsingBigDocument())
    gFilterRecord->bigDocumentData->outRect32 = rect;
  else
    gFilterRecord->outRect = ToRect(rect);
}

void SetMaskRect(VRect rect) {
  if (gFilterRecord == nullptr) return;
  if (UsingBigDocument())
    gFilterRecord->bigDocumentData->maskRect32 = rect;
  else
    gFilterRecord->maskRect = ToRect(rect);
}

void ShowAbout(int16_t /*dialogID*/) {}

void DebugStr(const unsigned char* text) {
  if (text == nullptr) return;
  // text[0] is the length byte, so at most 255 bytes follow it; a zero length writes only the
  // newline.
  std::fwrite(text + 1, 1, text[0], stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
