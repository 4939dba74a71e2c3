// What the filter module tells its host about the palette files its filter
// puts in place. The palette file has one fixed path that any process may
// replace at any time, so a host that shows "the palette this run wrote"
// compares the file it finds at that path with the last one this process put
// there (by device and inode number) instead of trusting whatever is there.
//
// The module exports the function under kPaletteFileReportSymbol with C
// linkage; a host looks it up like PluginMain and, when a module has none,
// knows nothing of a palette file.
#pragma once

#include <stdint.h>

struct PaletteFileReport {
  uint64_t placed;  // palette files the filter has put in place in this process so far
  uint64_t device;  // the last one's device and inode number; 0 when unknown
  uint64_t inode;   // (the module keeps that file open, so the number is not reused)
};

typedef void (*PaletteFileReportProc)(PaletteFileReport* report);
#define kPaletteFileReportSymbol "ZoPaletteFileReport"
