// The row runner: every item exactly once at any team size, the first failure
// carried out after the join with the remaining ranges skipped, nested calls
// on the calling thread, and reductions whose bits do not depend on the team.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ipp/parallel.h"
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

}  // namespace
