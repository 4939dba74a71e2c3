// The start selector's work: the whole filter in one call.
//
// Reads the scripting parameters, asks the host for the filter rectangle,
// brings planes 0 to 2 (and the selection, as 8-bit samples / 255) into float
// images of the filter rectangle's size, clusters their colours with
// ClusterImageColors and hands the planes back at the host's depth.
//
// The host is asked for the input planes and the selection while they are
// read, and for the output planes while they are written; the output
// rectangle stays set at the end, so the host's continue call empties it.
//
// Grey documents (one or two planes) are clustered as R = G = B and only their
// grey plane is written back; documents of four or more planes exchange planes
// 0 to 2 and keep the others as they are.
//
// Refused with paramErr (-50) and a message before any plane is read: a depth
// other than 8, 16 or 32, a document without planes, an empty filter
// rectangle, and replayed parameters outside their ranges (colour space 0 to
// 2, output kind 1 to 3, 1 to 256 clusters), and a filter rectangle whose
// working copy (3 float planes, rows padded to 64 bytes) would not fit in one
// image block of 2^31 - 1 bytes (about 179 million pixels). A host that fails to serve a
// plane stops the run with its error (or -30900 when it serves no buffer);
// planes already written back stay written.
#pragma once

#include "plugin/globals.h"

void DoStart(GPtr globals);
