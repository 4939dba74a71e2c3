// The template text-stamp effect and the host calls it shares with the
// dialog preview.
#include "plugin/template_effect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ipp/ipp.h"
#include "plugin/script_params.h"

// Eight rows, each read across all 88 bytes; any byte other than 'X', the terminating null
// included, gives white, and each byte becomes an s by s block of samples in the stamp.
const char HelloWorld[8][88] = {
    "X     X XXXXXXX X       X       XXXXXXX         X     X XXXXXXX XXXXXXX X       XXXXXX ",
    "X     X X       X       X       X     X         X  X  X X     X X     X X       X     X",
    "X     X X       X       X       X     X         X  X  X X     X X     X X       X     X",
    "XXXXXXX XXXXX   X       X       X     X         X  X  X X     X XXXXXXX X       X     X",
    "X     X X       X       X       X     X         X  X  X X     X X   X   X       X     X",
    "X     X X       X       X       X     X         X  X  X X     X X    X  X       X     X",
    "X     X X       X       X       X     X         X  X  X X     X X     X X       X     X",
    "X     X XXXXXXX XXXXXXX XXXXXXX XXXXXXX         XXXXXXX XXXXXXX X     X XXXXXXX XXXXXX ",
};

namespace template_effect {

HostBuffer::HostBuffer(PSBufferSuite2* suite, uint32_t bytes) : suite_(suite) {
  // Allocates only when the suite and its New entry exist; callers test get() for null before
  // using the buffer.
  if (suite_ != nullptr && suite_->New != nullptr) data_ = suite_->New(nullptr, bytes);
}

HostBuffer::~HostBuffer() {
  if (data_ != nullptr) suite_->Dispose(&data_);
}

ReadChannelDesc* EffectChannels(const ReadImageDocumentDesc* doc) {
  if (doc == nullptr) return nullptr;
  // The target composite channels win; the alpha channel list is used only when there are none.
  return doc->targetCompositeChannels != nullptr ? doc->targetCompositeChannels : doc->alphaChannels;
}

int CountChannels(const ReadChannelDesc* list) {
  int n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

// Text coordinates are relative to the plane's first sample, and bounds gives only the plane's
// width (the row stride) and height; c0..c1 and r0..r1 are the text columns and rows that land
// inside. Example: text left -4, right 84, top 0, bottom 8 on a 50 by 100 plane gives cols
// 88-34=54, c0 4, c1 min(54, 50+4)=54, r0 0, r1 8, so text columns 4..53 fill plane columns 0..49.
PlaneClip ClipToPlane(const Rect& text, const Rect& bounds) {
  PlaneClip c;
  c.w = text.right - text.left;
  c.h = text.bottom - text.top;
  c.stride = bounds.right - bounds.left;
  c.planeRows = bounds.bottom - bounds.top;
  int cols = c.w, rows = c.h;
  if (text.right > bounds.right) cols = c.w - (text.right - bounds.right);
  if (text.bottom > bounds.bottom) rows = c.h - (text.bottom - bounds.bottom);
  c.c0 = std::max(0, -text.left);
  c.c1 = std::min(cols, c.stride - text.left);
  c.r0 = std::max(0, -text.top);
  c.r1 = std::min(rows, c.planeRows - text.top);
  return c;
}

namespace {

// A scratch port of the host, disposed when the holder ends.
struct ScratchPort {
  PSChannelPortsSuite1* suite;
  PIChannelPort port = nullptr;
  explicit ScratchPort(PSChannelPortsSuite1* s) : suite(s) {}
  ~ScratchPort() { Dispose(); }
  ScratchPort(const ScratchPort&) = delete;
  ScratchPort& operator=(const ScratchPort&) = delete;
  // Nulls the port, so the destructor after an explicit Dispose releases nothing a second time.
  void Dispose() {
    if (port != nullptr) suite->Dispose(&port);
    port = nullptr;
  }
};

// Rows of w samples of `depth` bits, one sample a column.
PixelMemoryDesc Memory(void* data, int64_t w, int32_t depth) {
  // Row bits are w times depth, column bits depth, bit offset 0: for w 88 at depth 16 a row is
  // 1408 bits, 176 bytes.
  return PixelMemoryDesc{data, static_cast<int32_t>(w * depth), depth, 0, depth};
}

}  // namespace

// Copies the buffer into a scratch port, blurs it into a second port and reads the result back
// into the same buffer; any failed step before the read-back returns with the buffer untouched,
// and both ports are disposed on every return.
void BlurThroughHost(GPtr globals, const VRect& rect, void* buffer, int32_t depth) {
  PSChannelPortsSuite1* ports = globals->channelPortsSuite;
  if (ports == nullptr || buffer == nullptr) return;
  Boolean supported = 0;
  if (ports->SupportsOperation(kPSGaussianBlurFilterOperation, &supported) != kSPNoError || !supported) return;
  ScratchPort source(ports), destination(ports);
  if (ports->New(&source.port, &rect, static_cast<int16_t>(depth), true) != kSPNoError) return;
  if (ports->New(&destination.port, &rect, static_cast<int16_t>(depth), true) != kSPNoError) return;
  const PixelMemoryDesc memory = Memory(buffer, int64_t{rect.right} - rect.left, depth);
  VRect area = rect;
  if (ports->WritePixelsToBaseLevel(source.port, &area, &memory) != kSPNoError) return;
  int32_t parameters[2] = {65536, -1};  // radius 1.0 in 16.16 fixed point
  // A blur the host did not make leaves the destination port blank: reading
  // it back would put that blank over the caller's pixels.
  if (ports->ApplyOperation(kPSGaussianBlurFilterOperation, source.port, destination.port, nullptr, parameters,
                            &rect) != kSPNoError)
    return;
  // The write took area by pointer, so it is reset to the full rectangle before the read.
  area = rect;
  ports->ReadPixelsFromLevel(destination.port, 0, &area, &memory);
  source.Dispose();
  destination.Dispose();
}

// Reads the channel scaled from its bounds to w by h, one byte a sample in plane; depths other
// than 16 and 32 are read straight into plane with that depth's own row size.
bool ReadScaledBytes(GPtr globals, ReadChannelDesc* channel, char* plane, int w, int h) {
  PSChannelPortsSuite1* ports = globals->channelPortsSuite;
  if (ports == nullptr || channel == nullptr || plane == nullptr || w <= 0 || h <= 0) return false;
  const int32_t depth = channel->depth;
  const VRect whole{0, 0, h, w};
  const PSScaling scaling{channel->bounds, whole};
  VRect area = whole;
  if (depth != 16 && depth != 32) {
    const PixelMemoryDesc memory = Memory(plane, w, depth);
    return ports->ReadScaledPixels(channel->port, &area, &scaling, &memory) == kSPNoError;
  }
  // Deeper samples come into a buffer of their own and are narrowed to bytes.
  const int64_t samples = int64_t{w} * h;
  // Sized for w*h samples at depth/8 bytes each; the product is narrowed to 32 bits.
  HostBuffer deep(globals->bufferSuite, static_cast<uint32_t>(samples * (depth / 8)));
  if (deep.get() == nullptr) return false;
  const PixelMemoryDesc memory = Memory(deep.get(), w, depth);
  if (ports->ReadScaledPixels(channel->port, &area, &scaling, &memory) != kSPNoError) return false;
  unsigned char* out = reinterpret_cast<unsigned char*>(plane);
  // 16-bit samples, where 32768 is full, map to bytes rounded to nearest: 16384 gives
  // (4177920+16384)/32768 = 128, 32768 gives 255, and anything above is capped at 255.
  if (depth == 16) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(deep.get());
    for (int64_t i = 0; i < samples; ++i)
      out[i] = static_cast<unsigned char>(std::min<uint32_t>(255, (in[i] * 255u + 16384u) / 32768u));
  } else {
    // Floats scale with 0.0 to 0 and 1.0 to 255; the source step is w*4 bytes and the byte plane's
    // is w.
    ippiScale_32f8u_C1R(reinterpret_cast<const float*>(deep.get()), w * 4, out, w, IppiSize{w, h}, 0.0f, 1.0f);
  }
  return true;
}

}  // namespace template_effect

using namespace template_effect;

namespace {

const ScriptParams* ParamsOrNull(GPtr globals) {
  FilterRecord* record = globals->filterRecord;
  // Null when the record, its parameters handle or that handle's block is missing.
  if (record == nullptr || record->parameters == nullptr || *record->parameters == nullptr) return nullptr;
  return GetScriptParams(globals);
}

void Fail(GPtr globals) { *globals->result = errPlugInHostInsufficient; }

void Progress(GPtr globals, int32_t done, int32_t total) {
  if (globals->filterRecord != nullptr && globals->filterRecord->progressProc != nullptr)
    globals->filterRecord->progressProc(done, total);
}

// Every depth other than 16 and 32 counts one byte a sample.
int SampleBytes(int32_t depth) { return depth == 16 ? 2 : depth == 32 ? 4 : 1; }

// 8s rows by 88s columns at textTop and textLeft: s 3 at top 10, left 20 gives bottom 34, right
// 284.
VRect TextRect(const ScriptParams& p) {
  return VRect{p.textTop, p.textLeft, p.textTop + 8 * p.textScale, p.textLeft + 88 * p.textScale};
}

// The largest text stamp one buffer may hold.
constexpr int64_t kMaxTextBytes = 0x7fffffff;

// Black and white of a sample depth.
template <class T>
void StampSamples(T* out, int s, T black, T white) {
  // Each table row is written s times and each cell s times across, so s 2 yields 16 rows of 176
  // samples, 2816 = 704 * 4.
  for (int r = 0; r < 8; ++r)
    for (int rep = 0; rep < s; ++rep)
      for (int c = 0; c < 88; ++c) {
        const T v = HelloWorld[r][c] == 'X' ? black : white;
        for (int k = 0; k < s; ++k) *out++ = v;
      }
}

void Stamp(void* buffer, int s, int32_t depth) {
  // Black is 0 at every depth; white is 255 for bytes, 32768 for 16 bits and 1.0 for floats, the
  // same values FillWhite uses.
  if (buffer == nullptr || s < 1) return;
  if (depth == 16)
    StampSamples<uint16_t>(static_cast<uint16_t*>(buffer), s, 0, 32768);
  else if (depth == 32)
    StampSamples<float>(static_cast<float*>(buffer), s, 0.0f, 1.0f);
  else
    StampSamples<unsigned char>(static_cast<unsigned char*>(buffer), s, 0, 255);
}

void FillWhite(void* buffer, int64_t samples, int32_t depth) {
  if (depth == 16)
    std::fill_n(static_cast<uint16_t*>(buffer), samples, uint16_t{32768});
  else if (depth == 32)
    std::fill_n(static_cast<float*>(buffer), samples, 1.0f);
  else
    std::memset(buffer, 255, static_cast<size_t>(samples));
}

unsigned char* PlaneAt(char* plane, const Rect& text, const PlaneClip& c, int row) {
  // Address of column 0 of text row `row` in the plane; with text.left negative it lies before the
  // row start, and callers add c0, at least -text.left, before writing.
  return reinterpret_cast<unsigned char*>(plane) + (int64_t{text.top} + row) * c.stride + text.left;
}

}  // namespace

void HelloWorldData(GPtr globals, char* buffer) {
  const ScriptParams* p = ParamsOrNull(globals);
  // 8-bit stamp; the buffer must hold 704 * s * s bytes, and Stamp does nothing for s below 1 or a
  // null buffer.
  if (p != nullptr) Stamp(buffer, p->textScale, 8);
}

void HelloWorldData(char* buffer, Rect* textRect, Rect* bounds) {
  if (buffer == nullptr || textRect == nullptr || bounds == nullptr) return;
  const PlaneClip c = ClipToPlane(*textRect, *bounds);
  if (c.empty()) return;
  // Nearest-table-cell scaling: with c.h 16 the row scale is 0.5, so text row 5 reads table row 2;
  // the min clamps float rounding at the last row and column.
  const float rowScale = 8.0f / static_cast<float>(c.h);
  const float colScale = 88.0f / static_cast<float>(c.w);
  for (int i = c.r0; i < c.r1; ++i) {
    const int tableRow = std::min(7, static_cast<int>(static_cast<float>(i) * rowScale));
    unsigned char* row = PlaneAt(buffer, *textRect, c, i);
    for (int j = c.c0; j < c.c1; ++j) {
      const int tableCol = std::min(87, static_cast<int>(static_cast<float>(j) * colScale));
      row[j] = HelloWorld[tableRow][tableCol] == 'X' ? 0 : 255;
    }
  }
}

void HelloWorldMaskData(GPtr globals, char* buffer) {
  const ScriptParams* p = ParamsOrNull(globals);
  if (buffer == nullptr || p == nullptr || p->textScale < 1) return;
  // 704 is 8 * 88, the stamp's sample count at scale 1.
  FillWhite(buffer, int64_t{704} * p->textScale * p->textScale, 8);
}

void HelloWorldMaskData(char* buffer, Rect* textRect, Rect* bounds, unsigned char clear) {
  if (buffer == nullptr || textRect == nullptr || bounds == nullptr) return;
  const PlaneClip c = ClipToPlane(*textRect, *bounds);
  // Clearing covers the whole plane and happens even when no text lands inside it.
  if (clear && c.stride > 0 && c.planeRows > 0) std::memset(buffer, 0, static_cast<size_t>(c.planeRows) * c.stride);
  if (c.empty()) return;
  for (int i = c.r0; i < c.r1; ++i) std::memset(PlaneAt(buffer, *textRect, c, i) + c.c0, 255, size_t(c.c1 - c.c0));
}

void ReadLayerData(GPtr globals, ReadChannelDesc* channel, char* buffer, unsigned char scaled) {
  PSChannelPortsSuite1* ports = globals->channelPortsSuite;
  // readable starts 0, so with no suite, channel or port nothing is read and no error is set; a
  // failing CanRead stores errPlugInHostInsufficient.
  Boolean readable = 0;
  if (ports != nullptr && channel != nullptr && channel->port != nullptr) {
    if (ports->CanRead(channel->port, &readable) != kSPNoError) {
      Fail(globals);
      return;
    }
  }
  if (!readable || buffer == nullptr) return;
  if (scaled) {
    const Rect& proxy = globals->proxyRect;
    // The scaled read takes the proxy rectangle's size and ignores the text parameters.
    ReadScaledBytes(globals, channel, buffer, proxy.right - proxy.left, proxy.bottom - proxy.top);
    return;
  }
  const ScriptParams* p = ParamsOrNull(globals);
  if (p == nullptr) return;
  VRect area = TextRect(*p);
  // Row bits are 88 * s * depth: s 2 at depth 16 gives 2816 bits, 352 bytes a row.
  const PixelMemoryDesc memory{buffer, 88 * p->textScale * channel->depth, channel->depth, 0, channel->depth};
  if (ports->ReadPixelsFromLevel(channel->port, 0, &area, &memory) != kSPNoError) Fail(globals);
}

void WriteLayerData(GPtr globals, ReadChannelDesc* channel, char* buffer) {
  PSChannelPortsSuite1* ports = globals->channelPortsSuite;
  const ScriptParams* p = ParamsOrNull(globals);
  if (ports == nullptr || channel == nullptr || buffer == nullptr || channel->writePort == nullptr || p == nullptr)
    return;
  // CanWrite sets writable; its error stores errPlugInHostInsufficient, and a channel reported not
  // writable is skipped without an error.
  Boolean writable = 1;
  if (ports->CanWrite(channel->writePort, &writable) != kSPNoError) {
    Fail(globals);
    return;
  }
  if (!writable) return;
  VRect area = TextRect(*p);
  const PixelMemoryDesc memory{buffer, 88 * p->textScale * channel->depth, channel->depth, 0, channel->depth};
  if (ports->WritePixelsToBaseLevel(channel->writePort, &area, &memory) != kSPNoError) Fail(globals);
}

void GaussianBlurEffect(GPtr globals, Rect* rect, char* buffer) {
  if (rect == nullptr) return;
  // The rectangle's four sides carry over one by one into a VRect, and the blur runs at 8-bit
  // depth.
  BlurThroughHost(globals, VRect{rect->top, rect->left, rect->bottom, rect->right}, buffer, 8);
}

int16_t NumberOfChannels(GPtr globals) {
  return static_cast<int16_t>(CountChannels(EffectChannels(globals->documentInfo)));
}

int32_t NumberOfLayers(GPtr globals) {
  int32_t n = 0;
  if (globals->documentInfo != nullptr)
    for (ReadLayerDesc* layer = globals->documentInfo->layersDescriptor; layer != nullptr; layer = layer->next) ++n;
  return n;
}

// Stamps every effect channel in turn (read, stamp at the channel's depth, optional host blur,
// write back), then writes white over the transparency channel; a nonzero result cell stops the
// loop before the next channel.
void DoEffect(GPtr globals) {
  const ScriptParams* p = ParamsOrNull(globals);
  if (p == nullptr) {
    *globals->result = paramErr;
    return;
  }
  const int s = p->textScale;
  const ReadImageDocumentDesc* doc = globals->documentInfo;
  ReadChannelDesc* channels = EffectChannels(doc);
  ReadChannelDesc* transparency = doc != nullptr ? doc->targetTransparency : nullptr;

  // The buffer holds the stamp at the deepest sample size it meets.
  int widest = 1;
  // Example: one 8-bit and one 16-bit channel give widest 2, so s 3 needs 704 * 9 * 2 = 12672
  // bytes.
  for (ReadChannelDesc* c = channels; c != nullptr; c = c->next) widest = std::max(widest, SampleBytes(c->depth));
  if (transparency != nullptr) widest = std::max(widest, SampleBytes(transparency->depth));
  const int64_t samples = s >= 1 ? int64_t{704} * s * s : 0;
  // Scales below 1 and stamps over 0x7fffffff bytes are refused with paramErr before any
  // allocation, which also keeps the uint32_t size from wrapping.
  if (samples < 1 || samples * widest > kMaxTextBytes) {
    *globals->result = paramErr;
    return;
  }
  HostBuffer text(globals->bufferSuite, static_cast<uint32_t>(samples * widest));
  if (text.get() == nullptr) return;

  // One step per channel plus one for transparency, counted even when there is none.
  const int32_t total = CountChannels(channels) + 1;
  int32_t done = 0;
  for (ReadChannelDesc* channel = channels; channel != nullptr && *globals->result == noErr;
       channel = channel->next) {
    Progress(globals, done, total);
    ++done;
    ReadLayerData(globals, channel, text.get(), 0);
    // Stamp fills the whole buffer at this channel's depth, over what the read brought in.
    Stamp(text.get(), s, channel->depth);
    if (p->applyBlur) {
      const VRect full = TextRect(*p);
      // The blur takes the classic 16-bit rectangle: bottom and right wrap past 32767.
      const VRect blur{full.top, full.left, static_cast<int16_t>(full.bottom), static_cast<int16_t>(full.right)};
      BlurThroughHost(globals, blur, text.get(), channel->depth);
    }
    WriteLayerData(globals, channel, text.get());
  }
  Progress(globals, done, total);

  if (*globals->result == noErr && transparency != nullptr) {
    ReadLayerData(globals, transparency, text.get(), 0);
    // White at the transparency channel's depth over all 704 * s * s samples.
    FillWhite(text.get(), samples, transparency->depth);
    WriteLayerData(globals, transparency, text.get());
  }
  // The last report is done + 1 of total, which equals total when every channel was processed.
  Progress(globals, done + 1, total);
}
