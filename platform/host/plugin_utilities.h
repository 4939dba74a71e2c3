// The plug-in side's utility layer over the host interface: globals kept in a
// host handle, handle and descriptor helpers, the filter-record rectangles,
// the about box and DebugStr.
//
// The rectangle routines read the record of the current call through
// gFilterRecord, which the plug-in's entry stores at the start of every call
// (together with sSPBasic).
#pragma once

#include "platform/host/filter_record.h"

// The record of the current call (the AboutRecord, cast, during about) and the
// host's basic suite; stored by the plug-in's entry at every call.
extern FilterRecord* gFilterRecord;
extern SPBasicSuite* sSPBasic;

// The plug-in's globals record must begin with these two members, which
// AllocateGlobals stores at every call.
struct PIGlobalsHeader {
  int16_t* result;      // the current call's result cell
  void* paramBlock;     // the current call's FilterRecord
};

typedef void (*InitGlobalsProc)(Ptr globals);

// Returns the plug-in's globals, locked in a host handle kept in *data. On the
// first call (*data == 0) the handle is made with `size` bytes and stored in
// *data; the result cell and record are then stored in the globals' header,
// *result is set to 0, and initGlobals (may be null) runs on the new globals.
// Later calls lock the handle again and store the header and clear *result.
// A handle smaller than `size` is replaced by a new one (initGlobals runs).
// Returns null when the handle cannot be made or locked, or size is smaller
// than the header.
Ptr AllocateGlobals(int16_t* result, void* paramBlock, HandleProcs* procs, size_t size, intptr_t* data,
                    InitGlobalsProc initGlobals);

// Handle helpers; each tolerates null procedures and handles (doing nothing,
// or returning null / 0).
Handle HostNewHandle(HandleProcs* procs, int32_t size);
void HostDisposeHandle(HandleProcs* procs, Handle h);
int32_t HostGetHandleSize(HandleProcs* procs, Handle h);
OSErr HostSetHandleSize(HandleProcs* procs, Handle h, int32_t newSize);
Ptr HostLockHandle(HandleProcs* procs, Handle h, Boolean moveHigh);
void HostUnlockHandle(HandleProcs* procs, Handle h);

// True when the host offers descriptor reading and writing of at least the
// versions and calls this layer knows. *outNewerVersion (may be null) is set
// true when the host's tables are newer than ours.
bool HostDescriptorAvailable(PIDescriptorParameters* params, Boolean* outNewerVersion);

// True when the host asks the plug-in to show its dialog (playInfo == plugInDialogDisplay).
bool HostPlayDialog(PIDescriptorParameters* params);

// Closes the reader (*token becomes null) and disposes the descriptor it read,
// leaving params->descriptor null. Returns the reader's close error (noErr
// when there was nothing to close).
OSErr HostCloseReader(PIDescriptorParameters* params, HandleProcs* procs, PIReadDescriptor* token);

// Closes the writer (*token becomes null). When the close succeeds the new
// descriptor replaces params->descriptor (the old one is disposed) and
// params->recordInfo becomes plugInDialogOptional; on failure the old
// descriptor stays. Returns the writer's close error.
OSErr HostCloseWriter(PIDescriptorParameters* params, HandleProcs* procs, PIWriteDescriptor* token);

// The filter rectangle of gFilterRecord (its 32-bit form under the big-document
// flag, else the 16-bit one widened); all zero without a record.
VRect GetFilterRect();
// Set the requested input, output and mask rectangles of gFilterRecord: the
// 32-bit members under the big-document flag, else the 16-bit ones, each
// coordinate clamped to the int16 range. Nothing happens without a record.
void SetInRect(VRect rect);
void SetOutRect(VRect rect);
void SetMaskRect(VRect rect);

// The about box: this plug-in shows nothing and returns at once.
void ShowAbout(int16_t dialogID);

// Writes a length-prefixed (Pascal) text to standard error, followed by a newline.
void DebugStr(const unsigned char* text);
