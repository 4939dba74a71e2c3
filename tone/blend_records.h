// Operand records of the blends and of morphology: plain records that a const
// maker of ZoImage fills and that assigning to an image evaluates into it.
// They own nothing and hold their images by pointer, so the images must
// outlive the record's assignment.
//
//   ImageBlendParameters        target = Blend_R's linear-light blend:
//                               o (2 blend + base - 1) + (1 - o) base
//   ImageOverlayBlendParameters target = the overlay of blendImage keyed on
//                               baseImage
//   ImageDilateParameters,      target = the dilation / erosion of sourceImage
//   ImageErodeParameters        by the element's window of the given extent
#pragma once

#include "image/zo_image.h"

struct ImageBlendParameters {
  const ZoImage* blendImage;  // the image Blend_R is called on
  const ZoImage* baseImage;   // Blend_R's image argument
  float opacity;
};

// The two image fields stand in the opposite order from ImageBlendParameters.
struct ImageOverlayBlendParameters {
  const ZoImage* baseImage;   // the image OverlayBlend_R is called on; it keys the overlay
  const ZoImage* blendImage;  // OverlayBlend_R's argument
};

struct ImageDilateParameters {
  const ZoImage* sourceImage;  // the image Dilate_R is called on
  unsigned char* element;      // structuring-element bytes, passed through
  int extent;                  // the maker's integer argument, passed through
};

struct ImageErodeParameters {
  const ZoImage* sourceImage;  // the image Erode_R is called on
  unsigned char* element;
  int extent;
};
