// The helper threads behind the runners of parallel.h.
//
// A call publishes a job (a count of ranges and the function that runs one)
// and offers seats to as many helpers as it wants; then the calling thread
// takes ranges itself. The ranges are cut into one run per thread, handed out
// by an atomic counter per run (see Job). When the ranges run out the call
// withdraws the job, so a helper that comes later finds nothing, and the call
// waits only until every range that was taken has finished. The job record is
// counted (JobRef), so a helper that holds it after the call returned touches
// nothing of the caller's, and reused, so a call allocates nothing.
//
// A helper that has worked on a job watches for the next one for a few
// hundred microseconds before it sleeps, so calls that follow each other
// closely do not pay for waking it; a call wakes sleeping helpers only for the
// seats the awake ones cannot fill, and helpers it does not need fall asleep.
//
// One job runs at a time; a call that finds another job running (from another
// thread of the application) does its ranges on its own thread.
#include "platform/ipp/parallel.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// The C++ run time's exit-handler registration, which ties a handler to the
// shared object it belongs to (so that unloading the object runs it), and
// this object's handle.
extern "C" int __cxa_atexit(void (*handler)(void*), void* arg, void* dso);
extern "C" void* __dso_handle __attribute__((visibility("hidden")));

namespace zo {
namespace parallel_internal {
namespace {

// In the static TLS block, also when the library is a module loaded at run
// time: a helper thread then holds no TLS block allocated on demand, which
// LeakSanitizer could not walk while the thread lives on at process exit.
__attribute__((tls_model("initial-exec"))) thread_local bool t_inRegion = false;

// How long a helper watches for the next job, and a call for the ranges
// still running, before it sleeps.
constexpr std::chrono::microseconds kWatch{300};

// How long a helper sleeps without work before it ends: long against the
// cost of starting it again (some tens of microseconds), short enough that a
// process whose own threads have all ended is not kept waiting.
constexpr std::chrono::milliseconds kIdleEnd{500};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// The ranges of a job are cut into one run of consecutive ranges per thread
// of the team (at most kMaxRuns). Each thread starts on a run of its own, the
// same one for the same helper from call to call, so repeated calls on a
// plane that fits in the caches find its rows where they were; a thread that
// finishes its run takes ranges from the others', so nobody waits for a
// thread that has not come.
constexpr int kMaxRuns = 64;

struct Job {
  struct alignas(64) Run {
    std::atomic<int64_t> next{0};
    int64_t end = 0;
  };

  void (*run)(void*, int64_t) = nullptr;
  void* body = nullptr;
  int64_t ranges = 0;
  int runs = 1;
  // Helpers this job still wants. A seat is taken from the job itself, so a
  // helper can only ever join the job it took the seat of: the threads in
  // this job's bodies are never more than its caller and the seats it
  // offered.
  std::atomic<int> seats{0};
  std::atomic<int> refs{0};             // see JobRef
  class JobStore* store = nullptr;      // where the record goes back when unused
  Job* nextFree = nullptr;
  Run run_[kMaxRuns];
  alignas(64) std::atomic<int64_t> finished{0};
  std::mutex mutex;
  std::condition_variable allDone;

  // Cuts the ranges into `count` runs.
  void CutRuns(int count) {
    runs = count;
    for (int k = 0; k < runs; ++k) {
      run_[k].next.store(ranges * k / runs, std::memory_order_relaxed);
      run_[k].end = ranges * (k + 1) / runs;
    }
  }

  // Takes one of the open seats, if any is left.
  bool ClaimSeat() {
    int open = seats.load(std::memory_order_relaxed);
    while (open > 0) {
      if (seats.compare_exchange_weak(open, open - 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }

  // Takes and runs ranges, from run `home` on, until none is left; returns
  // whether this thread finished the last one.
  bool Work(int home) {
    int64_t ran = 0;
    for (int k = 0; k < runs; ++k) {
      Run& from = run_[(home + k) % runs];
      for (int64_t r = from.next.fetch_add(1, std::memory_order_relaxed); r < from.end;
           r = from.next.fetch_add(1, std::memory_order_relaxed)) {
        run(body, r);
        ++ran;
      }
    }
    return ran > 0 && finished.fetch_add(ran, std::memory_order_acq_rel) + ran == ranges;
  }
};

// Job records are kept and reused, never freed while the pool lives: a
// parallel call allocates nothing once the first calls have made their
// records. (A process that forks while one of its threads is inside an
// allocator that is not fork-safe would leave the child's allocator locked;
// a call that allocates nothing cannot be that thread.)
class JobStore {
 public:
  JobStore() = default;
  JobStore(const JobStore&) = delete;
  JobStore& operator=(const JobStore&) = delete;
  ~JobStore() {
    while (free_) delete std::exchange(free_, free_->nextFree);
  }

  // A record ready for a new call, or nullptr when none can be had.
  Job* Take() {
    Job* job = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_) job = std::exchange(free_, free_->nextFree);
    }
    if (!job) {
      job = new (std::nothrow) Job;
      if (!job) return nullptr;
      job->store = this;
    }
    job->nextFree = nullptr;
    job->finished.store(0, std::memory_order_relaxed);
    job->seats.store(0, std::memory_order_relaxed);
    return job;
  }

  void Give(Job* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job->nextFree = free_;
    free_ = job;
  }

 private:
  std::mutex mutex_;
  Job* free_ = nullptr;
};

// A counted reference to a job record. The caller, the pool while the job is
// published and every helper that read it hold one, so a helper that still
// holds the record after the call returned touches nothing of the caller's;
// the last reference gives the record back to its store.
class JobRef {
 public:
  JobRef() = default;
  explicit JobRef(Job* job) : job_(job) {
    if (job_) job_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  JobRef(const JobRef& other) : JobRef(other.job_) {}
  JobRef& operator=(const JobRef& other) {
    JobRef copy(other);
    std::swap(job_, copy.job_);
    return *this;
  }
  ~JobRef() { Reset(); }

  void Reset() {
    Job* job = std::exchange(job_, nullptr);
    if (job && job->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) job->store->Give(job);
  }
  Job* operator->() const { return job_; }
  Job* get() const { return job_; }
  explicit operator bool() const { return job_ != nullptr; }

 private:
  Job* job_ = nullptr;
};

// Where a helper thread says that it has left this code for good: a
// thread-specific value whose destructor is the C library's sem_post. The C
// library runs it as the thread ends, after the thread's last instruction of
// this code (its function and the destructors of what it held have
// returned), so a helper that ended itself need not be joined: waiting for
// its post is enough before the code can go. (The destructor is called with
// the value as its one argument; sem_post's int result is not read.)
class LeftTheCode {
 public:
  LeftTheCode() {
    made_ = sem_init(&posts_, 0, 0) == 0;
    if (made_) made_ = pthread_key_create(&key_, reinterpret_cast<void (*)(void*)>(
                                                     reinterpret_cast<void (*)()>(&sem_post))) == 0;
  }
  LeftTheCode(const LeftTheCode&) = delete;
  LeftTheCode& operator=(const LeftTheCode&) = delete;
  // Only once every thread that Mark()ed has posted (see Await).
  ~LeftTheCode() {
    if (made_) pthread_key_delete(key_);
    sem_destroy(&posts_);
  }

  // On a new helper: it will post when it ends; false when it cannot.
  bool Mark() { return made_ && pthread_setspecific(key_, &posts_) == 0; }

  // Takes one post already made, if any, so posts do not pile up over the
  // helpers that end and start again.
  bool TakeOne() { return sem_trywait(&posts_) == 0; }

  // Waits for `count` posts.
  void Await(int64_t count) {
    for (int64_t i = 0; i < count;) {
      if (sem_wait(&posts_) == 0) ++i;
    }
  }

 private:
  bool made_ = false;
  sem_t posts_;
  pthread_key_t key_{};
};

class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Stops the helpers and waits until every helper thread it ever started
  // has left this code: those alive are joined, those that ended themselves
  // have posted or will (only ever when the code is unloaded; see
  // PoolHolder).
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    bool onAHelper = false;
    for (std::thread& h : helpers_) {
      if (!h.joinable()) continue;
      if (h.get_id() == std::this_thread::get_id()) {
        h.detach();
        onAHelper = true;
      } else {
        h.join();
      }
    }
    int64_t posts;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posts = marked_ - taken_;
    }
    // A body that closes the code it runs in cannot be made safe; at least
    // it does not wait for its own thread's end.
    if (!onAHelper) left_.Await(posts);
  }

  // Whether this process made the pool: a child forked from the process that
  // made it has none of its threads.
  bool MadeHere() const { return maker_ == getpid(); }

  // The next of the pools a forked child set aside (see PoolHolder).
  std::atomic<Pool*> nextSetAside{nullptr};

  // Publishes job for up to `helpers` helper threads; false when another job
  // is running.
  bool Publish(const JobRef& job, int helpers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (job_) return false;
    Grow(helpers);
    job->seats.store(helpers, std::memory_order_relaxed);
    job_ = job;
    generation_.fetch_add(1, std::memory_order_release);
    // Helpers that are awake (working, or watching for the next job) take
    // seats without being woken; wake sleepers only for the seats they cannot
    // fill.
    const int toWake = std::min(sleeping_, helpers - (live_ - sleeping_));
    for (int i = 0; i < toWake; ++i) wake_.notify_one();
    return true;
  }

  JobStore& Jobs() { return jobs_; }

  void Withdraw(const JobRef& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (job_.get() != job.get()) return;
    job_.Reset();
    job->seats.store(0, std::memory_order_relaxed);
  }

 private:
  // Starts helpers until `count` are alive (as many as can be had), first in
  // the places of those that ended. A new thread inherits the signal mask of
  // the thread that starts it: the asynchronous signals are blocked for the
  // start, so helpers never take a signal that the application's handlers
  // expect on its own threads.
  void Grow(int count) {
    if (live_ >= count) return;
    sigset_t blocked, saved;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGPIPE, SIGXFSZ, SIGXCPU})
      sigdelset(&blocked, fault);  // raised by the thread's own work: never blocked
    const bool masked = pthread_sigmask(SIG_BLOCK, &blocked, &saved) == 0;
    for (size_t index = 0; live_ < count && index <= helpers_.size(); ++index) {
      try {
        if (index == helpers_.size()) helpers_.emplace_back();
        std::thread& h = helpers_[index];
        if (h.joinable()) continue;
        h = std::thread([this, index] { Helper(static_cast<int>(index)); });
        if (left_.TakeOne()) ++taken_;
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
      ++live_;
    }
    if (masked) pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }

  // Waits until a generation newer than `seen` is published, watching until
  // `until`, then sleeping; sets `seen` to the generation found. False when
  // the helper is to end: the pool stops, or no job came for kIdleEnd.
  bool AwaitNewer(uint64_t& seen, std::chrono::steady_clock::time_point until, int index, bool signals) {
    for (int n = 0;; ++n) {
      const uint64_t now = generation_.load(std::memory_order_acquire);
      if (now != seen) {
        seen = now;
        return !stop_.load(std::memory_order_relaxed);
      }
      if (n % 64 == 63 && std::chrono::steady_clock::now() > until) break;
      Pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleeping_;
    const bool woken = wake_.wait_for(lock, kIdleEnd, [&] {
      return stop_.load(std::memory_order_relaxed) || (job_ && generation_.load(std::memory_order_relaxed) != seen);
    });
    --sleeping_;
    seen = generation_.load(std::memory_order_relaxed);
    if (stop_.load(std::memory_order_relaxed)) return false;
    if (woken || !signals) return true;
    // Ends: detached, so no thread of the pool is ever left ended but not
    // joined (a fork would leave such a thread's id to the child, and a
    // thread checker reports it at exit); its post tells an unload that it
    // has left the code.
    helpers_[static_cast<size_t>(index)].detach();
    --live_;
    return false;
  }

  // A helper watches for the next job for a while after each job it worked
  // on (or after waking), then sleeps; a job whose seats are taken does not
  // extend the watch, so helpers the calls do not need fall asleep, and a
  // helper that sleeps through kIdleEnd ends. The seat is taken from the job
  // read under the lock, never from a pool-wide count, so a helper cannot
  // carry a seat over into the job that follows.
  //
  // A helper that cannot mark itself to post when it ends (no memory for the
  // thread-specific value) never ends itself: it is joined at unload.
  void Helper(int index) {
    t_inRegion = true;
    const bool signals = left_.Mark();
    if (signals) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++marked_;
    }
    uint64_t seen = 0;
    auto until = std::chrono::steady_clock::now();
    while (AwaitNewer(seen, until, index, signals)) {
      if (std::chrono::steady_clock::now() > until) until = std::chrono::steady_clock::now() + kWatch;
      JobRef job;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job = job_;
      }
      if (!job || !job->ClaimSeat()) continue;
      // Helper i starts on run 1 + i (the caller's is run 0).
      if (job->Work(job->runs > 1 ? 1 + index % (job->runs - 1) : 0)) {
        std::lock_guard<std::mutex> jobLock(job->mutex);
        job->allDone.notify_all();
      }
      until = std::chrono::steady_clock::now() + kWatch;
    }
  }

  const pid_t maker_ = getpid();
  LeftTheCode left_;  // declared first: outlives every helper
  JobStore jobs_;     // outlives every reference below
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::thread> helpers_;  // joinable while the helper lives
  int64_t marked_ = 0;                // helpers that post when they end
  int64_t taken_ = 0;                 // posts taken back (see Grow)
  int live_ = 0;  // helpers not ended
  JobRef job_;
  std::atomic<uint64_t> generation_{0};  // counts publications (and the stop)
  std::atomic<bool> stop_{false};
  int sleeping_ = 0;  // helpers waiting on wake_
};

// The process's pool, made on first use, and how it ends.
//
// At process exit the pool is neither stopped nor freed: a call may still be
// running on another thread, a helper may be the very thread that called
// exit, and static destructors and exit handlers may call the runners after
// any other destructor has run. The holder has no destructor, and from the
// moment the process begins to exit every call runs on its calling thread.
//
// Only when the code holding the pool is unloaded from the process (a
// plug-in module closed by its host) are the helpers stopped and waited for,
// so that none runs code that is no longer mapped. The two ends are told apart
// by their order: the exit handler registered when the pool is made runs at
// exit before the code's destructor functions (which run after every exit
// handler), while an unload runs the destructor functions first and the
// code's exit handlers after them. The handler is registered as this code's
// own (with its DSO handle), so an unload runs it, whatever interposes on
// atexit. Should the host unload the module during exit (from a destructor
// of its own), the exit handler has already kept the module mapped, so the
// helpers left running never lose their code.
//
// A helper ends itself after kIdleEnd without work, so the helpers never keep
// a process alive on their own (one whose main thread ended by pthread_exit
// ends when its other threads have); the next call that wants them starts
// them again. It ends detached, and says through LeftTheCode when it has
// left this code, which is what an unload waits for.
//
// A fork is seen where the pool is taken, by the process that made it: a
// child forked from a process whose pool has helpers inherits the pool's
// state (and perhaps a held lock) but none of its threads, so it sets that
// pool aside, untouched and never destroyed, and makes a fresh one when it
// first needs helpers. Nothing here is registered with pthread_atfork, and
// nothing here is locked while a pool is made: the C library may call the
// fork handlers of a module that another thread has closed in the meantime,
// and a lock held by another thread at the fork would stay held in the child.
class PoolHolder {
 public:
  constexpr PoolHolder() = default;

  // The pool, or nullptr when calls are to run on their calling thread (the
  // process is exiting, the code is being unloaded, or no pool can be made).
  Pool* Get() {
    if (phase_.load(std::memory_order_acquire) != kRunning) return nullptr;
    Pool* pool = pool_.load(std::memory_order_acquire);
    if (pool && pool->MadeHere()) return pool;
    return Make(pool);
  }

  // The code is being unloaded (a destructor function): stops the helpers,
  // waits until none runs this code and frees the pool. At exit the exit
  // handler has already run, and this does nothing.
  void Unload() {
    int running = kRunning;
    if (!phase_.compare_exchange_strong(running, kUnloaded, std::memory_order_acq_rel)) return;
    Pool* pool = pool_.exchange(nullptr, std::memory_order_acq_rel);
    if (pool && pool->MadeHere())
      delete pool;
    else if (pool)
      SetAside(pool);
  }

 private:
  enum Phase : int { kRunning, kExiting, kUnloaded };

  // A pool made in this process in place of `found` (none yet, or one
  // inherited over a fork); when another thread got there first, its pool.
  Pool* Make(Pool* found) {
    if (!exitHandlerSet_.load(std::memory_order_acquire)) {
      if (__cxa_atexit(&PoolHolder::AtExit, nullptr, &__dso_handle) != 0) return nullptr;
      exitHandlerSet_.store(true, std::memory_order_release);  // set twice at worst; AtExit runs once
    }
    Pool* fresh = new (std::nothrow) Pool;
    if (!fresh) return nullptr;
    if (!pool_.compare_exchange_strong(found, fresh, std::memory_order_acq_rel)) {
      delete fresh;  // no helper started yet
      return found && found->MadeHere() ? found : nullptr;
    }
    if (found) SetAside(found);
    return fresh;
  }

  // Keeps a pool inherited over a fork: its threads do not exist here, so it
  // can be neither used nor destroyed; kept reachable for leak checkers.
  void SetAside(Pool* inherited) {
    Pool* next = setAside_.load(std::memory_order_relaxed);
    do inherited->nextSetAside.store(next, std::memory_order_relaxed);
    while (!setAside_.compare_exchange_weak(next, inherited, std::memory_order_release));
  }

  static void AtExit(void*);

  std::atomic<Pool*> pool_{nullptr};
  std::atomic<int> phase_{kRunning};
  std::atomic<bool> exitHandlerSet_{false};
  std::atomic<Pool*> setAside_{nullptr};
};

// Never destroyed (nothing to destroy): constant-initialized, so it is there
// for calls made before any constructor and after every destructor.
static_assert(std::is_trivially_destructible<PoolHolder>::value, "the pool holder outlives every destructor");
PoolHolder g_holder;

void PoolHolder::AtExit(void*) {
  int running = kRunning;
  // Run by an unload too (after Unload), which leaves nothing to do.
  if (!g_holder.phase_.compare_exchange_strong(running, kExiting, std::memory_order_acq_rel)) return;
  // Helpers may be running or watching for work until the process ends: the
  // code stays mapped even if the host closes the module from now on.
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&PoolHolder::AtExit), &self) != 0 && self.dli_fname != nullptr)
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

__attribute__((destructor)) void StopHelpersAtUnload() { g_holder.Unload(); }

// The OpenMP run time the thread setting comes from stays loaded once this
// code has been loaded: it is not made to be unloaded (what its start-up
// allocates is never given back), so a host that loads and closes the module
// again and again would lose that at every close.
__attribute__((constructor)) void KeepTheOpenMPRunTime() {
  Dl_info runTime;
  if (dladdr(reinterpret_cast<void*>(&omp_get_max_threads), &runTime) != 0 && runTime.dli_fname != nullptr)
    dlopen(runTime.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

Pool* ThePool() { return g_holder.Get(); }

void RunInline(int64_t ranges, void (*run)(void*, int64_t), void* body) {
  for (int64_t r = 0; r < ranges; ++r) run(body, r);
}

}  // namespace

bool InRegion() { return t_inRegion; }

bool EnterRegion() { return std::exchange(t_inRegion, true); }

void LeaveRegion(bool previous) { t_inRegion = previous; }

void RunRanges(int threads, int64_t ranges, void (*run)(void*, int64_t), void* body) {
  if (ranges <= 0) return;
  RegionMark mark;
  if (threads <= 1 || ranges <= 1) return RunInline(ranges, run, body);
  Pool* const found = ThePool();
  if (!found) return RunInline(ranges, run, body);
  Pool& pool = *found;
  const JobRef job(pool.Jobs().Take());
  if (!job) return RunInline(ranges, run, body);
  job->run = run;
  job->body = body;
  job->ranges = ranges;
  const int team = static_cast<int>(std::min<int64_t>(threads, ranges));
  job->CutRuns(std::min(team, kMaxRuns));
  if (!pool.Publish(job, team - 1)) return RunInline(ranges, run, body);
  job->Work(0);
  pool.Withdraw(job);
  // What is left is at most one range per helper that took one: watch it
  // finish for a while before sleeping on it.
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (int n = 0; job->finished.load(std::memory_order_acquire) != ranges; ++n) {
    if (n % 64 == 63 && std::chrono::steady_clock::now() > until) break;
    Pause();
  }
  if (job->finished.load(std::memory_order_acquire) == ranges) return;
  std::unique_lock<std::mutex> lock(job->mutex);
  job->allDone.wait(lock, [&] { return job->finished.load(std::memory_order_acquire) == ranges; });
}

}  // namespace parallel_internal
}  // namespace zo
