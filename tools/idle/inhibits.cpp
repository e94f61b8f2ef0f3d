// The inhibit table (see inhibits.h).
#include "inhibits.h"

#include <iterator>

namespace dizirar8::idle {

// Keeps the inhibits in a map ordered by cookie, so a cookie is found directly while an owner's
// entries are found by walking the whole table.
std::uint32_t InhibitTable::add(std::string owner, std::string application, std::string reason) {
    // The counter wraps from 4294967295 to 0, so 0 and cookies still held from an earlier round
    // are skipped.
    do {
        ++m_last_cookie;
    } while (m_last_cookie == 0 || m_inhibits.contains(m_last_cookie));
    m_inhibits.emplace(m_last_cookie, Inhibit{std::move(owner), std::move(application), std::move(reason)});
    return m_last_cookie;
}

bool InhibitTable::remove(std::uint32_t cookie) {
    return m_inhibits.erase(cookie) != 0;
}

std::size_t InhibitTable::remove_owner(std::string_view owner) {
    return std::erase_if(m_inhibits, [&](const auto& entry) { return entry.second.owner == owner; });
}

bool InhibitTable::holds(std::string_view owner) const {
    for (const auto& [cookie, inhibit] : m_inhibits) {
        if (inhibit.owner == owner) return true;
    }
    return false;
}

std::string InhibitTable::describe() const {
    std::string text;
    for (const auto& [cookie, inhibit] : m_inhibits) {
        if (!text.empty()) text += ", ";
        // An application that gave no name is shown by its bus name.
        text += inhibit.application.empty() ? inhibit.owner : inhibit.application;
        if (!inhibit.reason.empty()) text += " (" + inhibit.reason + ")";
    }
    return text;
}

}  // namespace dizirar8::idle
