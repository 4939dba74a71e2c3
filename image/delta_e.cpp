// CIE94 colour difference of every pixel of a CIE L*a*b* image to one
// reference colour, with caller-given weights, as a one-plane image.
//
// With C the pixel's own chroma and Cref the reference's:
//   dL = L - ref[0]          dC = C - Cref
//   dH^2 = (a - ref[1])^2 + (b - ref[2])^2 - dC^2   (rounding below 0 counts as 0)
//   dE = sqrt((w[2] dL)^2 + (w[1] dC / (1 + 0.045 C))^2 + (w[0] dH / (1 + 0.015 C))^2)
// The weights multiply the terms (w[0] hue, w[1] chroma, w[2] lightness).
//
// The formula runs as whole-plane image arithmetic in a fixed order, so the
// float rounding is reproducible to the bit.
#include "image/zo_image.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "image/operand_checks.h"

namespace {

// Writes the difference of `lab` to `ref` into the one-plane `out`, using the
// four one-plane work images A-D of out's size.
void Cie94(ZoImage& out, const ZoImage& lab, const float* ref, const float* w, ZoImage& A, ZoImage& B, ZoImage& C,
           ZoImage& D) {
  const ZoImage L = lab.Plane(0);
  const ZoImage a = lab.Plane(1);
  const ZoImage b = lab.Plane(2);

  // Lightness term.
  A = L - ref[0];
  A *= w[2];
  out = A * A;

  // Pixel chroma.
  A = a * a;
  B = b * b;
  C = A + B;
  C.Sqrt();

  const float cRef = std::sqrt(ref[1] * ref[1] + ref[2] * ref[2]);
  D = C - cRef;  // dC

  // Chroma term.
  A = C * 0.045f;
  A += 1.0f;
  B = D / A;
  B *= w[1];
  B *= B;
  out += B;

  // Hue difference: a difference of squares that rounding can push just
  // below zero where the hue matches the reference's; that counts as zero.
  A = a - ref[1];
  B = b - ref[2];
  A *= A;
  B *= B;
  B += A;
  A = D * D;
  B -= A;
  B.Threshold_LT(B, 0.0f);
  B.Sqrt();  // dH

  // Hue term.
  A = C * 0.015f;
  A += 1.0f;
  B /= A;
  B *= w[0];
  B *= B;
  out += B;

  out.Sqrt();
}

}  // namespace

// This image becomes (plane 0 of it, when it already has planes) the CIE94
// difference of `lab` to `ref`. An empty image is given one plane of lab's
// size. Every block is allocated before anything is written, so a failed
// allocation leaves this image as it was.
void ZoImage::Delta_E(const ZoImage& lab, float* ref, float* w) {
  if (&lab == this) {
    Delta_E(ref, w);
    return;
  }
  if (planeCount == 0 && lab.planeCount == 0) throw NO_MEMORY_ERROR();
  zo_image::RequirePlanes(lab, 3, "L*a*b* source", "ZoImage::Delta_E");
  const IppiSize s = planeCount != 0 ? size : lab.size;
  zo_image::RequireCovers(lab, s, "L*a*b* source", "cover the target's", "ZoImage::Delta_E");

  ZoImage fresh = planeCount == 0 ? ZoImage(s, 1) : ZoImage();
  ZoImage A(s, 1), B(s, 1), C(s, 1), D(s, 1);
  // The chain reads lab again after it has written the target.
  ZoImage labCopy;
  const ZoImage& from = zo_image::AsOnEntry(lab, *this, s, zo_image::Reads::kAnywhere, labCopy);

  if (planeCount == 0) {
    Cie94(fresh, from, ref, w, A, B, C, D);
    *this = &fresh;
  } else {
    ZoImage out = Plane(0);
    Cie94(out, from, ref, w, A, B, C, D);
  }
}

// In place: this image's planes 0-2 are the L*a*b* source, and the image ends
// as one plane holding the difference. The difference goes into a separate
// image whose storage this one then takes over.
void ZoImage::Delta_E(float* ref, float* w) {
  if (planeCount == 0) throw NO_MEMORY_ERROR();
  ZoImage result;
  result.Delta_E(*this, ref, w);
  *this = &result;
}
