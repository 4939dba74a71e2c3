// Buffers for the pixel-kernel tests: 64-byte aligned planes with a row stride
// in elements and a guard area after the rows, so a test can see exactly which
// elements a kernel touched.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

inline int RoundUp4(int n) { return (n + 3) / 4 * 4; }

template <class T>
class TestPlane {
 public:
  // rows rows of stride elements each, plus one guard row, all set to fill.
  TestPlane(int rows, int stride, T fill) : rows_(rows), stride_(stride) {
    if (rows < 0 || stride < 1) throw std::invalid_argument("TestPlane: bad shape");
    const std::size_t count = static_cast<std::size_t>(rows + 1) * stride;
    const std::size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
    data_.reset(static_cast<T*>(std::aligned_alloc(64, bytes)));
    if (!data_) throw std::bad_alloc();
    for (std::size_t i = 0; i < count; ++i) data_.get()[i] = fill;
  }

  T* data() { return data_.get(); }
  T* row(int y) { return data_.get() + static_cast<std::ptrdiff_t>(y) * stride_; }
  T& at(int x, int y) { return row(y)[x]; }
  int stride() const { return stride_; }
  int rows() const { return rows_; }
  // Elements including the guard row.
  int total() const { return (rows_ + 1) * stride_; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  int rows_;
  int stride_;
  std::unique_ptr<T, Free> data_;
};
