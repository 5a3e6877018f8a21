#pragma once
// Where a finger would press an object: a point near the middle of its drawn shape. Scripted play,
// hints, tests and benchmarks press and drag the game's objects there, as a child would.
#include <functional>
#include <optional>

#include "engine/stage.h"

namespace wob {

// A point near the middle of the object's stage bounds for which `good` holds: the middle itself,
// else the points of a grid over the bounds, ring after ring outwards. None for a hidden object or
// where no such point is found.
std::optional<Point> pointNearMiddle(const DisplayObject* o, const std::function<bool(Point)>& good);
// A point of its own drawn shape (whatever lies over it).
std::optional<Point> grabPoint(const DisplayObject* o);
// A point of its shape where a press reaches it: nothing that takes the pointer lies over it there.
std::optional<Point> tapPoint(const Stage& stage, const DisplayObject* o);

}  // namespace wob
