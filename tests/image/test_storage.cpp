// ZoImage storage: block layout, allocator limits, wrapped buffers, Init,
// copy and assignment, Expend, take-over, and release on every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "image/zo_image.h"
#include "platform/ipp/ipp_testing.h"

namespace {

// Distance in floats, not bytes, so it compares directly with sample counts such as step / 4.
ptrdiff_t FloatsBetween(const float* from, const float* to) { return to - from; }

// A distinct, exactly representable value for every sample.
float Pattern(int p, int x, int y) { return static_cast<float>(p * 10000 + y * 100 + x); }

// Writes only the width x height samples of each plane through At and leaves row padding alone, so
// views and compact copies can be checked against the same pattern.
void FillPattern(ZoImage& img, float offset = 0.0f) {
  for (int p = 0; p < img.planeCount; ++p)
    for (int y = 0; y < img.size.height; ++y)
      for (int x = 0; x < img.size.width; ++x) *img.At(p, x, y) = Pattern(p, x, y) + offset;
}

// A negative plane count means all planes; a smaller count checks only planes that hold earlier
// data, as after Expend. ASSERT_EQ returns from this function at the first mismatch, so one bad
// sample gives one failure.
void ExpectPattern(const ZoImage& img, float offset = 0.0f, int planes = -1) {
  if (planes < 0) planes = img.planeCount;
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < img.size.height; ++y)
      for (int x = 0; x < img.size.width; ++x)
        ASSERT_EQ(*img.At(p, x, y), Pattern(p, x, y) + offset) << "plane " << p << " (" << x << ", " << y << ")";
}

// Checks that every block made in a scope is released at its end.
class LiveBlocks {
 public:
  // Counts blocks live at construction; the destructor's check runs at scope end, after the images
  // declared later in the same scope are destroyed.
  LiveBlocks() : start_(ippTestLiveBlocks()) {}
  ~LiveBlocks() { EXPECT_EQ(ippTestLiveBlocks(), start_) << "blocks leaked or released twice"; }
  // Net blocks added since construction, negative if more were released than made.
  long Added() const { return ippTestLiveBlocks() - start_; }

 private:
  long start_;
};

TEST(ZoImageStorage, OneAlignedBlockWithPaddedRowsAndPlanesBackToBack) {
  struct Case {
    int width, height, planes, step;
  };
  // The step is width x 4 bytes rounded up to a multiple of 64: 17 floats are 68 bytes, so 128;
  // 100 floats are 400 bytes, so 448; 1 and 16 floats both fit in 64.
  const Case cases[] = {{1, 1, 3, 64}, {16, 2, 1, 64}, {17, 2, 1, 128}, {17, 3, 2, 128}, {100, 5, 3, 448}};
  for (const Case& c : cases) {
    LiveBlocks live;
    ZoImage img(c.width, c.height, c.planes);
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.planes);
    EXPECT_EQ(img.ownership, OWNS_BLOCK);
    EXPECT_EQ(img.planeCount, c.planes);
    EXPECT_EQ(img.size.width, c.width);
    EXPECT_EQ(img.size.height, c.height);
    EXPECT_EQ(img.stepBytes, c.step);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(img.planes[0]) % 64, 0u);
    for (int p = 1; p < c.planes; ++p)
      EXPECT_EQ(FloatsBetween(img.planes[0], img.planes[p]), p * c.height * (c.step / 4)) << "plane " << p;
    EXPECT_EQ(live.Added(), 1);  // one block for all planes
  }
  ZoImage bySize(IppiSize{1, 1}, 3);
  EXPECT_EQ(bySize.stepBytes, 64);
  // The size overload lays out the same way: planes of one 16-float row put plane 2 at 2 x 16 = 32
  // floats.
  EXPECT_EQ(FloatsBetween(bySize.planes[0], bySize.planes[2]), 32);
}

TEST(ZoImageStorage, AllocatingConstructorsRefuseWhatCannotBeAllocated) {
  struct Case {
    int width, height, planes;
    const char* why;
  };
  // With width 16 each row is 64 bytes. 33554432 rows make exactly 2^31 bytes; 3 x 11184811 x 64
  // is 2147483712 bytes; 65537 x 65536 is 2^32 + 65536 and 4096 x 2^20 is 2^32, so a product held
  // in 32 bits would look small or zero, yet both constructors must still refuse.
  const Case cases[] = {
      {4, 4, 0, "no planes"},
      {4, 4, -1, "negative plane count"},
      {0, 4, 1, "zero width"},
      {4, -2, 1, "negative height"},
      {16, 33554432, 1, "2^31 bytes, one past the limit"},
      {16, 11184811, 3, "three planes over the limit"},
      {16, 65536, 65537, "plane count x height wraps 32 bits to a small value"},
      {16, 1 << 20, 4096, "plane count x height wraps 32 bits to 0"},
  };
  for (const Case& c : cases) {
    LiveBlocks live;
    // The live check at the end of each iteration confirms that a refused construction leaves no
    // block behind.
    EXPECT_THROW(ZoImage(c.width, c.height, c.planes), NO_MEMORY_ERROR) << c.why;
    EXPECT_THROW(ZoImage(IppiSize{c.width, c.height}, c.planes), NO_MEMORY_ERROR) << c.why;
  }
}

TEST(ZoImageStorage, InitFailureLeavesTheImageEmptyAndUsable) {
  LiveBlocks live;
  {
    ZoImage img;
    // A zero plane count is refused after the size is recorded, so width and height show the
    // request while planeCount stays 0.
    EXPECT_THROW(img.Init(5, 4, 0), NO_MEMORY_ERROR);
    EXPECT_EQ(img.planeCount, 0);
    EXPECT_EQ(img.size.width, 5);
    EXPECT_EQ(img.size.height, 4);
    // Still empty: a later Init succeeds and nothing of the first try leaks.
    img.Init(5, 4, 2);
    EXPECT_EQ(img.planeCount, 2);
  }
  {
    ZoImage img;
    // Refused for size alone: 16 floats x 33554432 rows reach 2^31 bytes, and planes stays null.
    EXPECT_THROW(img.Init(IppiSize{16, 33554432}, 1), NO_MEMORY_ERROR);
    EXPECT_EQ(img.planeCount, 0);
    EXPECT_EQ(img.planes, nullptr);
    EXPECT_EQ(img.size.height, 33554432);
  }
  {
    ZoImage src(3, 3, 2);
    ZoImage img;
    // Arms an allocation failure for Init(src); the call with 0 afterwards disarms it so the later
    // assignment can allocate.
    ippTestFailAllocation(1);
    EXPECT_THROW(img.Init(src), NO_MEMORY_ERROR);
    ippTestFailAllocation(0);
    EXPECT_EQ(img.planeCount, 0);
    // Still empty, so the next assignment allocates it instead of writing nowhere.
    img = src;
    EXPECT_EQ(img.planeCount, 2);
    EXPECT_NE(img.planes[1], nullptr);
  }
}

// The array overload: 17 x 2 gives a 128-byte step of 32 floats, so planes 1 and 2 start 2 x 32 =
// 64 and 128 floats after plane 0.
TEST(ZoImageStorage, ImageMallocFillsPlaneStartsOrThrowsWithNullPlanes) {
  LiveBlocks live;
  float* planes[3] = {nullptr, nullptr, nullptr};
  int step = 0;
  ImageMalloc(planes, step, 3, IppiSize{17, 2});
  EXPECT_EQ(step, 128);
  EXPECT_EQ(FloatsBetween(planes[0], planes[1]), 64);
  EXPECT_EQ(FloatsBetween(planes[0], planes[2]), 128);
  // One block holds all planes, so freeing plane 0's address releases it and keeps the live count
  // balanced.
  ippiFree(planes[0]);

  ippTestFailAllocation(1);
  EXPECT_THROW(ImageMalloc(planes, step, 3, IppiSize{17, 2}), NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
  // On failure the plane entries are null rather than left pointing into a released block.
  EXPECT_EQ(planes[0], nullptr);
  EXPECT_EQ(planes[2], nullptr);

  // This overload reads planeCount, size and the planes array already set on the image and fills
  // in the step and plane starts; 3 x 3 gives a 64-byte step, so plane 1 is 3 x 16 = 48 floats on.
  ZoImage img;
  img.planeCount = 2;
  img.size = IppiSize{3, 3};
  img.planes = new float*[2];
  ImageMalloc(img);
  EXPECT_EQ(img.stepBytes, 64);
  EXPECT_EQ(FloatsBetween(img.planes[0], img.planes[1]), 48);
}

TEST(ZoImageStorage, WrappedBufferIsPackedAndLeavesTheBufferToTheCaller) {
  LiveBlocks live;
  std::vector<float> data(12);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i);
  {
    // Wrapping uses the caller's buffer packed: the step is 3 x 4 = 12 bytes with no rounding, and
    // plane 1 starts 2 x 3 = 6 floats in.
    ZoImage img(data.data(), IppiSize{3, 2}, 2);
    EXPECT_EQ(img.ownership, WRAPPED_BUFFER);
    EXPECT_EQ(img.stepBytes, 12);
    EXPECT_EQ(img.planes[0], data.data());
    EXPECT_EQ(img.planes[1], data.data() + 6);
    EXPECT_EQ(*img.At(1, 2, 1), 11.0f);  // 6 + 1 x 3 + 2
    *img.At(0, 1, 1) = -1.0f;
  }
  // No block was made or released for the wrapped image.
  EXPECT_EQ(live.Added(), 0);
  // Sample (0, 1, 1) is element 0 + 1 x 3 + 1 = 4 of the buffer.
  EXPECT_EQ(data[4], -1.0f);  // written through, still the caller's
  EXPECT_EQ(data[11], 11.0f);
}

TEST(ZoImageStorage, AssignmentAllocatesAnEmptyTargetAndCopiesEveryPlane) {
  LiveBlocks live;
  ZoImage src(5, 3, 3);
  FillPattern(src);
  ZoImage dst;
  // An empty target is allocated with the source's size and plane count in a block of its own,
  // then every plane is copied.
  dst = src;
  EXPECT_EQ(dst.ownership, OWNS_BLOCK);
  EXPECT_EQ(dst.planeCount, 3);
  EXPECT_EQ(dst.size.width, 5);
  EXPECT_EQ(dst.size.height, 3);
  EXPECT_NE(dst.planes[0], src.planes[0]);
  ExpectPattern(dst);

  ZoImage other;
  other.Copy(src);  // the same operation under its other name
  ExpectPattern(other);
}

// A target already allocated with a matching shape is written in place; its plane addresses do not
// change.
TEST(ZoImageStorage, AssignmentToAnAllocatedImageKeepsItsStorage) {
  LiveBlocks live;
  ZoImage src(5, 3, 2);
  FillPattern(src, 0.5f);
  ZoImage dst(5, 3, 2);
  float* const plane0 = dst.planes[0];
  float* const plane1 = dst.planes[1];
  dst = src;
  EXPECT_EQ(dst.planes[0], plane0);
  EXPECT_EQ(dst.planes[1], plane1);
  ExpectPattern(dst, 0.5f);

  // A view as target copies into its parent's storage, nothing else.
  ZoImage big(8, 6, 2);
  FillPattern(big);
  ZoImage small(2, 2, 2);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) *small.At(p, x, y) = -1.0f;
  // Assigning into the 2 x 2 view at (3, 1) writes only columns 3 and 4 of rows 1 and 2 of `big`;
  // the loop below checks all 2 x 6 x 8 = 96 samples.
  big.ROI(3, 1, 2, 2) = small;
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 3 && x < 5 && y >= 1 && y < 3;
        EXPECT_EQ(*big.At(p, x, y), inside ? -1.0f : Pattern(p, x, y)) << p << " " << x << " " << y;
      }
}

TEST(ZoImageStorage, AssignmentToItselfOrOfAPlaneOntoItselfChangesNothing) {
  LiveBlocks live;
  ZoImage img(5, 3, 3);
  FillPattern(img);
  ZoImage& same = img;  // self-assignment on purpose, through a second name
  img = same;
  ExpectPattern(img);
  // A plane view assigned from an equal view and copied onto itself must leave the parent's
  // samples as they were.
  ZoImage plane = img.Plane(1);
  plane = img.Plane(1);
  plane.Copy(plane);
  ExpectPattern(img);
  // Plane 1 copied onto plane 0 through views.
  ZoImage plane0 = img.Plane(0);
  // Two distinct views of one image: plane 0 receives plane 1's samples while plane 1 keeps them.
  plane0 = img.Plane(1);
  EXPECT_EQ(*img.At(0, 4, 2), Pattern(1, 4, 2));
  EXPECT_EQ(*img.At(1, 4, 2), Pattern(1, 4, 2));
}

TEST(ZoImageStorage, AssignmentRefusesEmptyOrTooFewPlanesAndLosesNothing) {
  LiveBlocks live;
  ZoImage empty;
  ZoImage target;
  EXPECT_THROW(target = empty, NO_MEMORY_ERROR);  // allocating like an empty source asks for 0 planes
  EXPECT_EQ(target.planeCount, 0);
  // Self-assignment of an empty image takes the same allocating path and is refused the same way.
  EXPECT_THROW(empty = empty, NO_MEMORY_ERROR);

  ZoImage three(4, 2, 3);
  FillPattern(three);
  ZoImage one(4, 2, 1);
  // A one-plane source cannot fill three planes; the refusal leaves every sample of `three` as it
  // was.
  EXPECT_THROW(three = one, std::invalid_argument);
  ExpectPattern(three);
}

TEST(ZoImageStorage, CopyConstructorMakesACompactIndependentImage) {
  LiveBlocks live;
  ZoImage parent(40, 6, 2);
  FillPattern(parent);
  const ZoImage view = parent.ROI(20, 1, 17, 3);
  // The copy gets its own block laid out for 17 columns, 68 bytes rounded to 128, while the
  // parent's 40 columns, 160 bytes, round to 192.
  ZoImage copy(view);
  EXPECT_EQ(copy.ownership, OWNS_BLOCK);
  EXPECT_EQ(copy.planeCount, 2);
  EXPECT_EQ(copy.size.width, 17);
  EXPECT_EQ(copy.size.height, 3);
  EXPECT_EQ(copy.stepBytes, 128);  // its own layout, not the parent's 192
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 17; ++x) ASSERT_EQ(*copy.At(p, x, y), Pattern(p, x + 20, y + 1));
  *copy.At(0, 0, 0) = -5.0f;
  // Writing the copy leaves the parent as it was, so no storage is shared.
  EXPECT_EQ(*parent.At(0, 20, 1), Pattern(0, 20, 1));

  ZoImage empty;
  // Copying an empty image allocates nothing and stays empty rather than throwing.
  ZoImage emptyCopy(empty);
  EXPECT_EQ(emptyCopy.planeCount, 0);
  EXPECT_EQ(emptyCopy.planes, nullptr);

  ippTestFailAllocation(1);
  // An allocation failure inside the copy constructor comes out as NO_MEMORY_ERROR, and the live
  // check confirms nothing is left allocated.
  EXPECT_THROW(ZoImage failed(parent), NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
}

TEST(ZoImageStorage, MoveLeavesTheSourceEmpty) {
  LiveBlocks live;
  ZoImage src(4, 4, 2);
  float* const plane1 = src.planes[1];
  // The move carries the plane array over as is, so no block is made or copied and the live count
  // stays at 1.
  ZoImage moved(std::move(src));
  EXPECT_EQ(moved.planes[1], plane1);
  EXPECT_EQ(moved.planeCount, 2);
  EXPECT_EQ(src.planeCount, 0);
  EXPECT_EQ(src.planes, nullptr);
  EXPECT_EQ(live.Added(), 1);
}

TEST(ZoImageStorage, TakeOverHandsStorageOverOnce) {
  LiveBlocks live;
  {
    ZoImage src(5, 3, 2);
    FillPattern(src);
    float** const array = src.planes;
    // Construction from a pointer takes over the plane array itself with its step and ownership;
    // the source is left with no planes but keeps its ownership value.
    ZoImage holder(&src);
    EXPECT_EQ(holder.planes, array);
    EXPECT_EQ(holder.planeCount, 2);
    EXPECT_EQ(holder.stepBytes, 64);
    EXPECT_EQ(holder.ownership, OWNS_BLOCK);
    ExpectPattern(holder);
    EXPECT_EQ(src.planeCount, 0);
    EXPECT_EQ(src.planes, nullptr);
    EXPECT_EQ(src.ownership, OWNS_BLOCK);
    EXPECT_EQ(live.Added(), 1);
  }
  {
    ZoImage target(8, 8, 1);
    ZoImage src(5, 3, 2);
    FillPattern(src);
    EXPECT_EQ(live.Added(), 2);
    target = &src;  // releases target's own block, takes src's
    EXPECT_EQ(live.Added(), 1);
    EXPECT_EQ(target.size.width, 5);
    ExpectPattern(target);
    EXPECT_EQ(src.planeCount, 0);
    target = &target;  // self take-over: nothing happens
    ExpectPattern(target);
  }
  {
    // A view taken over keeps its kind and releases only its pointer array.
    ZoImage parent(6, 6, 2);
    FillPattern(parent);
    ZoImage view = parent.ROI(1, 1, 3, 3);
    ZoImage holder;
    // Taking over a view keeps ROI_VIEW, so the holder does not release the parent's block; the
    // live check at scope end holds.
    holder = &view;
    EXPECT_EQ(holder.ownership, ROI_VIEW);
    EXPECT_EQ(*holder.At(1, 0, 0), Pattern(1, 1, 1));
  }
  ZoImage img(2, 2, 1);
  // A null pointer is refused by both the assignment and the constructor, and the assignment's
  // target keeps its plane.
  EXPECT_THROW(img = static_cast<ZoImage*>(nullptr), std::invalid_argument);
  EXPECT_EQ(img.planeCount, 1);
  EXPECT_THROW(ZoImage held(static_cast<ZoImage*>(nullptr)), std::invalid_argument);
}

TEST(ZoImageStorage, ExpendKeepsPlanesAndReleasesItsSecondBlock) {
  LiveBlocks live;
  {
    ZoImage img(17, 3, 1);
    FillPattern(img);
    float* const plane0 = img.planes[0];
    ZoImage three(17, 3, 3);
    // Growing from 1 to 3 planes keeps plane 0 where it was and puts planes 1 and 2 in a second,
    // 64-aligned block, 3 rows x 32 floats apart at the same 128-byte step.
    img.Expend(three);
    EXPECT_EQ(img.planeCount, 3);
    EXPECT_EQ(img.planes[0], plane0);
    EXPECT_EQ(img.stepBytes, 128);
    EXPECT_EQ(img.ownership, OWNS_BLOCK);
    EXPECT_EQ(FloatsBetween(img.planes[1], img.planes[2]), 3 * 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(img.planes[1]) % 64, 0u);
    // Only plane 0 holds the pattern; the added planes' contents are not checked.
    ExpectPattern(img, 0.0f, 1);
    FillPattern(img);  // the added planes are usable over their whole size
    EXPECT_EQ(live.Added(), 3);  // img's two blocks and `three`

    // Growing again keeps every plane's samples and plane 0's address.
    ZoImage five(17, 3, 5);
    // Growing again replaces the second block with one for planes 1 to 4: the count rises by one,
    // for `five` only, and planes 1 and 2 keep their samples.
    img.Expend(five);
    EXPECT_EQ(img.planeCount, 5);
    EXPECT_EQ(img.planes[0], plane0);
    ExpectPattern(img, 0.0f, 3);
    EXPECT_EQ(live.Added(), 4);  // still two blocks for img

    img.Expend(three);  // fewer planes: nothing to do
    EXPECT_EQ(img.planeCount, 5);
  }
  {
    // A take-over carries the second block along; it is released once.
    ZoImage img(4, 4, 1);
    img.Expend(ZoImage(4, 4, 2));
    // The holder receives both blocks; the live check at scope end proves each is released once.
    ZoImage holder(&img);
    EXPECT_EQ(holder.planeCount, 2);
  }
}

TEST(ZoImageStorage, ExpendOnEmptyAllocatesAndOnFailureLeavesTheImageAlone) {
  LiveBlocks live;
  ZoImage src(6, 2, 3);
  ZoImage empty;
  // Expend on an empty image allocates like the source: 6 floats fit a 64-byte step of 16 floats,
  // so plane 2 is 2 x 2 x 16 = 64 floats in.
  empty.Expend(src);
  EXPECT_EQ(empty.planeCount, 3);
  EXPECT_EQ(empty.size.width, 6);
  EXPECT_EQ(FloatsBetween(empty.planes[0], empty.planes[2]), 2 * 2 * 16);

  ZoImage img(6, 2, 1);
  FillPattern(img);
  float** const array = img.planes;
  ippTestFailAllocation(1);
  // A failed second block leaves planeCount, the plane array and plane 0's samples as they were.
  EXPECT_THROW(img.Expend(src), NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
  EXPECT_EQ(img.planeCount, 1);
  EXPECT_EQ(img.planes, array);
  ExpectPattern(img);
}

TEST(ZoImageStorage, ExpendOnViewsLeavesTheParentArrayAlone) {
  LiveBlocks live;
  ZoImage parent(40, 5, 2);
  FillPattern(parent);
  float** const parentArray = parent.planes;
  float* const parentPlane1 = parent.planes[1];
  ZoImage three(3, 2, 3);
  {
    ZoImage plane = parent.Plane(1);
    // A plane view grown to 3 planes gets its own pointer array with the parent's plane 1 as its
    // plane 0, and is then a SECTION_VIEW.
    plane.Expend(three);
    EXPECT_EQ(plane.planeCount, 3);
    EXPECT_EQ(plane.planes[0], parentPlane1);
    EXPECT_NE(plane.planes, parentArray + 1);  // its own array now
    EXPECT_EQ(plane.ownership, SECTION_VIEW);
    FillPattern(plane, 7.0f);  // whole added planes writable at the parent's step
  }
  // Leaving the scope released the view's array and added block, not the parent's array or planes.
  EXPECT_EQ(parent.planes, parentArray);
  EXPECT_EQ(parent.planes[1], parentPlane1);
  EXPECT_EQ(parent.planeCount, 2);
  {
    ZoImage roi = parent.ROI(3, 1, 30, 3);
    // The added plane of a region view follows the parent's 192-byte step, so At addresses it with
    // the same row length as the parent's planes.
    roi.Expend(three);
    EXPECT_EQ(roi.planeCount, 3);
    EXPECT_EQ(roi.stepBytes, 192);  // the parent's step, shared by the added plane
    EXPECT_EQ(roi.ownership, ROI_VIEW);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 30; ++x) *roi.At(2, x, y) = 1.0f;
    EXPECT_EQ(*roi.At(1, 0, 0), *parent.At(1, 3, 1));
  }
  std::vector<float> data(6, 2.0f);
  {
    ZoImage wrapped(data.data(), IppiSize{3, 2}, 1);
    // The wrapped image keeps its packed 12-byte step; its added planes are outside the caller's
    // buffer, which still reads 2.0 after the writes.
    wrapped.Expend(three);
    EXPECT_EQ(wrapped.stepBytes, 12);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) *wrapped.At(2, x, y) = 3.0f;
  }
  EXPECT_EQ(data[5], 2.0f);
  // Every block added by Expend on a view was released when that view left its scope.
  EXPECT_EQ(live.Added(), 2);  // parent and `three` only
}

TEST(ZoImageStorage, AllocateLikeAllocatesOnlyAnEmptyImage) {
  LiveBlocks live;
  ZoImage src(7, 3, 2);
  ZoImage empty;
  empty.AllocateLike(src);
  EXPECT_EQ(empty.planeCount, 2);
  EXPECT_EQ(empty.size.width, 7);
  EXPECT_EQ(empty.size.height, 3);
  EXPECT_EQ(empty.ownership, OWNS_BLOCK);

  ZoImage other(2, 2, 1);
  float* const plane0 = other.planes[0];
  // AllocateLike leaves an image that already has planes alone; its plane count and address stay.
  other.AllocateLike(src);
  EXPECT_EQ(other.planeCount, 1);
  EXPECT_EQ(other.planes[0], plane0);

  ZoImage stillEmpty;
  // An empty source asks for 0 planes, which is refused.
  EXPECT_THROW(stillEmpty.AllocateLike(stillEmpty), NO_MEMORY_ERROR);
  EXPECT_EQ(stillEmpty.planeCount, 0);
}

TEST(ZoImageStorage, AllocationFailureDuringAssignmentLeaksNothing) {
  LiveBlocks live;
  ZoImage src(5, 5, 3);
  ZoImage dst;
  ippTestFailAllocation(1);
  // The failure inside the allocating assignment leaves the target empty with a null plane array.
  EXPECT_THROW(dst = src, NO_MEMORY_ERROR);
  ippTestFailAllocation(0);
  EXPECT_EQ(dst.planeCount, 0);
  EXPECT_EQ(dst.planes, nullptr);
}

}  // namespace
