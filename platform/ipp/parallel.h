// The library's one threading policy: every operation that splits work over
// threads goes through these runners.
//
//  - A call goes parallel only when its work (items x work per item, counted
//    in samples) gives every thread at least kParallelMinWork; below that the
//    calling thread does it all.
//  - The items are cut into small consecutive ranges that threads take as they
//    come free, never a fixed share per thread. The calling thread works too,
//    and it waits only for the ranges other threads have actually taken: a
//    helper that a busy core has not yet let run finds the work gone when it
//    wakes, and nobody waits for it. (An OpenMP team would hold the join until
//    every member has been scheduled, which under load costs more than the
//    whole call.)
//  - The number of threads follows the OpenMP setting (omp_get_max_threads),
//    so callers and tests steer it with omp_set_num_threads.
//  - Results never depend on the team or the schedule: bodies handle their
//    ranges independently, and ReduceRanges combines the partial results of
//    fixed ranges in one fixed order.
//  - Nothing leaves a region by exception: the first exception a body throws
//    stops the handing out of further ranges and is rethrown on the calling
//    thread after the join.
//  - A call never has more threads in its bodies than the team it was sized
//    for (ThreadsFor, MaxThreads), so per-thread scratch sized by the same
//    count is never overdrawn.
//  - A runner called from inside another runner's region (or an OpenMP
//    region) runs on the calling thread. Every call's bodies are a region,
//    also when the call runs on its calling thread alone (one item, one
//    band, little work).
//  - A child process forked after the runners have run starts with no
//    helpers and makes its own when it first needs them, whatever another
//    thread was doing at the fork (loading, running or closing a module that
//    holds the runners included). A child forked from
//    inside a body, though, may only exec or _exit: the ranges that the
//    parent's helpers held are never finished in the child, so a child that
//    returned from the body would wait for them for ever.
//  - The runners may be called at any time until the process ends: from
//    static destructors and exit handlers (before or after the first call),
//    and while another thread of the process is exiting. Once the process
//    has begun to exit, every call runs on its calling thread; the helpers
//    are never stopped nor their memory freed then, so exit() from a body,
//    on any thread, ends the process as usual. A shared object that holds
//    the runners stops its helpers, and waits until none runs its code, when it
//    is unloaded.
//  - A helper ends after half a second without work (the next call that
//    wants it starts it again), so the helpers never keep a process alive by
//    themselves: one whose main thread ended by pthread_exit ends soon after
//    its last own thread.
//  - No body touches a thread_local with a destructor of a shared object that
//    holds the runners: on a helper, the C library keeps the object loaded
//    while that thread's thread-local destructors are pending, so a module
//    closed by its host would stay mapped, and its helpers alive.
//  - The helper threads block the asynchronous signals (termination,
//    interrupt, hang-up and the like), so those reach the application's own
//    threads, where its handlers expect them.
//  - Where a team is part of an operation's contract (four bands, a static
//    split), ForFixedTeam keeps it: each band runs whole on one thread, at most
//    `bands` threads at once, with the same exception rule.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace zo {

// Samples of work that make a thread worth starting (some 20 microseconds of
// the cheapest per-sample operation).
constexpr int64_t kParallelMinWork = int64_t{1} << 17;

// Ranges handed out per thread of the team: enough that a late thread finds
// the work already taken by the others rather than holding them up.
constexpr int64_t kRangesPerThread = 8;

namespace parallel_internal {

// Whether the calling thread is running a body of one of the runners.
bool InRegion();

// Marks the calling thread as inside a region (EnterRegion returns the mark it
// had, for LeaveRegion to put back).
bool EnterRegion();
void LeaveRegion(bool previous);

class RegionMark {
 public:
  RegionMark() : saved_(EnterRegion()) {}
  ~RegionMark() { LeaveRegion(saved_); }
  RegionMark(const RegionMark&) = delete;
  RegionMark& operator=(const RegionMark&) = delete;

 private:
  bool saved_;
};

// a * b for a, b >= 1, saturated at the largest int64_t.
inline int64_t SaturatedWork(int64_t a, int64_t b) {
  return a > INT64_MAX / b ? INT64_MAX : a * b;
}

// a / b rounded up, for a >= 0, b >= 1, at any a.
inline int64_t CeilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Runs run(body, r) for every r in [0, ranges) on the calling thread and up to
// threads - 1 helper threads, each r exactly once; returns after every r has
// finished. run must not throw.
void RunRanges(int threads, int64_t ranges, void (*run)(void* body, int64_t r), void* body);

}  // namespace parallel_internal

// Threads the runners may use now (the OpenMP setting, so callers and tests
// steer it with omp_set_num_threads); 1 inside a region.
inline int MaxThreads() {
  return (parallel_internal::InRegion() || omp_in_parallel()) ? 1 : std::max(1, omp_get_max_threads());
}

// Threads worth using for count items of workPerItem samples each.
inline int ThreadsFor(int64_t count, int64_t workPerItem) {
  if (count <= 1) return 1;
  const int64_t work = parallel_internal::SaturatedWork(count, std::max<int64_t>(1, workPerItem));
  const int64_t byWork = work / kParallelMinWork;
  if (byWork <= 1) return 1;  // decided without asking for the thread setting
  const int64_t most = std::min<int64_t>(MaxThreads(), count);
  return static_cast<int>(std::max<int64_t>(1, std::min(byWork, most)));
}

// Carries the first exception out of a parallel region.
class RegionFailure {
 public:
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  template <class Fn>
  void Run(Fn&& fn) noexcept {
    if (failed()) return;
    try {
      fn();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
  }
  void Rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr error_;
};

namespace parallel_internal {

// rangeBody(r) for r in [0, ranges) on up to `threads` threads; the first
// exception is rethrown after the join and stops the ranges not yet begun.
template <class RangeBody>
void RunGuarded(int threads, int64_t ranges, RangeBody& rangeBody) {
  struct Call {
    RangeBody* body;
    RegionFailure failure;
  } call{&rangeBody, {}};
  RunRanges(threads, ranges,
            [](void* p, int64_t r) {
              Call& c = *static_cast<Call*>(p);
              c.failure.Run([&] { (*c.body)(r); });
            },
            &call);
  call.failure.Rethrow();
}

}  // namespace parallel_internal

// body(begin, end) for consecutive ranges that cover [0, count) once each.
template <class Body>
void ForRanges(int64_t count, int64_t workPerItem, Body&& body) {
  if (count <= 0) return;
  const int threads = ThreadsFor(count, workPerItem);
  if (threads <= 1) {
    const parallel_internal::RegionMark mark;
    body(int64_t{0}, count);
    return;
  }
  const int64_t ranges = std::min<int64_t>(count, threads * kRangesPerThread);
  const int64_t size = parallel_internal::CeilDiv(count, ranges);
  const int64_t n = parallel_internal::CeilDiv(count, size);
  auto range = [&](int64_t r) { body(r * size, r * size + std::min(size, count - r * size)); };
  parallel_internal::RunGuarded(threads, n, range);
}

// body(i) for every i in [0, count).
template <class Body>
void ForEach(int64_t count, int64_t workPerItem, Body&& body) {
  ForRanges(count, workPerItem, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) body(i);
  });
}

// partial(begin, end) over fixed ranges of rangeSize items (the last may be
// shorter), combined left to right: combine(combine(init, p0), p1)... The
// ranges do not depend on the team, so the result is the same at any thread
// count.
template <class T, class Partial, class Combine>
T ReduceRanges(int64_t count, int64_t rangeSize, int64_t workPerItem, T init, Partial&& partial, Combine&& combine) {
  if (count <= 0) return init;
  rangeSize = std::max<int64_t>(1, rangeSize);
  const int64_t n = parallel_internal::CeilDiv(count, rangeSize);
  // One whole object per range (a vector of bool would pack neighbours'
  // results into one shared word).
  struct Part {
    T value;
  };
  std::vector<Part> parts(static_cast<size_t>(n), Part{init});
  ForEach(n, parallel_internal::SaturatedWork(rangeSize, std::max<int64_t>(1, workPerItem)), [&](int64_t r) {
    const int64_t begin = r * rangeSize;
    parts[static_cast<size_t>(r)].value = partial(begin, begin + std::min(rangeSize, count - begin));
  });
  T result = init;
  for (const Part& p : parts) result = combine(result, p.value);
  return result;
}

// body(band) for band in [0, bands): each band runs whole on one thread, on a
// team of at most `bands` threads (fewer when the OpenMP setting allows
// fewer); with one thread the bands run in order on the calling thread.
template <class Body>
void ForFixedTeam(int bands, Body&& body) {
  if (bands <= 0) return;
  const int threads = std::min(bands, MaxThreads());
  if (threads <= 1) {
    const parallel_internal::RegionMark mark;
    RegionFailure failure;
    for (int b = 0; b < bands; ++b) failure.Run([&] { body(b); });
    failure.Rethrow();
    return;
  }
  auto band = [&](int64_t b) { body(static_cast<int>(b)); };
  parallel_internal::RunGuarded(threads, bands, band);
}

}  // namespace zo
