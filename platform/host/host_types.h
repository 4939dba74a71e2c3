// Basic types of the editor's filter plug-in interface: integers and flags,
// handles, 16-bit and 32-bit rectangles and points, four-character codes, the
// selectors the host calls the plug-in with and the result codes it reads back.
//
// The interface is plain C data (no constructors, no virtuals) so that the
// host and the plug-in module agree on it whatever compiler built each side.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char Boolean;  // 0 false, 1 true
typedef int16_t OSErr;          // result of most host calls; 0 is success
typedef int32_t SPErr;          // result of basic-suite and suite calls; 0 is success
typedef char* Ptr;
typedef char** Handle;          // host-managed block: *handle is its data while locked

// 16-bit rectangle of the classic record: rows top..bottom-1, columns left..right-1.
struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// 32-bit rectangle (big-document coordinates and the suites).
struct VRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
};

// 16-bit point: v is the vertical coordinate (rows), h the horizontal (columns).
struct Point16 {
  int16_t v;
  int16_t h;
};

// 32-bit point, same convention.
struct VPoint {
  int32_t v;
  int32_t h;
};

// Four-character code: the four letters, most significant byte first
// (FourCC("MODE") == 0x4D4F4445).
constexpr uint32_t FourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Selectors: the first argument of PluginMain.
enum : int16_t {
  filterSelectorAbout = 0,
  filterSelectorParameters = 1,
  filterSelectorPrepare = 2,
  filterSelectorStart = 3,
  filterSelectorContinue = 4,
  filterSelectorFinish = 5,
};

// Result codes a plug-in reports in its 16-bit result cell and host calls return.
enum : int16_t {
  noErr = 0,
  errPlugInException = -1,          // an exception escaped the plug-in's work
  paramErr = -50,                   // a host call was given arguments it cannot use
  memFullErr = -108,                // out of memory
  nilHandleErr = -109,              // a handle call was given no (or an unknown) handle
  userCanceledErr = -128,
  errMissingParameter = -1715,      // a descriptor lacked keys the reader asked for
  filterBadParameters = -30100,
  filterBadMode = -30101,
  errPlugInHostInsufficient = -30900,  // the host lacks a suite or a service the plug-in needs
};

// Basic-suite status codes (SPErr).
constexpr SPErr kSPNoError = 0;
constexpr SPErr kSPSuiteNotFoundError = SPErr(FourCC("S!Fd"));
constexpr SPErr kSPOutOfMemoryError = -108;
constexpr SPErr kSPBadParameterError = SPErr(FourCC("Parm"));
constexpr SPErr kSPUnimplementedError = SPErr(FourCC("!IMP"));
