// Operand refusals and storage overlap of the tone and blending operations;
// the fused sample pass itself is a template in plane_pass.h.
#include "tone/plane_pass.h"

#include <cstdint>
#include <string>

#include "image/kernel_rows.h"
#include "image/operand_checks.h"
#include "platform/ipp/refusal.h"

namespace zo_tone {

namespace {

// Formats a size as "width x height" for the refusal messages below.
std::string SizeText(IppiSize s) { return std::to_string(s.width) + " x " + std::to_string(s.height); }

}  // namespace

void RequireOperand(const ZoImage& operand, int planes, IppiSize size, const char* what) {
  // An image with no plane block fails here even when its plane count would pass, so an empty
  // image is never read.
  zo::Require(operand.planeCount >= planes && operand.planes != nullptr, what,
              ("have at least " + std::to_string(planes) + " planes").c_str(), operand.planeCount);
  // The operand may be larger than the target; only the target's region of it is read, so a 640 x
  // 480 operand covers a 600 x 400 target.
  zo::Require(operand.size.width >= size.width && operand.size.height >= size.height, what,
              ("cover the target's " + SizeText(size) + " samples").c_str(), SizeText(operand.size));
}

void RequireKernelPlane(const ZoImage& image, int stepBytes, IppiSize size, bool written, const char* what) {
  RequireOperand(image, 1, size, what);
  zo::Require(image.stepBytes == stepBytes, what,
              ("have the target's row step of " + std::to_string(stepBytes) + " bytes").c_str(), image.stepBytes);
  // Row y starts at planes[0] + y stepBytes, so both must be multiples of 16 for every row to
  // start on a boundary, e.g. a step of 2560 bytes.
  zo::Require(reinterpret_cast<uintptr_t>(image.planes[0]) % 16 == 0 && stepBytes % 16 == 0, what,
              "have rows that start on 16-byte boundaries", reinterpret_cast<uintptr_t>(image.planes[0]) % 16);
  // A written plane takes the stricter check, since the kernel stores whole groups of 4 samples.
  const bool fits = written ? zo_image::KernelMayWrite(image, 0, size.width) : zo_image::KernelMayRead(image, 0, size.width);
  zo::Require(fits, what,
              written ? "have rows whose whole groups of 4 samples hold no sample outside the image"
                      : "have rows with room for whole groups of 4 samples",
              zo::SizeText(size.width, size.height));
}

int ReciprocalRowFloats(const ZoImage& image) {
  // A view shares its parent's rows, so a whole-step run would reach the parent's samples past the
  // view's width.
  const bool ownRows = image.ownership == OWNS_BLOCK || image.ownership == WRAPPED_BUFFER;
  return ownRows ? image.stepBytes / 4 : image.size.width;
}

}  // namespace zo_tone
