// The checks ZoImage operations make of their operands before any sample
// changes, refused through the one refusal helper (platform/ipp/refusal.h)
// with messages such as
//   "the source of ZoImage::Resize must have at least 3 planes (given 2)",
// and the rule for an operand that shares samples with the target: it is read
// as it was on entry (AsOnEntry, and TakeOperand for the per-sample
// operations of image/, which checks the operand first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/zo_image.h"
#include "platform/ipp/refusal.h"

namespace zo_image {

// The subject of a refusal: "the target of ZoImage::Pad".
inline std::string OperandOf(const char* role, const char* operation) {
  return std::string("the ") + role + " of " + operation;
}

// Refuses unless `image` has at least `needed` planes (operands are read
// plane by plane by index, so fewer would be read past their pointer array).
inline void RequirePlanes(const ZoImage& image, int needed, const char* role, const char* operation) {
  if (image.planeCount < needed) {
    zo::Refuse(OperandOf(role, operation), "have at least " + std::to_string(needed) + " planes", image.planeCount);
  }
}

// Refuses unless `image` is at least `size` in both directions; `rule` names
// what the size is, e.g. "cover the target's".
inline void RequireCovers(const ZoImage& image, IppiSize size, const char* role, const char* rule,
                          const char* operation) {
  if (image.size.width < size.width || image.size.height < size.height) {
    zo::Refuse(OperandOf(role, operation), std::string(rule) + " " + zo::SizeText(size), zo::SizeText(image.size));
  }
}

// Refuses a source that is the target itself where the operation cannot run in place.
inline void RequireNotSelf(const ZoImage& image, const ZoImage& src, const char* operation) {
  if (&image == &src) zo::Refuse(OperandOf("source", operation), "not be the target itself", "the target");
}

namespace operand_internal {

// The bytes [first, last) that plane `plane` of `image` spans over its size:
// from its first sample to the end of its last row's samples.
struct Span {
  uintptr_t first;
  uintptr_t last;
};

// With `reach`, the frame of that many pixels around the plane is counted in.
inline Span PlaneSpan(const ZoImage& image, int plane, int reach = 0) {
  const int64_t step = image.stepBytes;
  const uintptr_t first = reinterpret_cast<uintptr_t>(image.planes[plane]) - static_cast<uintptr_t>(reach * (step + 4));
  const int64_t rows = (image.size.height > 0 ? image.size.height - 1 : 0) + 2 * int64_t{reach};
  const int64_t width = (image.size.width > 0 ? image.size.width : 0) + 2 * int64_t{reach};
  return Span{first, first + static_cast<uintptr_t>(rows * step + width * 4)};
}

inline bool PlanesMeet(const ZoImage& a, int i, const ZoImage& b, int j, int aReach = 0) {
  const Span s = PlaneSpan(a, i, aReach);
  const Span t = PlaneSpan(b, j);
  return s.first < t.last && t.first < s.last;
}

// Copies `region` of every plane of `operand`, with the frame of `reach`
// pixels around it, into `block` (allocated here).
inline void CopyWithFrame(const ZoImage& operand, IppiSize region, int reach, ZoImage& block) {
  const IppiSize outer{region.width + 2 * reach, region.height + 2 * reach};
  block.Init(outer, operand.planeCount);
  for (int i = 0; i < operand.planeCount; ++i) {
    const Ipp32f* from = reinterpret_cast<const Ipp32f*>(reinterpret_cast<const char*>(operand.planes[i]) -
                                                         int64_t{reach} * operand.stepBytes) -
                         reach;
    ippiCopy_32f_C1R(from, operand.stepBytes, block.planes[i], block.stepBytes, outer);
  }
}

}  // namespace operand_internal

// Whether any plane of a (with the frame of `aReach` pixels around it that
// an in-memory border reads) shares a sample with any plane of b (an image
// shares with itself when it has planes). The one test of overlapping
// operands that the operations which copy an operand first go through.
inline bool SharesSamples(const ZoImage& a, const ZoImage& b, int aReach = 0) {
  if (&a == &b) return a.planeCount > 0;
  for (int i = 0; i < a.planeCount; ++i)
    for (int j = 0; j < b.planeCount; ++j)
      if (operand_internal::PlanesMeet(a, i, b, j, aReach)) return true;
  return false;
}

// How an operation reads an operand while it writes its target.
enum class Reads {
  // Each target sample from the operand's samples at the same position, all
  // read before that target sample is written; a one-plane operand serves
  // every target plane, a larger one its plane i target plane i.
  kSampleBySample,
  // Whole bands of rows: every sample of a band of the operand is read before
  // the same band of the target is written, and no band reads another's
  // rows. Read in place as safely as sample by sample.
  kBandByBand,
  // Samples at other positions, or the operand again after the target has
  // been written (a transpose, a resize, a chain of passes).
  kAnywhere,
};

// Whether a sample-by-sample pass may read `operand` straight while it
// writes `target`: each operand plane that shares samples with the target is
// the very target plane it serves (same first sample and row step) and serves
// no other target plane.
inline bool ReadInPlace(const ZoImage& operand, const ZoImage& target) {
  for (int j = 0; j < operand.planeCount; ++j)
    for (int i = 0; i < target.planeCount; ++i) {
      if (!operand_internal::PlanesMeet(operand, j, target, i)) continue;
      const bool servesOnlyThis = operand.planeCount == 1 ? target.planeCount == 1 : i == j;
      if (!servesOnlyThis || operand.planes[j] != target.planes[i] || operand.stepBytes != target.stepBytes)
        return false;
    }
  return true;
}

// Whether an operation that reads `operand` so may read it as it is while it
// writes `target`: it shares no sample with the target, or a pass that reads
// it sample by sample (or band by band) reads it in place (ReadInPlace).
inline bool ReadableAsItIs(const ZoImage& operand, const ZoImage& target, Reads reads) {
  return !SharesSamples(operand, target) || (reads != Reads::kAnywhere && ReadInPlace(operand, target));
}

// The rule for an operand that overlaps the target: it is read as it was on
// entry. Returns what the operation reads: the operand itself when it may be
// read as it is (ReadableAsItIs), otherwise a copy of its `region` (from its
// first sample: what the operation reads) made in `holder`. The source forms
// of image/ and the operands that tone/ accepts over its target (Unaliased in
// tone/plane_pass.h) all decide here whether to read a copy.
inline const ZoImage& AsOnEntry(const ZoImage& operand, const ZoImage& target, IppiSize region, Reads reads,
                                ZoImage& holder) {
  if (region.width <= 0 || region.height <= 0 || ReadableAsItIs(operand, target, reads)) return operand;
  operand_internal::CopyWithFrame(operand, region, 0, holder);
  return holder;
}

// Where AsOnEntry keeps the copy of an operand read with a frame around it:
// the block that holds the region and the frame, and the view of the region
// inside it (whose frame is the copied one).
struct FramedCopy {
  ZoImage block;
  std::optional<ZoImage> view;
};

// The rule above for an operation that also reads the frame of `reach`
// pixels around its operand (an in-memory border; the operand has that frame,
// see RequireSurroundings): the operand itself when neither it nor its frame
// shares a sample with the target, otherwise a view of its region inside a
// copy of the region and the frame made in `holder`, so the frame too is read
// as it was on entry.
inline const ZoImage& AsOnEntry(const ZoImage& operand, const ZoImage& target, IppiSize region, Reads reads,
                                int reach, FramedCopy& holder) {
  if (reach == 0) return AsOnEntry(operand, target, region, reads, holder.block);
  if (region.width <= 0 || region.height <= 0 || !SharesSamples(operand, target, reach)) return operand;
  operand_internal::CopyWithFrame(operand, region, reach, holder.block);
  holder.view.emplace(holder.block.ROI(reach, reach, region.width, region.height));
  return *holder.view;
}

// A source operand of a sample-by-sample operation of image/, checked and
// made safe to read: refused unless it has at least `planes` planes and
// covers the target's size (a target without planes reads nothing), then
// read as it was on entry (AsOnEntry over the target's size).
inline const ZoImage& TakeOperand(const ZoImage& target, const ZoImage& operand, int planes, const char* role,
                                  const char* operation, ZoImage& holder) {
  RequirePlanes(operand, planes, role, operation);
  if (target.planeCount > 0) RequireCovers(operand, target.size, role, "cover the target's", operation);
  return AsOnEntry(operand, target, target.size, Reads::kSampleBySample, holder);
}

// The checks TakeOperand makes, made before an empty target is allocated
// like `first`: the target will have first's planes and size, so an operand
// that could not serve it is refused while the target is still empty. A
// target with planes is checked by TakeOperand itself.
inline void RequireServesTargetLike(const ZoImage& target, const ZoImage& first, const ZoImage& operand,
                                    const char* role, const char* operation) {
  if (target.planeCount > 0 || first.planeCount == 0) return;
  RequirePlanes(operand, first.planeCount, role, operation);
  RequireCovers(operand, first.size, role, "cover the target's", operation);
}

// The first source of an operation that allocates an empty target like it
// must have planes. An empty source into an empty target is the
// allocate-like-source rule asking for a block of zero planes: NO_MEMORY_ERROR,
// the target staying empty, as with every operation under that rule. Into a
// target with planes it is refused; `what` names it ("HighPassPS source").
inline void RequireSourcePlanes(ZoImage& target, const ZoImage& src, const char* what) {
  if (src.planeCount >= 1) return;
  target.AllocateLike(src);
  zo::Refuse(what, "have at least one plane", src.planeCount);
}

// Refuses unless the whole window of half-width `reach` around every pixel of
// `image` lies inside the image it was made from: a frame of at least `reach`
// pixels on every side. An operation that reads around its operand (an
// in-memory border, a window that leaves the view) checks this first.
inline void RequireSurroundings(const ZoImage& image, int reach, const char* role, const char* operation) {
  const ZoFrame f = image.Frame();
  if (f.left >= reach && f.top >= reach && f.right >= reach && f.bottom >= reach) return;
  zo::Refuse(OperandOf(role, operation) + ", read " + std::to_string(reach) + " pixels beyond its edges,",
             "be a view with at least that many pixels of its parent image on every side",
             "a frame of " + std::to_string(f.left) + " left, " + std::to_string(f.top) + " top, " +
                 std::to_string(f.right) + " right, " + std::to_string(f.bottom) + " bottom");
}

}  // namespace zo_image
