// Sets the OpenMP thread count the library's runners follow for the life of
// the object, and puts back the count that was in force before.
#pragma once

#include <omp.h>

namespace zo_test {

class ScopedThreads {
 public:
  ScopedThreads() = default;
  explicit ScopedThreads(int threads) { Set(threads); }
  ~ScopedThreads() { omp_set_num_threads(saved_); }
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;

  void Set(int threads) { omp_set_num_threads(threads); }

 private:
  int saved_ = omp_get_max_threads();
};

}  // namespace zo_test
