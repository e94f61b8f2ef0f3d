// Pieces of the vine pass that stand on their own.
#pragma once

namespace dizirar8 {

// Keeps a vine's direction index between 3 and 33: above 33 it drops by 6 (a turn of
// 72 degrees back), below 3 it rises by 7 (84 degrees on). Indices 3 and 33 both
// point at 156 degrees, so every direction stays reachable.
float fold_direction(float Idx);

}  // namespace dizirar8
