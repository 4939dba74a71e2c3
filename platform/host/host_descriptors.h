// Scripting descriptors: how a plug-in reads the parameters of a recorded or
// replayed run and writes the parameters of this run for the host to record.
//
// A descriptor is a host handle holding key/type/value entries. The plug-in
// opens a reader on it with the list of keys it understands (ending in 0),
// walks the keys in the order the descriptor holds them and reads each value;
// closing the reader reports errMissingParameter when keys of the list were
// absent (not an error for most plug-ins). A writer collects new entries; its
// close hands back a new descriptor handle, which HostCloseWriter stores.
#pragma once

#include "platform/host/host_types.h"

typedef uint32_t DescriptorKeyID;       // four-character key, e.g. FourCC("NUMC")
typedef uint32_t DescType;              // four-character value type
typedef DescriptorKeyID* DescriptorKeyIDArray;  // key list ending in 0
typedef Handle PIDescriptorHandle;

struct PIOpaqueReadDescriptor;
struct PIOpaqueWriteDescriptor;
typedef PIOpaqueReadDescriptor* PIReadDescriptor;    // reader token; null when opening failed
typedef PIOpaqueWriteDescriptor* PIWriteDescriptor;  // writer token; null when opening failed

// Value types.
constexpr DescType typeInteger = FourCC("long");  // int32
constexpr DescType typeBoolean = FourCC("bool");  // 0 or 1, stored as int32

// playInfo: what the host asks of the plug-in's dialog on this run.
enum : int16_t {
  plugInDialogDontDisplay = 0,  // replay without showing a dialog
  plugInDialogDisplay = 1,      // show the dialog (HostPlayDialog is true)
  plugInDialogSilent = 2,       // no dialog, no error dialogs either
};

// recordInfo: how the host should record the plug-in's dialog.
enum : int16_t {
  plugInDialogOptional = 0,
  plugInDialogRequired = 1,
  plugInDialogNone = 2,
};

// Reader calls.
typedef PIReadDescriptor (*OpenReadDescriptorProc)(PIDescriptorHandle descriptor, DescriptorKeyIDArray keys);
typedef OSErr (*CloseReadDescriptorProc)(PIReadDescriptor reader);
// Next key in stored order: key, its value type and flags; false when no key is left.
typedef Boolean (*GetKeyProc)(PIReadDescriptor reader, DescriptorKeyID* key, DescType* type, int32_t* flags);
typedef OSErr (*GetIntegerProc)(PIReadDescriptor reader, int32_t* value);
// The integer clamped to [min, max]; a clamped value is reported as paramErr with the clamped value stored.
typedef OSErr (*GetPinnedIntegerProc)(PIReadDescriptor reader, int32_t min, int32_t max, int32_t* value);
typedef OSErr (*GetBooleanProc)(PIReadDescriptor reader, Boolean* value);

struct ReadDescriptorProcs {
  int16_t readDescriptorProcsVersion;
  int16_t numReadDescriptorProcs;
  OpenReadDescriptorProc openReadDescriptorProc;
  CloseReadDescriptorProc closeReadDescriptorProc;
  GetKeyProc getKeyProc;
  GetIntegerProc getIntegerProc;
  GetPinnedIntegerProc getPinnedIntegerProc;
  GetBooleanProc getBooleanProc;
};
constexpr int16_t kCurrentReadDescriptorProcsVersion = 0;
constexpr int16_t kCurrentReadDescriptorProcsCount = 6;

// Writer calls.
typedef PIWriteDescriptor (*OpenWriteDescriptorProc)(void);
// Ends the writer and hands back the new descriptor (a new host handle, null on failure).
typedef OSErr (*CloseWriteDescriptorProc)(PIWriteDescriptor writer, PIDescriptorHandle* newDescriptor);
typedef OSErr (*PutIntegerProc)(PIWriteDescriptor writer, DescriptorKeyID key, int32_t value);
typedef OSErr (*PutBooleanProc)(PIWriteDescriptor writer, DescriptorKeyID key, Boolean value);

struct WriteDescriptorProcs {
  int16_t writeDescriptorProcsVersion;
  int16_t numWriteDescriptorProcs;
  OpenWriteDescriptorProc openWriteDescriptorProc;
  CloseWriteDescriptorProc closeWriteDescriptorProc;
  PutIntegerProc putIntegerProc;
  PutBooleanProc putBooleanProc;
};
constexpr int16_t kCurrentWriteDescriptorProcsVersion = 0;
constexpr int16_t kCurrentWriteDescriptorProcsCount = 4;

struct PIDescriptorParameters {
  int16_t descriptorParametersVersion;
  int16_t playInfo;                // plugInDialog{DontDisplay,Display,Silent}
  int16_t recordInfo;              // plugInDialog{Optional,Required,None}
  PIDescriptorHandle descriptor;   // parameters to replay; null when there are none
  WriteDescriptorProcs* writeDescriptorProcs;
  ReadDescriptorProcs* readDescriptorProcs;
};
constexpr int16_t kCurrentDescriptorParametersVersion = 0;
