// The message of an error a step throws, for tests that check what a refusal
// or failure says.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace zo_test {

// The message of the E that `step` throws, or "(no error)" when it throws
// nothing; an exception of another type passes through.
template <class E = std::exception>
std::string MessageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const E& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace zo_test
