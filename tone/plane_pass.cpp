// Operand refusals and storage overlap of the tone and blending operations;
// the fused sample pass itself is a template in plane_pass.h.
#include "tone/plane_pass.h"

#include <cstdint>
#include <string>

#include "image/operand_checks.h"
#include "platform/ipp/refusal.h"

namespace zo_tone {

namespace {

std::string SizeText(IppiSize s) { return std::to_string(s.width) + " x " + std::to_string(s.height); }

}  // namespace

void RequireOperand(const ZoImage& operand, int planes, IppiSize size, const char* what) {
  zo::Require(operand.planeCount >= planes && operand.planes != nullptr, what,
              ("have at least " + std::to_string(planes) + " planes").c_str(), operand.planeCount);
  zo::Require(operand.size.width >= size.width && operand.size.height >= size.height, what,
              ("cover the target's " + SizeText(size) + " samples").c_str(), SizeText(operand.size));
}

void RequireKernelPlane(const ZoImage& image, int stepBytes, IppiSize size, const char* what) {
  RequireOperand(image, 1, size, what);
  zo::Require(image.stepBytes == stepBytes, what,
              ("have the target's row step of " + std::to_string(stepBytes) + " bytes").c_str(), image.stepBytes);
  zo::Require(reinterpret_cast<uintptr_t>(image.planes[0]) % 16 == 0 && stepBytes % 16 == 0, what,
              "have rows that start on 16-byte boundaries", reinterpret_cast<uintptr_t>(image.planes[0]) % 16);
  const int64_t groupWidth = (int64_t{size.width} + 3) / 4 * 4;
  zo::Require(groupWidth * 4 <= stepBytes, what, "have rows padded to whole groups of 4 samples", stepBytes);
}

int ReciprocalRowFloats(const ZoImage& image) {
  const bool ownRows = image.ownership == OWNS_BLOCK || image.ownership == WRAPPED_BUFFER;
  return ownRows ? image.stepBytes / 4 : image.size.width;
}

}  // namespace zo_tone
