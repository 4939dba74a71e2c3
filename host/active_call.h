// Which object serves the plug-in call running on this thread. The host's
// callbacks are plain C functions with no context argument, so each part of
// the host (a suite, the plane server) is made active for the length of a
// selector call and its callbacks find it here. One host drives one plug-in
// call at a time per thread; nested scopes restore the outer one.
#pragma once

namespace zohost {

template <class Part>
class ActiveCall {
 public:
  explicit ActiveCall(Part* part) : previous_(current_) { current_ = part; }
  ~ActiveCall() { current_ = previous_; }
  ActiveCall(const ActiveCall&) = delete;
  ActiveCall& operator=(const ActiveCall&) = delete;

  // The active part, null outside a selector call.
  static Part* Get() { return current_; }

 private:
  static inline thread_local Part* current_ = nullptr;
  Part* previous_;
};

}  // namespace zohost
