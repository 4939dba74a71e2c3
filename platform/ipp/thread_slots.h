// Scratch by slot for the bodies of a runner region: the bodies running at
// the same time each lease a slot index of their own for the length of the
// body, so a call can make one scratch area per thread before the region
// and none inside it. The runner's helper threads are not an OpenMP team, so
// a thread number cannot serve as the index.
#pragma once

#include <mutex>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace zo {

class ThreadSlots {
 public:
  // Slots 0 .. count - 1; count must be at least the threads of the region
  // (zo::ThreadsFor of the same count and work, or zo::MaxThreads()).
  explicit ThreadSlots(int count) : free_(static_cast<size_t>(count < 1 ? 1 : count)) {
    std::iota(free_.rbegin(), free_.rend(), 0);
  }

  class Lease {
   public:
    Lease(ThreadSlots& owner, int index) : owner_(owner), index_(index) {}
    ~Lease() { owner_.Release(index_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    int index() const { return index_; }

   private:
    ThreadSlots& owner_;
    int index_;
  };

  // A free slot until the lease ends. More leases at once than slots would
  // mean two bodies sharing one scratch area: that is refused with
  // std::logic_error (which the runner carries out of the region), never
  // served.
  Lease Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) throw std::logic_error("more bodies at once than scratch slots");
    const int index = free_.back();
    free_.pop_back();
    return Lease(*this, index);
  }

 private:
  void Release(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(index);
  }

  std::mutex mutex_;
  std::vector<int> free_;
};

}  // namespace zo
