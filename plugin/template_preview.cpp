// The template effect's dialog preview: scaled reads of the previewed
// channels, the stamp at preview size, the masks, and the rectangle helpers.
#include "plugin/template_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "plugin/script_params.h"
#include "plugin/template_effect.h"

using namespace template_effect;

namespace {

// A preview buffer holding at least `bytes`: kept when it does, else
// disposed and made anew. False (with -108) when the host cannot give it.
bool EnsureBuffer(GPtr globals, Ptr& buffer, uint32_t& size, int64_t bytes) {
  // A buffer already holding at least bytes is kept with its old contents, and size then still
  // records the earlier, larger request rather than this one.
  if (buffer != nullptr && size >= bytes) return true;
  if (buffer != nullptr) globals->bufferSuite->Dispose(&buffer);
  buffer = nullptr;
  // Requests above 0x7fffffff never reach New, so the uint32_t casts cannot wrap; buffer stays
  // null and the call reports memFullErr.
  if (bytes <= 0x7fffffff) buffer = globals->bufferSuite->New(nullptr, static_cast<uint32_t>(bytes));
  if (buffer == nullptr) {
    *globals->result = memFullErr;
    return false;
  }
  size = static_cast<uint32_t>(bytes);
  return true;
}

// A single-precision value truncated toward zero into 16 bits; NaN gives 0
// and values beyond the 16-bit range stop at its ends.
int16_t TruncateTo16(float v) {
  // NaN is tested first because std::clamp compares with <, so a NaN would pass through to the
  // integer cast unchanged.
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// The text rectangle at preview size.
Rect PreviewTextRect(const ScriptParams& p, float proxyScale) {
  Rect r;
  // Top and left are divided by proxyScale; the height is 8 rows and the width 88 columns, times
  // textScale over proxyScale. Example: textTop 100, textScale 2, proxyScale 4 gives top 25 and
  // bottom 29.
  r.top = TruncateTo16(static_cast<float>(p.textTop) / proxyScale);
  r.left = TruncateTo16(static_cast<float>(p.textLeft) / proxyScale);
  r.bottom = TruncateTo16((8.0f / proxyScale) * static_cast<float>(p.textScale) + static_cast<float>(r.top));
  r.right = TruncateTo16(static_cast<float>(p.textScale) * (88.0f / proxyScale) + static_cast<float>(r.left));
  return r;
}

// The layerIndex-th entry (from 1) of the layer list, or null.
ReadLayerDesc* LayerAt(const ReadImageDocumentDesc* doc, int index) {
  if (doc == nullptr || index < 1) return nullptr;
  ReadLayerDesc* layer = doc->layersDescriptor;
  // The walk stops early on a short list, so an index past its end gives null.
  for (int i = 1; layer != nullptr && i < index; ++i) layer = layer->next;
  return layer;
}

int64_t PlaneBytes(const Rect& r) { return int64_t{r.right - r.left} * (r.bottom - r.top); }

}  // namespace

void UpdateProxyView(GPtr globals) {
  const Rect proxy = globals->proxyRect;
  const int w = proxy.right - proxy.left, h = proxy.bottom - proxy.top;
  const ReadImageDocumentDesc* doc = globals->documentInfo;
  const FilterRecord* record = globals->filterRecord;
  if (w <= 0 || h <= 0 || doc == nullptr || globals->bufferSuite == nullptr || record == nullptr ||
      record->parameters == nullptr || *record->parameters == nullptr)
    return;
  // P is 64-bit, so planes * P and k * P below are worked out in 64 bits and do not overflow int.
  const int64_t P = int64_t{w} * h;

  // The previewed channels.
  ReadLayerDesc* layer = LayerAt(doc, globals->layerIndex);
  ReadChannelDesc* previewed = nullptr;
  // A non-zero layerIndex previews that layer's composite channels; 0 previews the merged or
  // target composite. When neither gives a list, the alpha channels are used.
  if (globals->layerIndex != 0)
    previewed = layer != nullptr ? layer->compositeChannelsList : nullptr;
  else
    previewed = globals->useMergedChannels ? doc->mergedCompositeChannels : doc->targetCompositeChannels;
  if (previewed == nullptr) previewed = doc->alphaChannels;

  // One plane for each channel of the effect's list, and for each previewed one.
  const int planes = std::max({1, static_cast<int>(NumberOfChannels(globals)), CountChannels(previewed)});
  if (!EnsureBuffer(globals, globals->proxyPixels, globals->proxyPixelsBytes, planes * P)) return;

  const ScriptParams* p = GetScriptParams(globals);
  Rect text = PreviewTextRect(*p, globals->proxyScale);
  int k = 0;
  // The loop stops at the first error in the result cell, such as -30900 from a failed can-read,
  // so the remaining planes keep their earlier bytes.
  for (ReadChannelDesc* channel = previewed; channel != nullptr && *globals->result == noErr;
       channel = channel->next, ++k) {
    char* plane = globals->proxyPixels + k * P;
    ReadLayerData(globals, channel, plane, 1);
    HelloWorldData(plane, &text, &globals->proxyRect);
    // The blur runs after the stamp, so it softens the letters' edges on the preview plane.
    if (p->applyBlur) GaussianBlurEffect(globals, &text, &globals->proxyRect, plane);
  }

  ReadChannelDesc* transparency = nullptr;
  if (globals->layerIndex != 0)
    transparency = layer != nullptr ? layer->layerMask : nullptr;
  else
    transparency = globals->useMergedChannels ? doc->mergedTransparency : doc->targetTransparency;
  if (transparency != nullptr) {
    // A failure here returns before the selection read, the merge and the text mask.
    if (!EnsureBuffer(globals, globals->proxyMask, globals->proxyMaskBytes, P)) return;
    ReadLayerData(globals, transparency, globals->proxyMask, 1);
    HelloWorldMaskData(globals->proxyMask, &text, &globals->proxyRect, 0);
  }

  if (doc->selection != nullptr) {
    if (!EnsureBuffer(globals, globals->proxySelection, globals->proxySelectionBytes, P)) return;
    ReadLayerData(globals, doc->selection, globals->proxySelection, 1);
  }

  // This must come after both reads, so the selection's zero bytes clear the freshly stamped mask.
  MergeSelectionAndMaskIntoMask(globals);

  if (!EnsureBuffer(globals, globals->proxyTextMask, globals->proxyTextMaskBytes, P)) return;
  // With clear set to 1, the whole plane is first zeroed, so only the text rectangle reads 255.
  HelloWorldMaskData(globals->proxyTextMask, &text, &globals->proxyRect, 1);
}

void GaussianBlurEffect(GPtr globals, Rect* textRect, Rect* bounds, char* plane) {
  if (textRect == nullptr || bounds == nullptr || plane == nullptr) return;
  const PlaneClip c = ClipToPlane(*textRect, *bounds);
  if (c.empty()) return;
  const int rows = c.r1 - c.r0, cols = c.c1 - c.c0;
  // rows * cols fits in 32 bits because the clipped region lies inside the plane.
  HostBuffer work(globals->bufferSuite, static_cast<uint32_t>(rows * cols));
  if (work.get() == nullptr) return;
  // The clipped region starts at row top + r0 and column left + c0 of the plane. The region is
  // copied into a packed buffer, because the host blur expects rows with no gaps between them.
  char* first = plane + (int64_t{textRect->top} + c.r0) * c.stride + textRect->left + c.c0;
  for (int r = 0; r < rows; ++r) std::memcpy(work.get() + int64_t{r} * cols, first + int64_t{r} * c.stride, cols);
  const VRect rect{textRect->top + c.r0, textRect->left + c.c0, textRect->top + c.r1, textRect->left + c.c1};
  // When the blur fails before its read-back, work still holds the copied bytes, so copying it
  // back leaves the plane unchanged.
  BlurThroughHost(globals, rect, work.get(), 8);
  for (int r = 0; r < rows; ++r) std::memcpy(first + int64_t{r} * c.stride, work.get() + int64_t{r} * cols, cols);
}

void MergeSelectionAndMaskIntoMask(GPtr globals) {
  if (globals->proxySelection == nullptr || globals->proxyMask == nullptr) return;
  // A selection kept from an earlier call may be smaller than today's plane.
  const int64_t bytes = std::min({PlaneBytes(globals->proxyRect), int64_t{globals->proxyMaskBytes},
                                  int64_t{globals->proxySelectionBytes}});
  for (int64_t i = 0; i < bytes; ++i)
    if (globals->proxySelection[i] == 0) globals->proxyMask[i] = 0;
}

void CalcProxyScaleFactor(const VRect* filterRect, Rect* proxyRect, float* scale) {
  if (filterRect == nullptr || proxyRect == nullptr || scale == nullptr) return;
  const int16_t W = static_cast<int16_t>(filterRect->right - filterRect->left);
  const int16_t H = static_cast<int16_t>(filterRect->bottom - filterRect->top);
  // Two pixels are kept free on each side of the preview area.
  int16_t aw = static_cast<int16_t>((proxyRect->right - 2) - (proxyRect->left + 2));
  int16_t ah = static_cast<int16_t>((proxyRect->bottom - 2) - (proxyRect->top + 2));
  if (W <= 0 || H <= 0 || aw <= 0 || ah <= 0) return;
  // Capping the area at the filter size makes each quotient at least 2.
  aw = std::min(aw, W);
  ah = std::min(ah, H);
  // Example: a filter of 1000 x 500 and an area of 200 x 200 give qx 6 and qy 3, so f is 6 and
  // proxyRect becomes 0..166 by 0..83. A tie between qx and qy goes to the height.
  const int16_t qx = static_cast<int16_t>((W + aw) / aw);
  const int16_t qy = static_cast<int16_t>((H + ah) / ah);
  const bool byWidth = qx > qy;
  const int16_t f = byWidth ? static_cast<int16_t>(static_cast<float>(W + aw) / static_cast<float>(aw))
                            : static_cast<int16_t>(static_cast<float>(H + ah) / static_cast<float>(ah));
  Rect r;
  // Each coordinate is divided by f and truncated toward zero, so a non-zero filter origin is
  // scaled as well.
  r.top = static_cast<int16_t>(static_cast<int16_t>(filterRect->top) / f);
  r.left = static_cast<int16_t>(static_cast<int16_t>(filterRect->left) / f);
  r.bottom = static_cast<int16_t>(static_cast<int16_t>(filterRect->bottom) / f);
  r.right = static_cast<int16_t>(static_cast<int16_t>(filterRect->right) / f);
  // An empty preview shows nothing: keep the rectangle and scale as they were.
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return;
  *proxyRect = r;
  const int extent = byWidth ? r.right - r.left : r.bottom - r.top;
  *scale = static_cast<float>(byWidth ? W : H) / static_cast<float>(extent);
}

void scaleRect(Rect* r, short num, short den) {
  if (r == nullptr || den == 0) return;
  // The product is formed in 32 bits before the division, so a value such as 20000 * 3 / 2 = 30000
  // does not overflow on the way.
  r->left = static_cast<int16_t>(int32_t{r->left} * num / den);
  r->top = static_cast<int16_t>(int32_t{r->top} * num / den);
  r->right = static_cast<int16_t>(int32_t{r->right} * num / den);
  r->bottom = static_cast<int16_t>(int32_t{r->bottom} * num / den);
}

void shrinkRect(Rect* r, short dx, short dy) {
  if (r == nullptr) return;
  // A negative dx or dy grows the rectangle instead of shrinking it.
  r->left = static_cast<int16_t>(r->left + dx);
  r->top = static_cast<int16_t>(r->top + dy);
  r->right = static_cast<int16_t>(r->right - dx);
  r->bottom = static_cast<int16_t>(r->bottom - dy);
}

void copyRect(Rect* r, const VRect* v) {
  if (r == nullptr || v == nullptr) return;
  // Values outside the 16-bit range keep only their low bits.
  r->top = static_cast<int16_t>(v->top);
  r->left = static_cast<int16_t>(v->left);
  r->bottom = static_cast<int16_t>(v->bottom);
  r->right = static_cast<int16_t>(v->right);
}
