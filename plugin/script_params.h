// The filter's scripting parameters: the parameter record in the host's
// parameters handle, and its reading from and writing to the host's scripting
// descriptors ("MODE", "OPMD", "MTHD", "NUMC", 32-bit integers), so that a run
// can be recorded and replayed.
#pragma once

#include "plugin/globals.h"

// Makes the parameter record with its defaults (1, 3, 1, 5) when the filter
// record has none; a record left too small by an earlier session is replaced
// the same way. Returns false, with -108 in the result cell, when the host
// cannot give the handle.
bool CreateScriptParamsIfAbsent(GPtr globals);

// The parameter record; the parameters handle must exist.
ScriptParams* GetScriptParams(GPtr globals);

// Reads the host's descriptor into the parameter record: the four keys each
// replace their value when present, other keys are skipped, a key whose value
// is not an integer leaves its parameter as it was. showDialog becomes
// HostPlayDialog whenever the host has descriptor procedures. A reader close
// error other than 0 and -1715 (keys missing) is stored in the result cell.
// Returns the close error, 0 when nothing was read.
OSErr ReadScriptParams(GPtr globals);

// Writes the four parameters into a new descriptor for the host to record.
// Returns the writer's close result (0 when nothing was written).
OSErr WriteScriptParams(GPtr globals);
