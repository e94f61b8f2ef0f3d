// The decision to commit, gather or force a surface's changes.
#include "platform/wayland/commit_pace.h"

namespace dizirar8 {

CommitPace::Decision CommitPace::decide(double now) const {
    if (!m_waiting) return Decision::Commit;
    return now >= forced_at() ? Decision::Forced : Decision::Gather;
}

void CommitPace::committed(double now) {
    m_waiting = true;
    m_since = now;
}

}  // namespace dizirar8
