// The measures the painter's files share, whichever way they draw.
#pragma once

namespace dizirar8 {

// Anti-aliasing reaches a little past a shape's geometric edge.
constexpr double kSoftEdge = 2.0;

// Label positions are in twips from the canvas's top-left corner; 15 twips make one unit.
constexpr double kTwipsPerUnit = 15.0;

// A dotted outline: dots one logical pixel long and one wide with gaps twice that, so
// the pattern keeps its look on any screen size instead of blurring into a thin grey
// line. Each dot is a small filled quadrilateral and an outline's dots are filled at
// once: far cheaper than Cairo's dashed stroking, which strokes every dash on its own.
constexpr double kDotPeriod = 3.0;  // in logical pixels, the dot included
// A dot on a small circle follows the arc in steps of at most this angle (radians).
constexpr double kDotArcStep = 0.25;

// Shapes reaching further than this from their centre are rare and drawn as they are,
// not from masks.
constexpr double kLargestStampReach = 64.0;  // device pixels

}  // namespace dizirar8
