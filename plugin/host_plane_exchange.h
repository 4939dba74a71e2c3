// Exchange of one host plane with one float plane of a ZoImage.
//
// The host side is described by a PS_Database: data pointers, row bytes (rows
// may be padded) and the depth kind (0 8-bit, 1 16-bit with 32768 for 1.0,
// 2 32-bit float). The plane's width and height say how much is converted.
//   in:  8-bit v -> v * (the float nearest 1/255); 16-bit v -> v / 32768; float unchanged.
//   out: round-to-nearest-even of 255 x or 32768 x, saturated to 0..255 or
//        0..65535 (NaN gives 0); float unchanged.
// No host row is read or written past its width: the depth kernels go in
// whole groups of 4, so the last partial group of each row passes through a
// small buffer of our own. Other depth kinds convert nothing.
#pragma once

#include "clustering/ps_database.h"
#include "image/zo_image.h"

// Host input samples (inData, inRowBytes) into the plane.
void ConvertFromPs(ZoImage& plane, PS_Database& db);
// The plane into the host's output samples (outData, outRowBytes).
void ConvertToPs(ZoImage& plane, PS_Database& db);

// Bytes of one host sample for a depth kind, 0 for an unknown kind.
int HostSampleBytes(int depthKind);
