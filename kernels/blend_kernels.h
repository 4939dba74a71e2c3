// Blend, detail and tone kernels on float planes.
//
// All take the destination first, then the sources, height, width and one
// stride (in floats, shared by every buffer), then their parameters; rows run
// in parallel, each row in whole groups of 4 samples (roundup(width, 4)
// samples of every row are read and written), destination rows start on
// 16-byte boundaries. The destination may be one of the sources.
// clamp01 below is min(v, 1) then max(v, 0), so a NaN sample becomes 1.
#pragma once

// w = clamp01(ws*shadows + ((1 - (ws + wh))*midtones + wh*highlights)) with
// ws = max(1 - 2 src, 0), wh = max(2 src - 1, 0);  dst = other*w + src*(1 - w).
void ApplyTonalMaskZo(float* dst, float* src, float* other, int height, int width, int stride, float shadows,
                      float midtones, float highlights);

// dst = clamp01(src + amount*(P - N)), P = clamp01(src - blurred),
// N = 1 - clamp01(src + (1 - blurred)).
void ApplyUnsharpMaskZo(float* dst, float* src, float* blurred, int height, int width, int stride, float amount);

// As ApplyUnsharpMaskZo where |src - blurred| > threshold (strict); elsewhere
// dst = src, unclamped.
void ApplyUnsharpMaskPhotoshopZo(float* dst, float* src, float* blurred, int height, int width, int stride,
                                 float amount, float threshold);

// dst = clamp01((a + b) - 1).
void BlendModeLinearBurnZo(float* dst, float* a, float* b, int height, int width, int stride);

// dst = clamp01(a + b).
void BlendModeLinearDodgeZo(float* dst, float* a, float* b, int height, int width, int stride);

// Overlay keyed on b: 2ab where b < 0.5, else 1 - 2(1 - a)(1 - b); no clamp.
void BlendModeOverlayZo(float* dst, float* a, float* b, int height, int width, int stride);

// dst = (1 - (c - b))*a + (a - b); no clamp. The buffers are contiguous:
// row r starts at r*width in each of them (no stride).
void LocalAutoLevelsZo(float* a, float* b, float* c, float* dst, int height, int width);

// dst = (src - blurred) + 0.5; no clamp.
void HighPassFilterPsAuxZo(float* dst, float* src, float* blurred, int height, int width, int stride);

// dst = (a - b) + 0.5; no clamp.
void CalcDetailsLayerMergeGrain(float* dst, float* a, float* b, int height, int width, int stride);

// dst = (a - b)*0.5 + (offset + 0.5); no clamp.
void CalcDetailsLayerLinearLight(float* dst, float* a, float* b, int height, int width, int stride, float offset);

// Logistic curve s(v) = 1/(1 + exp(-gain*v)) rescaled so that low and high map
// to themselves: dst = ((s(src) - s(low)) / (s(high) - s(low)))*(high - low) + low.
// s(src) uses an approximate reciprocal (about 12 significant bits); no clamp,
// and no guard: low == high or gain 0 give non-finite output.
void ApplySigmoidalCurveZo(float* dst, float* src, int height, int width, int stride, float gain, float low,
                           float high);
