// Floats that end exactly where an inaccessible page begins (and lie after
// another one), so that a read past the end of the buffer, or far before its
// start, stops the program at once in any build instead of passing unseen. Wrapped in a
// ZoImage (the constructor over a caller's buffer), the image's block ends
// with its last row.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "image/zo_image.h"

namespace zo_test {

class GuardedFloats {
 public:
  explicit GuardedFloats(size_t count) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = count * sizeof(float);
    const size_t inner = (bytes + page - 1) / page * page;
    length_ = inner + 2 * page;
    void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("no guarded mapping");
    map_ = static_cast<char*>(map);
    mprotect(map_, page, PROT_NONE);
    mprotect(map_ + page + inner, page, PROT_NONE);
    data_ = reinterpret_cast<float*>(map_ + page + inner - bytes);
  }
  ~GuardedFloats() { munmap(map_, length_); }
  GuardedFloats(const GuardedFloats&) = delete;
  GuardedFloats& operator=(const GuardedFloats&) = delete;

  float* data() const { return data_; }

 private:
  char* map_ = nullptr;
  size_t length_ = 0;
  float* data_ = nullptr;
};

// A one-plane image of width x height over guarded floats: its rows are
// packed, the first sample follows an inaccessible page and the last one is
// followed by one.
class GuardedImage {
 public:
  GuardedImage(int width, int height)
      : floats_(static_cast<size_t>(width) * static_cast<size_t>(height)),
        image_(floats_.data(), IppiSize{width, height}, 1) {}
  ZoImage& image() { return image_; }

 private:
  GuardedFloats floats_;
  ZoImage image_;
};

}  // namespace zo_test
