// When a Wayland surface's changes are committed: at once while nothing is awaited,
// gathered while the compositor has not shown the last commit, and let through anyway
// once it has left that commit unanswered for a quarter of a second.
#include <gtest/gtest.h>

#include <vector>

#include "platform/wayland/commit_pace.h"

namespace dizirar8 {
namespace {

using Decision = CommitPace::Decision;

// A surface whose changes come at the given moments of a fake clock, committed as the
// pace decides, with the compositor answering each commit after `answer_after` seconds
// (never when negative). The moments at which commits went out.
std::vector<double> commits_for(const std::vector<double>& changes, double answer_after) {
    CommitPace pace;
    std::vector<double> commits;
    double answer_at = -1;
    bool gathered = false;
    const auto step = [&](double now, bool changed) {
        if (answer_at >= 0 && now >= answer_at) {
            pace.answered();
            answer_at = -1;
        }
        gathered = gathered || changed;
        if (gathered && pace.decide(now) != Decision::Gather) {
            pace.committed(now);
            commits.push_back(now);
            gathered = false;
            answer_at = answer_after >= 0 ? now + answer_after : -1;
        }
    };
    // The window looks every millisecond, and a while past the last change.
    std::size_t next = 0;
    for (int ms = 0; ms <= 3500; ++ms) {
        const double now = ms / 1000.0;
        bool changed = false;
        while (next < changes.size() && changes[next] <= now) changed = true, ++next;
        step(now, changed);
    }
    return commits;
}

TEST(CommitPace, DecidesByTheAnswerAndTheTimeSinceTheCommit) {
    CommitPace pace;
    EXPECT_EQ(pace.decide(10.0), Decision::Commit) << "nothing committed yet";
    EXPECT_EQ(pace.forced_at(), std::numeric_limits<double>::infinity());
    pace.committed(10.0);
    const struct {
        double now;
        Decision expected;
    } cases[] = {
        {10.0, Decision::Gather},
        {10.249, Decision::Gather},
        {10.25, Decision::Forced},
        {12.0, Decision::Forced},
    };
    for (const auto& c : cases) EXPECT_EQ(pace.decide(c.now), c.expected) << "at " << c.now;
    EXPECT_DOUBLE_EQ(pace.forced_at(), 10.25);

    pace.committed(12.0);  // the forced commit: a fresh quarter second from it
    EXPECT_EQ(pace.decide(12.2), Decision::Gather);
    pace.answered();
    EXPECT_EQ(pace.decide(12.2), Decision::Commit);
    pace.committed(12.3);
    pace.restart();
    EXPECT_EQ(pace.decide(12.3), Decision::Commit) << "new buffers go out at once";
}

TEST(CommitPace, NoChangeWaitsLongerThanAQuarterSecondAndAnUnseenSurfaceGetsFourCommitsASecond) {
    // A stroke every 25 ms for three seconds.
    std::vector<double> strokes;
    for (int i = 0; i < 120; ++i) strokes.push_back(i * 25 / 1000.0);
    const struct {
        const char* compositor;
        double answer_after;
        double longest_wait;
        int most_per_second;
    } cases[] = {
        {"showing at 60 Hz", 1.0 / 60, 0.0, 40},
        {"showing at 10 Hz", 0.1, 0.1, 10},
        {"answering seconds apart", 2.0, CommitPace::kLongestWait, 4},
        {"never answering (the surface unseen)", -1, CommitPace::kLongestWait, 4},
    };
    for (const auto& c : cases) {
        const std::vector<double> commits = commits_for(strokes, c.answer_after);
        ASSERT_FALSE(commits.empty()) << c.compositor;
        for (const double stroke : strokes) {
            // The first commit at or after the stroke carries it.
            double carried = -1;
            for (const double at : commits) {
                if (at >= stroke) {
                    carried = at;
                    break;
                }
            }
            ASSERT_GE(carried, 0) << c.compositor << ": the stroke at " << stroke << " never went out";
            EXPECT_LE(carried - stroke, c.longest_wait + 1e-9)
                << c.compositor << ": the stroke at " << stroke << " waited";
        }
        // In any second, no more commits than the compositor's pace allows.
        for (double from = 0; from + 1 <= 3; from += 0.1) {
            int in_second = 0;
            for (const double at : commits) in_second += (at >= from && at < from + 1) ? 1 : 0;
            EXPECT_LE(in_second, c.most_per_second) << c.compositor << " in the second from " << from;
        }
    }
}

}  // namespace
}  // namespace dizirar8
