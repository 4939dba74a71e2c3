// The dialog preview of the template text-stamp effect and its rectangle
// utilities. The preview buffers live in Globals (one byte a pixel, planes of
// proxyRect's width x height = P bytes): proxyPixels holds one plane per
// previewed channel, proxyMask the previewed transparency with the text made
// opaque and cut down to the selection, proxySelection the selection,
// proxyTextMask the text rectangle alone. They come from the host's buffer
// suite, are kept between calls and are made anew when a call needs more
// than they hold; DoStart and ReleaseProxyMemory dispose them.
#pragma once

#include "plugin/globals.h"

// Rebuilds the preview buffers; -108 in the result cell when one cannot be
// had (the buffers made so far stay), -30900 when a channel's can-read fails.
void UpdateProxyView(GPtr globals);

// Blurs the part of textRect inside a plane laid out like bounds with the
// host's Gaussian blur; the plane is unchanged when the blur cannot run.
void GaussianBlurEffect(GPtr globals, Rect* textRect, Rect* bounds, char* plane);

// proxyMask byte = 0 wherever the proxySelection byte is 0.
void MergeSelectionAndMaskIntoMask(GPtr globals);

// Fits filterRect into the preview area proxyRect (a margin of 2 on every
// side) by an integer factor f of at least 2: proxyRect becomes filterRect / f
// and scale the document pixels per preview pixel. Leaves both unchanged for
// a preview area of 4 pixels or less a side, an empty filter rectangle, or a
// result without width or height.
void CalcProxyScaleFactor(const VRect* filterRect, Rect* proxyRect, float* scale);

// Each field x num / den (truncated), in the order left, top, right, bottom;
// nothing for den 0.
void scaleRect(Rect* r, short num, short den);
// left += dx, top += dy, right -= dx, bottom -= dy, in 16-bit arithmetic.
void shrinkRect(Rect* r, short dx, short dy);
// The four fields of v, each truncated to 16 bits.
void copyRect(Rect* r, const VRect* v);
