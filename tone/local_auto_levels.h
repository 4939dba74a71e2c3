// The refusals of local auto levels, shared with local contrast, which checks
// both of its passes before it writes anything.
#pragma once

#include "image/zo_image.h"

namespace zo_tone {

// The largest window half-width: its full square element of (2 r + 1)^2
// bytes still fits one block of 2^31 - 1 bytes.
constexpr int kMaxLevelsRadius = 23169;

// Refuses a radius outside 0 .. kMaxLevelsRadius; `what` names it.
void RequireLevelsRadius(int radius, const char* what);

// Refuses a source that LocalAutoLevels cannot level into `target` (which has
// planes): it must have a plane 0, the target's size and the target's row
// step. `what` names the source ("LocalAutoLevels source").
void RequireLevelsOperands(const ZoImage& target, const ZoImage& src, const char* what);

}  // namespace zo_tone
