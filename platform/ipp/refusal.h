// The one way the library and the plug-in refuse bad input: a
// std::invalid_argument whose message says what was wrong, what is accepted
// and the value given, e.g.
//   "number of clusters must be at least 1 (given 0)".
// Refusals happen before anything is written.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

namespace zo {

template <class V>
std::string RefusalMessage(const char* what, const char* rule, const V& given) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << what << " must " << rule << " (given " << given << ")";
  return text.str();
}

template <class V>
[[noreturn]] void Refuse(const char* what, const char* rule, const V& given) {
  throw std::invalid_argument(RefusalMessage(what, rule, given));
}

// Refuses unless `ok`.
template <class V>
void Require(bool ok, const char* what, const char* rule, const V& given) {
  if (!ok) Refuse(what, rule, given);
}

// The same with a subject or rule made at the call, for rules that name a
// second value, e.g. "cover the target's 64 x 48".
template <class V>
[[noreturn]] void Refuse(const std::string& what, const std::string& rule, const V& given) {
  Refuse(what.c_str(), rule.c_str(), given);
}

// A size as messages write it: "width x height".
inline std::string SizeText(long long width, long long height) {
  return std::to_string(width) + " x " + std::to_string(height);
}
template <class Size>
std::string SizeText(const Size& size) {
  return SizeText(size.width, size.height);
}

}  // namespace zo
