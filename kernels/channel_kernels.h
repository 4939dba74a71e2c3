// Channel kernels on the three colour planes of an RGB image: grey and luma
// sums, luma output and CIE L* extraction.
//
// All take the destination first (SetYChannelOutputZo updates r, g and b in
// place instead), then the sources, height, width and one stride in floats
// shared by every buffer, then their parameters. Rows run in parallel, each in
// whole groups of 4 samples (roundup(width, 4) samples of every row are read
// and written); destination rows start on 16-byte boundaries.
#pragma once

// dst = (weights[0]*r + weights[1]*g) + weights[2]*b; weights is read once.
void ConvertColorToGrayZo(float* dst, float* r, float* g, float* b, int height, int width, int stride,
                          float* weights);

// dst = (wr*r + wg*g) + wb*b with the weights of method: 1 (0.25, 0.5, 0.25),
// 2 and 4 (0.299, 0.587, 0.114), 3 (0.213, 0.715, 0.072), any other value as 1.
void ExtractYChannelZo(float* dst, float* r, float* g, float* b, int height, int width, int stride, int method);

// t = (yNew - yOld)*amount added to r, g and b in place. The stride must be at
// least width rounded up to 4, or a group would add t twice to the next row.
void SetYChannelOutputZo(float* r, float* g, float* b, float* yOld, float* yNew, int height, int width,
                         int stride, float amount);

// dst = L*/100 of (r, g, b). linearize 1 decodes the sRGB transfer curve first
// (c/12.92 below 0.04045, else ((c + 0.055)/1.055)^2.4); whitepoint 1 takes the
// D65 luminance row, any other value the D50 row. L* = 116 Y^(1/3) - 16 for
// Y > 0.008856, else 903.3 Y; Y is not divided by a white luminance.
void ExtractLChannelZo(float* dst, float* r, float* g, float* b, int height, int width, int stride, int linearize,
                       int whitepoint);
