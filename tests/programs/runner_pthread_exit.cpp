// A program whose main thread uses the runner's helpers and then ends by
// pthread_exit, leaving a detached thread that ends soon after: the process
// is to end when that thread ends, with status 0 (3 when a call's results
// were wrong).
#include <omp.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/ipp/parallel.h"

int main() {
  omp_set_num_threads(8);
  std::atomic<int64_t> sum{0};
  zo::ForEach(64, int64_t{1} << 24, [&](int64_t i) {
    for (volatile int k = 0; k < 20000; k = k + 1) {
    }
    sum += i;
  });
  if (sum.load() != 64 * 63 / 2) return 3;
  std::thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }).detach();
  pthread_exit(nullptr);
}
