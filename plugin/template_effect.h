// The template text-stamp effect: stamps the block-letter table HelloWorld at
// (textTop, textLeft) of the parameter record, magnified textScale times,
// into every target channel of the document (the secondary channel list when
// there are no targets), optionally softens it with the host's own Gaussian
// blur, and makes the stamped rectangle opaque in the target transparency.
// All pixels travel through the host's channel-port suite, one channel at a
// time, in a buffer from the host's buffer suite; nothing is called from the
// selector dispatch.
//
// A table cell holding 'X' stamps black (0), every other cell (and the final
// 0 byte of each row) white: 255 at 8 bits, 32768 at 16 bits, 1.0 at 32 bits.
// Channels are read and written at their own depth with one sample per
// column, in a buffer sized for the deepest channel.
//
// Result cell: -30900 when a channel's can-read, read, can-write or write
// fails (the channel's steps still finish, later channels and the
// transparency are skipped); -50 for a textScale below 1 or too large for
// one buffer; untouched when the text buffer cannot be had. The blur reports
// nothing; the scratch ports and buffers it makes are disposed on every way
// out.
#pragma once

#include "plugin/globals.h"

// 8 rows of 87 characters ('X' or space) and a terminating 0 byte.
extern const char HelloWorld[8][88];

void DoEffect(GPtr globals);

// The full stamp, 8 x textScale rows of 88 x textScale bytes (0 for 'X',
// 255 otherwise); nothing for a textScale below 1.
void HelloWorldData(GPtr globals, char* buffer);
// The preview stamp: the table stretched onto textRect (in the coordinates of
// a plane laid out like bounds: (bounds.right - bounds.left) bytes a row,
// (bounds.bottom - bounds.top) rows), clipped to the plane on every side.
void HelloWorldData(char* buffer, Rect* textRect, Rect* bounds);

// Sets the 704 x textScale^2 bytes of the full stamp to 255 (nothing for a null buffer).
void HelloWorldMaskData(GPtr globals, char* buffer);
// The preview mask: 255 over textRect clipped to the plane laid out like
// bounds; with clear non-zero the whole plane is first set to 0.
void HelloWorldMaskData(char* buffer, Rect* textRect, Rect* bounds, unsigned char clear);

// Reads one channel into buffer: the text rectangle at the channel's depth,
// or with scaled non-zero the channel's whole bounds scaled to proxyRect's
// size as one byte a pixel (w x h bytes). A failed can-read or unscaled read
// sets -30900; a failed scaled read is not reported.
void ReadLayerData(GPtr globals, ReadChannelDesc* channel, char* buffer, unsigned char scaled);
// Writes buffer (the text rectangle at the channel's depth) into the channel;
// a failed can-write or write sets -30900.
void WriteLayerData(GPtr globals, ReadChannelDesc* channel, char* buffer);

// Blurs an 8-bit buffer covering rect with the host's "Photoshop Gaussian
// Blur Filter" (radius 1.0); any failing step leaves the buffer as it was.
void GaussianBlurEffect(GPtr globals, Rect* rect, char* buffer);

// Channels of the target list, or of the secondary list when it is empty.
int16_t NumberOfChannels(GPtr globals);
// Entries of the document's layer list.
int32_t NumberOfLayers(GPtr globals);

// ---- shared with the dialog preview ----
namespace template_effect {

// A block from the host's buffer suite, disposed when the holder ends.
class HostBuffer {
 public:
  HostBuffer(PSBufferSuite2* suite, uint32_t bytes);
  ~HostBuffer();
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  char* get() const { return data_; }

 private:
  PSBufferSuite2* suite_;
  Ptr data_ = nullptr;
};

// The drawn part of a text rectangle in a plane laid out like bounds
// ((bounds.right - bounds.left) bytes a row, (bounds.bottom - bounds.top)
// rows, the rectangle in the plane's coordinates): rows [r0, r1) and columns
// [c0, c1) of the rectangle, clipped at the bottom and right of bounds and at
// every edge of the plane, so nothing outside the plane is ever touched.
struct PlaneClip {
  int w = 0, h = 0, stride = 0, planeRows = 0;
  int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  bool empty() const { return r0 >= r1 || c0 >= c1; }
};
PlaneClip ClipToPlane(const Rect& text, const Rect& bounds);

// The channel list the effect works on: targets, else the secondary list.
ReadChannelDesc* EffectChannels(const ReadImageDocumentDesc* doc);
int CountChannels(const ReadChannelDesc* list);

// The blur sequence over rect on a buffer of samples of `depth` bits, rows
// packed: supports-operation, two scratch ports, write, apply, read back.
// Any failing step ends it, and one before the read-back leaves the buffer
// as it was; the scratch ports it made are disposed on every way out.
void BlurThroughHost(GPtr globals, const VRect& rect, void* buffer, int32_t depth);

// The channel's bounds scaled onto a w x h plane of one byte a pixel (16-bit
// and float samples narrowed to 0..255); false when the host's read failed.
bool ReadScaledBytes(GPtr globals, ReadChannelDesc* channel, char* plane, int w, int h);

}  // namespace template_effect
