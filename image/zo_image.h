// ZoImage: planes of 32-bit float samples of one size with one row step shared
// by every plane. An allocated image keeps all its planes in one 64-byte-aligned
// block, plane after plane, rows padded to a multiple of 64 bytes. Views
// (planes, sections, regions, strips) share their parent's samples.
//
// Operations write into the image they are called on; an empty target (no
// planes) is first allocated like the operation's first source. A source
// read at the target's own positions must cover the target's size (else
// std::invalid_argument, before anything is written), and a source that
// shares samples with the target is read as it was on entry, however the two
// overlap.
#pragma once

#include "platform/ipp/ipp.h"
#include "platform/ipp/no_memory_error.h"

enum OwnershipKind : int {
  OWNS_BLOCK = 0,      // releases the pixel block and the pointer array
  PLANE_VIEW = 1,      // releases nothing
  SECTION_VIEW = 2,    // releases its own pointer array
  ROI_VIEW = 3,        // releases its own pointer array
  WRAPPED_BUFFER = 4,  // releases its own pointer array; samples stay the caller's
};

struct ZoRect {
  int x;
  int y;
  int width;
  int height;
};

// How many pixels of the image a view was made from lie beyond each edge of
// the view, counted through views of views down to the image that holds the
// samples: what a read around the view may use. 0 on every side for an image
// with its own block or a wrapped buffer (a side of a view that reaches past
// its parent is negative).
struct ZoFrame {
  int left;
  int top;
  int right;
  int bottom;
};

class ZoImage;
class Kernel;
struct ImageBlendParameters;         // tone/blend_records.h
struct ImageOverlayBlendParameters;  // tone/blend_records.h
struct ImageDilateParameters;        // tone/blend_records.h
struct ImageErodeParameters;         // tone/blend_records.h

typedef IppStatus (*ZoScalarOp)(const Ipp32f* src, int srcStep, Ipp32f value, Ipp32f* dst, int dstStep,
                                IppiSize roi);
typedef IppStatus (*ZoImageOp)(const Ipp32f* src1, int src1Step, const Ipp32f* src2, int src2Step, Ipp32f* dst,
                               int dstStep, IppiSize roi);

// The lazy result of a two-operand operator: assigning it to an image
// evaluates it plane by plane straight into that image.
struct ZO_Generic_Params {
  int type;  // 0: image with constant; otherwise image with image
  const ZoImage* src1;
  const ZoImage* src2;
  float value;
  ZoScalarOp scalarOp;
  ZoImageOp imageOp;
};

class ZoImage {
 public:
  int planeCount;
  float** planes;
  int stepBytes;
  IppiSize size;
  int ownership;

  // ---- storage, ownership and copy ----
  ZoImage();
  ZoImage(int width, int height, int planeCount);
  ZoImage(IppiSize size, int planeCount);
  ZoImage(float* data, IppiSize size, int planeCount);
  explicit ZoImage(ZoImage* src);
  explicit ZoImage(const char* fileName);
  // A copy is a new allocated image with the source's samples.
  ZoImage(const ZoImage& src);
  // Moving hands the storage over and leaves the source empty (how views travel).
  ZoImage(ZoImage&& src) noexcept;
  virtual ~ZoImage();

  void Init(int width, int height, int planeCount);
  void Init(IppiSize size, int planeCount);
  void Init(const ZoImage& src);

  void operator=(const ZoImage& src);
  void Copy(const ZoImage& src);
  void operator=(ZoImage* src);
  void Expend(const ZoImage& src);

  // ---- views and element access ----
  ZoImage Plane(int i);
  ZoImage Plane(int i) const;
  ZoImage Sub_Section(int x, int y);
  ZoImage Sub_Section(int x, int y) const;
  ZoImage Sub_Section(int b);
  ZoImage Sub_Section(int b) const;
  ZoImage ROI(int x, int y, int width, int height);
  ZoImage ROI(int x, int y, int width, int height) const;
  ZoImage ROI(const ZoRect& r);
  ZoImage ROI(const ZoRect& r) const;
  ZoImage ROI_BOX(int x0, int x1, int y0, int y1);
  void Block(const ZoImage& src, IppiSize size, int index, int count, int overlap);
  float* At(int plane, int x, int y) const;
  // The frame of the parent's pixels around this image (see ZoFrame).
  ZoFrame Frame() const { return frame; }

  // ---- arithmetic ----
  ZO_Generic_Params operator-() const;
  ZO_Generic_Params operator+(float value) const;
  ZO_Generic_Params operator-(float value) const;
  ZO_Generic_Params operator*(float value) const;
  ZO_Generic_Params operator/(float value) const;
  ZO_Generic_Params operator+(const ZoImage& other) const;
  ZO_Generic_Params operator-(const ZoImage& other) const;
  ZO_Generic_Params operator*(const ZoImage& other) const;
  ZO_Generic_Params operator/(const ZoImage& other) const;
  void operator=(const ZO_Generic_Params& e);

  void operator+=(float value);
  void operator-=(float value);
  void operator*=(float value);
  void operator/=(float value);
  void operator+=(const ZoImage& other);
  void operator-=(const ZoImage& other);
  void operator*=(const ZoImage& other);
  void operator/=(const ZoImage& other);

  void Sqrt();
  void Sqrt(const ZoImage& src);
  void Exp();
  void Log();
  void Log(const ZoImage& src);
  void Abs();
  void Abs(const ZoImage& src);

  float Min() const;
  float Max() const;

  void Threshold(float tLT, float vLT, float tGT, float vGT);
  void Threshold(const ZoImage& src, float tLT, float vLT, float tGT, float vGT);
  void Threshold_I(float v);
  void Threshold_GT(const ZoImage& src, float threshold);
  void Threshold_LT(const ZoImage& src, float level);

  // ---- geometry ----
  void Pad(const ZoImage& src, int border);
  void Pad(int border);
  void Transpose(const ZoImage& src);
  void FftShift();
  void IfftShift();
  void Resize(const ZoImage& src, int width, int height);
  void Resize(const ZoImage& src, IppiSize size);

  // ---- colour ----
  void Color_Twist(const ZoImage& src, const float (&m)[3][4]);
  void Color_Twist(const float (&m)[3][4]);
  void ColorToGraySSE(const ZoImage& src, float w0, float w1, float w2);
  void ColorToGraySSE(const ZoImage& src, float* w);
  void ConvertRgbToLSSE(const ZoImage& src);
  void Convert_RGB_to_LAB(const ZoImage& src);
  void Convert_RGB_to_LAB();
  void Convert_LAB_To_RGB(const ZoImage& src);
  void Convert_LAB_To_RGB();

  // ---- colour difference (CIE94) ----
  void Delta_E(const ZoImage& lab, float* ref, float* w);
  void Delta_E(float* ref, float* w);

  // ---- dump and export ----
  void Write(const char* fileName);
  void CopyToMatlab(float* dst);

  // The allocate-like-source rule: an empty image takes src's plane count and
  // size and is allocated; a non-empty one is left alone.
  void AllocateLike(const ZoImage& src);

 private:
  // The block holding the planes that Expend added, released with the image.
  float* expendedBlock = nullptr;
  // Where this image stands in the image it was made from (views only).
  ZoFrame frame{0, 0, 0, 0};

  void ReleaseStorage();
  void ResetEmpty();
  // A view of src whose top-left sample is src's (x, y), of the given size and kind.
  static ZoImage ViewOf(const ZoImage& src, int x, int y, int width, int height, int kind);
  // Plane i of src as a one-plane view.
  static ZoImage PlaneOf(const ZoImage& src, int i);

 public:
  // Blur and sharpening (filters/)
  //
  // Two things a caller of these should know:
  //  - The whole-plane Gaussians (Gauss_Blur, GaussBlur16, GaussBlur8,
  //    GaussBlurSSE, and UsmPS, which blurs with Gauss_Blur) throw the
  //    platform's status as a bare `int`, not std::invalid_argument, when their
  //    kernel of 2 ceil(extent x sigma) + 1 taps has fewer than 3 taps (extent
  //    x sigma of 0 or less): catch (int) to handle it.
  //  - Most of them (the blurs, the box family, Filter and Filter_With_Pad,
  //    Min, Max, Dilate, Erode, UsmPS and the high-pass filters) first give an
  //    empty target its planes like src and only then check their operands:
  //    a refused call into an empty target leaves it allocated, its samples
  //    unspecified. A target that already had planes keeps its samples.
  enum ZoBorderType : int {
    BORDER_CONSTANT = 1,
    BORDER_IN_MEMORY = 2,
    BORDER_REPLICATE = 3,
    BORDER_MIRROR = 4,
  };
  void GaussBlurDecimate(const ZoImage& src, float sigma, int extent);
  void GaussBlurFast(const ZoImage& src, float sigma, int extent);
  void Gauss_Blur(const ZoImage& src, float sigma, int extent, bool replicate);
  void GaussBlur16(const ZoImage& src, float sigma, int extent, bool replicate);
  void GaussBlur8(const ZoImage& src, float sigma, int extent, bool replicate);
  void GaussBlurSSE(const ZoImage& src, ZoImage& work, float sigma, int extent);
  void UsmPS(const ZoImage& src, float amount, float radius, float threshold);
  void HighPassFilter(const ZoImage& src, float sigma, bool flag);
  void HighPassPS(const ZoImage& src, float sigma, int extent);
  void Box_Blur(const ZoImage& src, int radius);
  void ApplyBoxFilter(const ZoImage& src, int radius, ZoBorderType border, float value, bool divide);
  void Gaussian_Box_Blur(const ZoImage& src, float sigma, int passes);
  void ApplyLocalLinearFilter(const ZoImage& src, int radius, float eps);
  void Gaussian_IIR_Blur(const ZoImage& src, double sigma);
  void Filter_With_Pad(const ZoImage& src, const Kernel& kernel);
  void Filter(const ZoImage& src, const Kernel& kernel, int direction);
  void Min(const ZoImage& src, int radius);
  void Max(const ZoImage& src, int radius);
  void Dilate(const ZoImage& src, unsigned char* element, int extent, bool flag);
  void Erode(const ZoImage& src, unsigned char* element, int extent, bool flag);
  // Tone and blending (tone/)
 public:
  void ApplyGammaCurve(const ZoImage& src, float gamma);
  void ApplyGammaCurve(float gamma);
  void SigmoidalCurve(const ZoImage& src, float gain, float midpoint);
  void SigmoidalCurve(float gain, float midpoint);
  void SigmoidalCurve2(const ZoImage& src, float gain, float low, float high);
  void SigmoidalCurve2(float gain, float low, float high);
  void Sigmoidal_Contrast(const ZoImage& src, float contrast);
  void Sigmoidal_Contrast(float contrast);
  void Stretch_Range(float low, float high);
  void Stretch_Range();
  void Apply_Lut(float* table, int count);
  void ApplyLut(ZoImage& src, float* inputs, float* outputs, int count);
  ImageBlendParameters Blend_R(const ZoImage& base, float opacity) const;
  ImageOverlayBlendParameters OverlayBlend_R(const ZoImage& blend) const;
  ImageDilateParameters Dilate_R(unsigned char* element, int extent) const;
  ImageErodeParameters Erode_R(unsigned char* element, int extent) const;
  void operator=(const ImageBlendParameters& p);
  void operator=(const ImageOverlayBlendParameters& p);
  void operator=(const ImageDilateParameters& p);
  void operator=(const ImageErodeParameters& p);
  void OverlayBlend(const ZoImage& base, const ZoImage& blend);
  void OverlayBlendSSE(const ZoImage& base, const ZoImage& blend);
  void AlphaCombine(const ZoImage& first, const ZoImage& second, float alpha);
  void AlphaCombine(const ZoImage& second, float alpha);
  void ApplyTonalMask(const ZoImage& src, const ZoImage& other, float shadows, float midtones, float highlights);
  void LocalAutoLevels(const ZoImage& src, int radius, bool detail);
  void LocalAutoLevelsOld(const ZoImage& src, int radius, bool detail);
  void ApplyLocalContrast(const ZoImage& src, float radius1, float amount1, float radius2, float amount2);
};

void ImageMalloc(float** planes, int& stepBytes, int planeCount, IppiSize size);
void ImageMalloc(ZoImage& image);

ZoImage Sub_Section_Aux(const ZoImage& src, int dx, int dy);

void DoMP(ZoImage& image1, ZoImage& image2, void (*stripFunction)(ZoImage&, ZoImage&, void*), void* data);
