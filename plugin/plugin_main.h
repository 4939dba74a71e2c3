// The plug-in's entry: PluginMain and its selector handlers.
//
// The host calls PluginMain once per selector on its own thread:
//   0 about       shows nothing; needs no globals and leaves the result cell alone
//   1 parameters  makes the parameter record if absent and sets showDialog (no dialog follows)
//   2 prepare     makes the parameter record if absent
//   3 start       the whole filter (DoStart)
//   4 continue    empties the input, output and mask rectangles
//   5 finish      writes the four parameters to the host's scripting descriptor
//   others        nothing
// Every call but about first takes the globals from AllocateGlobals (which
// clears the result cell) and needs both host suites. Result codes: 0, -108
// (a handle of ours could not be made), -30900 (a suite is missing), the
// scripting reader's close error (but -1715), -50 (refused input) and -1 for
// any exception out of the work (out of memory inside the library included).
// Nothing ever propagates out of PluginMain.
#pragma once

#include "plugin/globals.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(const int16_t selector, void* pluginParamBlock,
                                                                  intptr_t* data, int16_t* result);

// The init routine handed to AllocateGlobals: runs once, on the new record.
void InitGlobals(Ptr globals);

void DoAbout(AboutRecord* about);
void DoParameters(GPtr globals);
void DoPrepare(GPtr globals);
// Makes the parameter record if absent; false (with -108) when it cannot.
bool ValidateParameters(GPtr globals);
void DoContinue();
void DoFinish(GPtr globals);

// The dialog stub: says it is not implemented and returns false.
bool DoUI(GPtr globals);
