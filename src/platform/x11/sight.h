// Whether anybody can see a window of the show: the reasons nobody can, each set and
// cleared as the server tells of it, and the moment the window comes back into sight,
// when the whole picture is due again.
#pragma once

#include <cstdint>

namespace dizirar8 {

class Sight {
public:
    enum class Cover : std::uint8_t {
        Saver = 1,        // the server's own screen saver is on
        MonitorsOff = 2,  // the monitors are in standby, suspended or off
        Obscured = 4,     // other windows cover all of it
        Unmapped = 8,     // it is not on the screen at all
    };

    void set(Cover cover, bool on) {
        const auto bit = static_cast<std::uint8_t>(cover);
        const bool was_seen = seen();
        m_covers = on ? (m_covers | bit) : (m_covers & ~bit);
        if (!was_seen && seen()) m_returned = true;
        if (!seen()) m_returned = false;
    }
    bool covered_by(Cover cover) const { return (m_covers & static_cast<std::uint8_t>(cover)) != 0; }
    bool seen() const { return m_covers == 0; }
    // Whether it came back into sight since the last take_return.
    bool returned() const { return m_returned; }
    // True once after it came back into sight.
    bool take_return() {
        const bool r = m_returned;
        m_returned = false;
        return r;
    }

private:
    std::uint8_t m_covers = 0;
    bool m_returned = false;
};

}  // namespace dizirar8
