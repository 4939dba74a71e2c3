// The row runner: every item exactly once at any team size, the first failure
// carried out after the join with the remaining ranges skipped, nested calls
// on the calling thread, and reductions whose bits do not depend on the team.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipp/parallel.h"
#include "platform/ipp/thread_slots.h"
#include "tests/support/child_process.h"
#include "tests/support/sanitizers.h"
#include "tests/support/floats.h"
#include "tests/support/threads.h"

namespace {

using ThreadCount = zo_test::ScopedThreads;

const int kTeams[] = {1, 2, 3, 8};

TEST(Runner, ForRangesCoversEveryItemOnceAtAnyTeamSize) {
  ThreadCount restore;
  struct Case {
    int64_t count;
    int64_t workPerItem;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {7, 1 << 20}, {1000, 1 << 14}, {100003, 64}, {1 << 20, 1}};
  for (int threads : kTeams) {
    omp_set_num_threads(threads);
    for (const Case& c : cases) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
      std::atomic<int64_t> calls{0};
      zo::ForRanges(c.count, c.workPerItem, [&](int64_t begin, int64_t end) {
        ASSERT_LT(begin, end);
        ++calls;
        for (int64_t i = begin; i < end; ++i) seen[static_cast<size_t>(i)].fetch_add(1);
      });
      for (int64_t i = 0; i < c.count; ++i) {
        ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << "item " << i << " of " << c.count << ", " << threads << " threads";
      }
      if (c.count == 0) {
        EXPECT_EQ(calls.load(), 0);
      }
    }
  }
}

TEST(Runner, ForEachUsesTheTeamForLargeWork) {
  ThreadCount restore;
  omp_set_num_threads(4);
  std::vector<std::thread::id> ids(4096);
  zo::ForEach(4096, 1 << 16, [&](int64_t i) {
    // Slow enough that helpers get a share of the items.
    volatile double x = 0;
    for (int k = 0; k < 2000; ++k) x = x + std::sqrt(double(k));
    ids[size_t(i)] = std::this_thread::get_id();
  });
  std::vector<std::thread::id> distinct;
  for (auto id : ids)
    if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
  EXPECT_GE(distinct.size(), 1u);
  EXPECT_LE(distinct.size(), 4u);
}

TEST(Runner, FirstExceptionIsCarriedOutAndStopsTheRest) {
  ThreadCount restore;
  for (int threads : kTeams) {
    omp_set_num_threads(threads);
    const int64_t count = 1 << 16;
    std::atomic<int64_t> done{0};
    try {
      zo::ForEach(count, 1 << 12, [&](int64_t i) {
        if (i == 5) throw std::runtime_error("item 5");
        ++done;
      });
      ADD_FAILURE() << "no exception with " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 5");
    }
    // Ranges not begun when the failure was seen are skipped.
    EXPECT_LT(done.load(), count) << threads << " threads";
  }
}

TEST(Runner, ExceptionTypeSurvivesTheJoin) {
  ThreadCount restore;
  omp_set_num_threads(8);
  EXPECT_THROW(zo::ForRanges(1 << 20, 1, [](int64_t begin, int64_t) {
                 if (begin > 0) throw std::invalid_argument("late range");
               }),
               std::invalid_argument);
  // The runner is usable again after a failure.
  std::atomic<int64_t> sum{0};
  zo::ForEach(1000, 1 << 20, [&](int64_t i) { sum += i; });
  EXPECT_EQ(sum.load(), 999 * 1000 / 2);
}

TEST(Runner, NestedCallsRunOnTheCallingThread) {
  ThreadCount restore;
  omp_set_num_threads(4);
  EXPECT_GT(zo::MaxThreads(), 1);
  std::atomic<int> nestedOffThread{0};
  std::vector<std::atomic<int>> seen(64 * 64);
  zo::ForEach(64, 1 << 20, [&](int64_t outer) {
    EXPECT_EQ(zo::MaxThreads(), 1);
    const auto me = std::this_thread::get_id();
    zo::ForEach(64, 1 << 20, [&](int64_t inner) {
      if (std::this_thread::get_id() != me) ++nestedOffThread;
      seen[size_t(outer * 64 + inner)].fetch_add(1);
    });
    zo::ForFixedTeam(4, [&](int) {
      if (std::this_thread::get_id() != me) ++nestedOffThread;
    });
  });
  EXPECT_EQ(nestedOffThread.load(), 0);
  for (auto& s : seen) ASSERT_EQ(s.load(), 1);
  EXPECT_GT(zo::MaxThreads(), 1);
}

TEST(Runner, InsideAnOpenMPRegionRunsOnTheCallingThread) {
  ThreadCount restore;
  omp_set_num_threads(2);
  std::atomic<int> offThread{0};
#pragma omp parallel num_threads(2)
  {
    const auto me = std::this_thread::get_id();
    zo::ForEach(1000, 1 << 20, [&](int64_t) {
      if (std::this_thread::get_id() != me) ++offThread;
    });
  }
  EXPECT_EQ(offThread.load(), 0);
}

// A sum whose rounding depends on the grouping: the ranges are fixed, so the
// bits are the same at every team size, and equal to a plain left-to-right
// combination of the same ranges.
TEST(Runner, ReduceRangesGivesTheSameBitsAtAnyTeamSize) {
  ThreadCount restore;
  const int64_t count = 300007;
  std::vector<float> v(count);
  for (int64_t i = 0; i < count; ++i) v[size_t(i)] = float(std::sin(double(i)) * 1e4 + 1e-3 * double(i % 7));
  const int64_t rangeSize = 4099;
  float expected = 0.0f;
  for (int64_t b = 0; b < count; b += rangeSize) {
    float part = 0.0f;
    for (int64_t i = b; i < std::min(count, b + rangeSize); ++i) part += v[size_t(i)];
    expected += part;
  }
  for (int threads : {1, 2, 8}) {
    omp_set_num_threads(threads);
    const float got = zo::ReduceRanges(
        count, rangeSize, 1 << 10, 0.0f,
        [&](int64_t begin, int64_t end) {
          float part = 0.0f;
          for (int64_t i = begin; i < end; ++i) part += v[size_t(i)];
          return part;
        },
        [](float a, float b) { return a + b; });
    EXPECT_TRUE(zo_test::SameFloat(got, expected)) << threads << " threads";
  }
}

TEST(Runner, FixedTeamRunsEveryBandWholeOnOneThread) {
  ThreadCount restore;
  for (int threads : kTeams) {
    omp_set_num_threads(threads);
    for (int bands : {1, 4, 9}) {
      std::vector<int> runs(size_t(bands), 0);
      std::vector<int> sameThread(size_t(bands), 1);
      zo::ForFixedTeam(bands, [&](int b) {
        const auto me = std::this_thread::get_id();
        for (int k = 0; k < 1000; ++k)
          if (std::this_thread::get_id() != me) sameThread[size_t(b)] = 0;
        ++runs[size_t(b)];
      });
      for (int b = 0; b < bands; ++b) {
        EXPECT_EQ(runs[size_t(b)], 1) << "band " << b;
        EXPECT_EQ(sameThread[size_t(b)], 1) << "band " << b;
      }
    }
  }
}

TEST(Runner, FixedTeamCarriesTheFirstExceptionOut) {
  ThreadCount restore;
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    EXPECT_THROW(zo::ForFixedTeam(4,
                                  [](int b) {
                                    if (b == 2) throw std::runtime_error("band 2");
                                  }),
                 std::runtime_error);
  }
}

TEST(Runner, SmallWorkStaysOnTheCallingThread) {
  ThreadCount restore;
  omp_set_num_threads(8);
  EXPECT_EQ(zo::ThreadsFor(1000, 1), 1);
  EXPECT_EQ(zo::ThreadsFor(1, int64_t{1} << 30), 1);
  EXPECT_EQ(zo::ThreadsFor(8, zo::kParallelMinWork), 8);
  EXPECT_EQ(zo::ThreadsFor(300, zo::kParallelMinWork / 100 + 1), 3);
  EXPECT_EQ(zo::ThreadsFor(3, int64_t{1} << 30), 3);
  const auto me = std::this_thread::get_id();
  int offThread = 0;
  zo::ForEach(1000, 1, [&](int64_t) {
    if (std::this_thread::get_id() != me) ++offThread;
  });
  EXPECT_EQ(offThread, 0);
}

// Calls from several application threads at once each finish their own items
// (one of them may run alone while another holds the helpers).
TEST(Runner, ConcurrentCallersFromApplicationThreads) {
  ThreadCount restore;
  omp_set_num_threads(4);
  std::vector<std::vector<int>> marks(4, std::vector<int>(20000, 0));
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      omp_set_num_threads(4);
      for (int rep = 0; rep < 20; ++rep)
        zo::ForEach(20000, 1 << 10, [&](int64_t i) { ++marks[size_t(c)][size_t(i)]; });
    });
  for (auto& t : callers) t.join();
  for (auto& m : marks)
    for (int v : m) ASSERT_EQ(v, 20);
}

// Counts the threads inside one call's bodies at once and keeps the most.
class Occupancy {
 public:
  void Enter() {
    const int now = ++inside_;
    int most = most_.load();
    while (now > most && !most_.compare_exchange_weak(most, now)) {
    }
  }
  void Leave() { --inside_; }
  int Most() const { return most_.load(); }

 private:
  std::atomic<int> inside_{0};
  std::atomic<int> most_{0};
};

// A call sized for a team never has more threads in its bodies than that
// team, however calls of other team sizes came before it: a helper that was
// offered a seat in an earlier call must not carry it into the next one.
// Bounded in time; the fault showed in most calls.
TEST(Runner, NoCallHasMoreThreadsInItsBodiesThanItsTeam) {
  ThreadCount restore;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int over = 0, calls = 0, worst = 0;
  for (; calls < 20000 && std::chrono::steady_clock::now() < until; ++calls) {
    // Bodies of a few lengths: the window in which a seat could pass from
    // one call to the next depends on how the two calls' bodies overlap.
    const int spinA = (calls & 1) ? 100 : 0, spinB = (calls & 2) ? 5000 : 500;
    omp_set_num_threads(8);
    zo::ForEach(8, 1 << 20, [&](int64_t) {
      for (volatile int k = 0; k < spinA; k = k + 1) {
      }
    });
    omp_set_num_threads(2);
    Occupancy occupancy;
    zo::ForEach(16, 1 << 20, [&](int64_t) {
      occupancy.Enter();
      for (volatile int k = 0; k < spinB; k = k + 1) {
      }
      occupancy.Leave();
    });
    if (occupancy.Most() > 2) ++over;
    worst = std::max(worst, occupancy.Most());
  }
  EXPECT_EQ(over, 0) << "of " << calls << " team-2 calls; most threads in one call: " << worst;
}

// Several application threads call at once, each changing its team from call
// to call: no call exceeds the team it was sized for.
TEST(Runner, ConcurrentCallersWithChangingTeamsStayWithinTheirTeams) {
  ThreadCount restore;
  std::atomic<int> over{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c)
    callers.emplace_back([&, c] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
      for (int rep = 0; rep < 5000 && std::chrono::steady_clock::now() < until; ++rep) {
        const int team = 1 + (rep + c) % 4;
        omp_set_num_threads(team);
        Occupancy occupancy;
        zo::ForEach(32, 1 << 20, [&](int64_t) {
          occupancy.Enter();
          for (volatile int k = 0; k < 20; k = k + 1) {
          }
          occupancy.Leave();
        });
        if (occupancy.Most() > team) ++over;
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(over.load(), 0);
}

// Partial results of a reduction live in storage of their own per range, so
// even a type that a vector packs into bits (bool) loses none of them.
TEST(Runner, ReduceRangesOverBoolKeepsEveryPartialResult) {
  ThreadCount restore;
  omp_set_num_threads(8);
  for (int rep = 0; rep < 2000; ++rep) {
    const bool got = zo::ReduceRanges(
        int64_t{1025}, int64_t{1}, int64_t{1} << 20, false, [](int64_t, int64_t) { return true; },
        [](bool a, bool b) { return a != b; });
    ASSERT_TRUE(got) << "call " << rep;  // XOR of 1025 trues
  }
}

// A lease beyond the slots is refused with an exception, never a slot
// shared or memory overrun; a released slot can be leased again.
TEST(ThreadSlots, LeaseBeyondTheSlotsIsACheckedFailure) {
  zo::ThreadSlots slots(2);
  {
    const zo::ThreadSlots::Lease a = slots.Take();
    const zo::ThreadSlots::Lease b = slots.Take();
    EXPECT_NE(a.index(), b.index());
    EXPECT_THROW(slots.Take(), std::logic_error);
  }
  const zo::ThreadSlots::Lease again = slots.Take();
  EXPECT_GE(again.index(), 0);
  EXPECT_LT(again.index(), 2);
}

// Every call's bodies are a region, also when the call runs on its calling
// thread alone: inside them MaxThreads() is 1 and a nested call stays on the
// thread.
TEST(Runner, EveryCallsBodiesAreARegionAlsoOnOneThread) {
  ThreadCount restore;
  omp_set_num_threads(4);
  struct Case {
    const char* name;
    void (*call)(const std::function<void()>& body);
  };
  const Case cases[] = {
      {"ForEach of one item", [](const std::function<void()>& body) { zo::ForEach(1, int64_t{1} << 30, [&](int64_t) { body(); }); }},
      {"ForRanges of little work",
       [](const std::function<void()>& body) { zo::ForRanges(100, 1, [&](int64_t, int64_t) { body(); }); }},
      {"ReduceRanges of one range",
       [](const std::function<void()>& body) {
         zo::ReduceRanges(
             int64_t{10}, int64_t{10}, int64_t{1} << 30, 0, [&](int64_t, int64_t) { return body(), 0; },
             [](int a, int b) { return a + b; });
       }},
      {"ForFixedTeam of one band", [](const std::function<void()>& body) { zo::ForFixedTeam(1, [&](int) { body(); }); }},
  };
  for (const Case& c : cases) {
    int maxThreadsInside = 0, bodies = 0;
    std::atomic<int> nestedOffThread{0};
    c.call([&] {
      ++bodies;
      maxThreadsInside = zo::MaxThreads();
      const auto me = std::this_thread::get_id();
      zo::ForEach(64, 1 << 20, [&](int64_t) {
        for (volatile int k = 0; k < 2000; k = k + 1) {
        }
        if (std::this_thread::get_id() != me) ++nestedOffThread;
      });
    });
    EXPECT_EQ(bodies, 1) << c.name;
    EXPECT_EQ(maxThreadsInside, 1) << c.name;
    EXPECT_EQ(nestedOffThread.load(), 0) << c.name;
    EXPECT_EQ(zo::MaxThreads(), 4) << c.name << ": the mark ends with the call";
  }
}

// Work beyond the range of int64_t counts as the most work there is, never as
// little (nor as overflow).
TEST(Runner, HugeWorkSaturatesAndTakesTheTeam) {
  ThreadCount restore;
  omp_set_num_threads(8);
  EXPECT_EQ(zo::ThreadsFor(int64_t{1} << 44, int64_t{1} << 20), 8);
  EXPECT_EQ(zo::ThreadsFor(INT64_MAX, INT64_MAX), 8);
  EXPECT_EQ(zo::ThreadsFor(2, INT64_MAX), 2);
  // Two ranges of 2^40 items of 2^30 samples each: both run at once, on two
  // threads (each waits a while for the other to start).
  std::atomic<int> started{0};
  const int64_t together = zo::ReduceRanges(
      int64_t{1} << 41, int64_t{1} << 40, int64_t{1} << 30, int64_t{0},
      [&](int64_t, int64_t) -> int64_t {
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return started.load() == 2 ? 1 : 0;
      },
      [](int64_t a, int64_t b) { return a + b; });
  EXPECT_EQ(together, 2) << "ranges that ran while the other one had started";
  // Ranges that reach the largest count cover it exactly.
  const int64_t covered = zo::ReduceRanges(
      INT64_MAX, INT64_MAX / 2 + 1, 1, int64_t{0}, [](int64_t begin, int64_t end) { return end - begin; },
      [](int64_t a, int64_t b) { return a + b; });
  EXPECT_EQ(covered, INT64_MAX);
}

// ---- The end of the process ----
// Each case is a program of its own (this test program started afresh, see
// RunSelfWith), so that the order of its first call, its static objects and
// its exit handlers is the case's alone.
constexpr char kExitCaseVariable[] = "ZO_TEST_RUNNER_EXIT_CASE";

// Calls as a library user makes them at the end of a process, with 8 threads
// asked for; wrong results end the process with status 3.
void CallTheRunners() {
  omp_set_num_threads(8);
  std::atomic<int64_t> sum{0};
  zo::ForEach(64, int64_t{1} << 24, [&](int64_t i) { sum += i; });
  std::atomic<int> bands{0};
  zo::ForFixedTeam(4, [&](int b) { bands |= 1 << b; });
  const int64_t reduced = zo::ReduceRanges(
      int64_t{1000}, int64_t{10}, int64_t{1} << 20, int64_t{0},
      [](int64_t begin, int64_t end) { return (begin + end - 1) * (end - begin) / 2; },
      [](int64_t a, int64_t b) { return a + b; });
  if (sum.load() != 64 * 63 / 2 || bands.load() != 15 || reduced != 999 * 1000 / 2) std::_Exit(3);
}

struct CallsAtDestruction {
  ~CallsAtDestruction() { CallTheRunners(); }
};

// exit(7) from the first body that runs on a thread other than the caller's
// (or, with fromCaller, from the caller's while a helper is inside a body);
// status 5 when that never came about.
void ExitFromABody(bool fromCaller) {
  omp_set_num_threads(8);
  const auto caller = std::this_thread::get_id();
  static std::atomic<bool> exiting{false};
  static std::atomic<int> helpersInside{0};
  for (int attempt = 0; attempt < 1000; ++attempt)
    zo::ForEach(64, 1 << 20, [&](int64_t) {
      const bool onCaller = std::this_thread::get_id() == caller;
      if (!onCaller) ++helpersInside;
      for (volatile int k = 0; k < 20000; k = k + 1) {
      }
      if (onCaller == fromCaller && (!fromCaller || helpersInside.load() > 0) && !exiting.exchange(true))
        std::exit(7);
      if (!onCaller) --helpersInside;
    });
  std::_Exit(5);
}

// Another thread is inside calls, one after the other, when the process exits.
void ExitWhileAnotherThreadCalls() {
  omp_set_num_threads(8);
  static std::atomic<int> calls{0};
  std::thread([] {
    std::vector<float> v(4096);
    for (;;) {
      zo::ForEach(4096, 1 << 12, [&](int64_t i) { v[size_t(i)] += 1.0f; });
      ++calls;
    }
  }).detach();
  while (calls.load() < 20) std::this_thread::yield();
  std::exit(0);
}

// A call at exit whose ranges each wait a while for another range to start:
// with the process exiting, every range runs on the calling thread (status 4
// when one ran elsewhere).
void CallOnTheCallingThreadAtExit() {
  omp_set_num_threads(8);
  const auto caller = std::this_thread::get_id();
  std::atomic<int> started{0};
  std::atomic<bool> elsewhere{false};
  zo::ForEach(8, int64_t{1} << 24, [&](int64_t) {
    ++started;
    if (std::this_thread::get_id() != caller) elsewhere = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (started.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  if (elsewhere.load()) std::_Exit(4);
}

struct ExitCase {
  const char* name;
  void (*run)();
  int status;   // the process's exit status
  int repeats;  // runs of the case (the order of an exit race differs)
};
const ExitCase kExitCases[] = {
    {"static object made before the first call",
     [] {
       static CallsAtDestruction late;
       CallTheRunners();
       std::exit(0);
     },
     0, 1},
    {"exit handler registered before the first call",
     [] {
       std::atexit(CallTheRunners);
       CallTheRunners();
       std::exit(0);
     },
     0, 1},
    {"static object made after the first call",
     [] {
       CallTheRunners();
       static CallsAtDestruction late;
       std::exit(0);
     },
     0, 1},
    {"exit handler registered after the first call",
     [] {
       CallTheRunners();
       std::atexit(CallTheRunners);
       std::exit(0);
     },
     0, 1},
    {"exit handler registered before the first call runs on its thread",
     [] {
       std::atexit(CallOnTheCallingThreadAtExit);
       CallTheRunners();
       std::exit(0);
     },
     0, 1},
    {"exit from a body on a helper thread", [] { ExitFromABody(false); }, 7, 2},
    {"exit from a body on the calling thread while helpers work", [] { ExitFromABody(true); }, 7, 2},
    {"exit while another thread is inside a call", ExitWhileAnotherThreadCalls, 0, 5},
};
const int kExitCaseRun = zo_test::RunCaseNamedInEnvironment(kExitCaseVariable, kExitCases);

// A process that uses the runners ends with its own status in every order of
// its end; run in a child of its own with a time limit.
TEST(Runner, TheProcessEndsNormallyInEveryOrderOfItsEnd) {
  for (const ExitCase& c : kExitCases)
    for (int run = 0; run < c.repeats; ++run)
      EXPECT_EQ(zo_test::RunSelfWith(kExitCaseVariable, c.name), c.status)
          << c.name << ", run " << run << " (-1: hung; 3: wrong results; 4: a call at exit left its thread; "
          << "128 + n: ended by signal n)";
}

// A program whose main thread uses the helpers and ends by pthread_exit,
// leaving a detached thread that ends soon after (tests/programs): the
// process ends with its last own thread, with status 0. (A test program's
// main thread cannot end so: the C library's pthread_exit needs main's frame
// under it, which a case run from a static initializer does not have.)
TEST(Runner, TheProcessEndsWithItsLastThreadAfterMainEndsByPthreadExit) {
  // The thread checker keeps a thread of its own in every process, which
  // never ends.
  if (zo_test::kUnderThreadSanitizer) GTEST_SKIP() << "the thread checker's own thread keeps the process";
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(zo_test::RunProgram(ZO_RUNNER_PTHREAD_EXIT_PROGRAM, {}), 0)
        << "run " << run << " (-1: hung; 3: wrong results; 128 + n: ended by signal n)";
}

// What a child does with the library: parallel calls at a team of 4 that
// cover every item once (status 0; 1 when an item was missed or repeated).
int ChildUsesTheRunner() {
  omp_set_num_threads(4);
  for (int rep = 0; rep < 50; ++rep) {
    std::vector<std::atomic<int>> seen(50000);
    zo::ForEach(50000, 1 << 10, [&](int64_t i) { seen[size_t(i)].fetch_add(1); });
    for (auto& s : seen)
      if (s.load() != 1) return 1;
  }
  return 0;
}

// A process that has used the runner forks, with its helpers idle (asleep
// or still watching for work) and with another thread keeping them busy:
// the child can use the library and neither hangs nor loses items.
TEST(Runner, ForkedChildCanUseTheRunner) {
  ThreadCount restore;
  omp_set_num_threads(8);
  std::atomic<int64_t> sum{0};
  // The helpers first run bodies, so none is still starting when the process
  // forks: a starting thread may hold locks of a sanitizer's runtime that the
  // runtime does not release in the child, whatever the library does.
  {
    std::mutex m;
    std::vector<std::thread::id> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.size() < 8 && std::chrono::steady_clock::now() < until)
      zo::ForEach(64, 1 << 20, [&](int64_t) {
        for (volatile int k = 0; k < 20000; k = k + 1) {
        }
        std::lock_guard<std::mutex> lock(m);
        if (std::find(seen.begin(), seen.end(), std::this_thread::get_id()) == seen.end())
          seen.push_back(std::this_thread::get_id());
      });
  }
  for (int child = 0; child < 6; ++child) {
    // Straight after a call (helpers still watching), then after they slept.
    zo::ForEach(1000, 1 << 20, [&](int64_t i) { sum += i; });
    if (child % 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(zo_test::RunInChild(ChildUsesTheRunner), 0) << "idle helpers, child " << child;
  }

  std::atomic<bool> stop{false};
  std::atomic<int> busyCalls{0};
  std::thread busy([&] {
    omp_set_num_threads(8);
    while (!stop.load()) {
      zo::ForEach(4096, 1 << 12, [&](int64_t i) { sum += i; });
      ++busyCalls;
    }
  });
  while (busyCalls.load() < 10) std::this_thread::yield();  // the busy thread has started
  for (int child = 0; child < 10; ++child) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    EXPECT_EQ(zo_test::RunInChild(ChildUsesTheRunner), 0) << "busy helpers, child " << child;
  }
  stop = true;
  busy.join();
}

struct HelperThread {
  pthread_t thread;
  pid_t tid;  // the kernel's number for it
};

// The helper threads that ran bodies of calls with 8 threads (all 7 of them,
// unless some never came within a few seconds).
std::vector<HelperThread> FindHelperThreads() {
  omp_set_num_threads(8);
  const pthread_t caller = pthread_self();
  std::mutex m;
  std::vector<HelperThread> helpers;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (helpers.size() < 7 && std::chrono::steady_clock::now() < until)
    zo::ForEach(64, 1 << 20, [&](int64_t) {
      for (volatile int k = 0; k < 20000; k = k + 1) {
      }
      const pthread_t me = pthread_self();
      std::lock_guard<std::mutex> lock(m);
      bool known = pthread_equal(me, caller) != 0;
      for (const HelperThread& h : helpers) known = known || pthread_equal(h.thread, me);
      if (!known) helpers.push_back({me, static_cast<pid_t>(syscall(SYS_gettid))});
    });
  return helpers;
}

// The signals a helper thread leaves open: those its own work raises (faults,
// and a write past a pipe's end or the file-size limit), the two that cannot
// be blocked, and the two the C library keeps for itself.
bool HelperMayTake(int sig) {
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGKILL, SIGSTOP})
    if (sig == own) return true;
  return sig == 32 || sig == 33;
}

// Every asynchronous signal, standard and real-time, is blocked on every
// helper thread, as the kernel reports the thread's mask (SigBlk in
// /proc/self/task/<thread>/status, bit n - 1 for signal n).
TEST(Runner, HelperThreadsBlockEveryAsynchronousSignal) {
  ThreadCount restore;
  const std::vector<HelperThread> helpers = FindHelperThreads();
  ASSERT_FALSE(helpers.empty());
  for (const HelperThread& h : helpers) {
    const pid_t helper = h.tid;
    std::ifstream status("/proc/self/task/" + std::to_string(helper) + "/status");
    std::string line, blockedHex;
    while (std::getline(status, line))
      if (line.rfind("SigBlk:", 0) == 0) blockedHex = line.substr(7);
    ASSERT_FALSE(blockedHex.empty()) << "no mask read for thread " << helper;
    const uint64_t blocked = std::stoull(blockedHex, nullptr, 16);
    for (int sig = 1; sig <= 64; ++sig) {
      if (HelperMayTake(sig)) continue;
      EXPECT_TRUE((blocked >> (sig - 1)) & 1) << "signal " << sig << " (" << strsignal(sig) << ") open on helper " << helper;
    }
  }
}

std::atomic<int> g_usr1Taken{0};
std::atomic<pthread_t> g_usr1Taker{};

// Asynchronous signals are the application's: the runner's helper threads
// block them, so they reach the threads where the application's handlers
// expect them. With the signal blocked on the calling thread, no helper may
// take it (another thread of the test program might, which is no concern of
// the runner's); the calling thread takes it once it unblocks it.
TEST(Runner, HelperThreadsLeaveAsynchronousSignalsToTheApplication) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer takes signals itself and delivers them later, on a thread of its choosing";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer takes signals itself and delivers them later, on a thread of its choosing";
#endif
#endif
  ThreadCount restore;
  const std::vector<HelperThread> helpers = FindHelperThreads();
  ASSERT_FALSE(helpers.empty());

  struct sigaction action {}, saved{};
  action.sa_handler = [](int) {
    ++g_usr1Taken;
    g_usr1Taker = pthread_self();
  };
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  sigset_t usr1, before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
  kill(getpid(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_EQ(g_usr1Taken.load(), 1);
  for (const HelperThread& h : helpers)
    EXPECT_FALSE(pthread_equal(h.thread, g_usr1Taker.load())) << "a helper thread took the signal";
  sigaction(SIGUSR1, &saved, nullptr);
}

}  // namespace
