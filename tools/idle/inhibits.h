// The inhibits that programs take through org.freedesktop.ScreenSaver while this
// watcher serves it: one cookie each, and all of a caller's gone with its connection.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace dizirar8::idle {

class InhibitTable {
public:
    // A new cookie for `owner` (its unique bus name); never 0, never one in use.
    std::uint32_t add(std::string owner, std::string application, std::string reason);
    // False when no inhibit has that cookie.
    bool remove(std::uint32_t cookie);
    // Every inhibit of `owner`, whose connection closed; how many there were.
    std::size_t remove_owner(std::string_view owner);
    bool holds(std::string_view owner) const;
    bool empty() const { return m_inhibits.empty(); }
    // Who holds the show off, for --verbose: "player (playing a video)", ….
    std::string describe() const;

private:
    struct Inhibit {
        std::string owner;
        std::string application;
        std::string reason;
    };
    std::map<std::uint32_t, Inhibit> m_inhibits;
    std::uint32_t m_last_cookie = 0;
};

}  // namespace dizirar8::idle
