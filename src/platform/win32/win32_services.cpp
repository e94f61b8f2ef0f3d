// Random numbers, clocks and the mutex on Windows.
#include "platform/win32/win32_services.h"

#include <algorithm>
#include <cstdint>

#include "platform/services.h"

namespace dizirar8 {

namespace {

// In the session's own namespace: each user's desktop has its show.
constexpr wchar_t kMutexName[] = L"Local\\dizirar8.show";

std::uint64_t file_time_value(const FILETIME& t) {
    return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// The time of day to the microsecond where the system has it (Windows 8 and later),
// else to its clock tick (Windows 7, 1 ms while the show holds the system timer
// there). Looked up when first needed: imported, it would keep the file from loading
// on Windows 7.
FILETIME system_time_now() {
    using Reader = VOID(WINAPI*)(LPFILETIME);
    static const Reader precise = [] {
        const FARPROC found =
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime");
        // Through a function type without arguments, which any function pointer may be cast to.
        return reinterpret_cast<Reader>(reinterpret_cast<void (*)()>(found));
    }();
    FILETIME now;
    if (precise != nullptr) {
        precise(&now);
    } else {
        GetSystemTimeAsFileTime(&now);
    }
    return now;
}

}  // namespace

double performance_seconds() {
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * period;
}

Win32Services::~Win32Services() {
    if (m_mutex != nullptr) CloseHandle(m_mutex);
}

float Win32Services::NextRandom() {
    return unit_float_from_bits(m_generator());
}

void Win32Services::SeedRandom() {
    const FILETIME now = system_time_now();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const std::uint64_t t = file_time_value(now);
    std::seed_seq seed{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32),
                       static_cast<std::uint32_t>(counter.QuadPart),
                       static_cast<std::uint32_t>(GetCurrentProcessId())};
    m_generator.seed(seed);
}

bool Win32Services::PreviousInstanceRunning() {
    if (!m_single_instance) return false;
    if (m_mutex == nullptr) {
        m_mutex = CreateMutexW(nullptr, FALSE, kMutexName);
        // Held for the life of the process; the system lets go of it however that ends.
        m_running_before = m_mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    }
    return m_running_before;
}

}  // namespace dizirar8
