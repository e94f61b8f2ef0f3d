// When one surface's changes go to the compositor. Each commit asks to be told when the
// compositor has shown it (a frame callback); until then changes are gathered rather
// than committed, so a surface nobody can see costs the compositor next to nothing and
// a visible one is sent no more than its output shows. Some compositors answer only
// when they happen to repaint, and a hidden surface is never answered: a commit left
// unanswered this long lets the next one through anyway, so no change waits longer.
// Plain arithmetic on the caller's clock, so that it is tested without a display.
#pragma once

#include <limits>

namespace dizirar8 {

class CommitPace {
public:
    // The longest a change waits for the compositor's answer to the commit before it.
    static constexpr double kLongestWait = 0.25;

    enum class Decision {
        Commit,  // nothing unanswered: commit what changed at once
        Gather,  // the last commit is not answered yet: keep the changes for later
        Forced,  // unanswered for kLongestWait: commit all that was gathered anyway
    };

    // What to do at `now` with changes to send.
    Decision decide(double now) const;
    // A commit asking for an answer went out at `now`; any answer still awaited for an
    // earlier commit no longer counts.
    void committed(double now);
    // The compositor answered the latest commit: it has shown it.
    void answered() { m_waiting = false; }
    // New buffers, or a surface made anew: the next commit goes at once.
    void restart() { m_waiting = false; }

    // Whether an answer is awaited.
    bool waiting() const { return m_waiting; }
    // The moment gathered changes are committed at the latest; infinity while nothing
    // is awaited, when a commit goes at once.
    double forced_at() const {
        return m_waiting ? m_since + kLongestWait : std::numeric_limits<double>::infinity();
    }

private:
    bool m_waiting = false;
    double m_since = 0.0;
};

}  // namespace dizirar8
