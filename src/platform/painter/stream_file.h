// A file Cairo writes a picture into through its stream functions, so that a failure
// can say why: Cairo itself only says "write error".
#pragma once

#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace dizirar8 {

class CairoStreamFile {
public:
    explicit CairoStreamFile(std::string path) : m_path(std::move(path)) {}
    // A stream that is already open (standard output, a pipe), called `name` in
    // reasons; it is flushed at the end, not closed.
    CairoStreamFile(std::FILE* file, std::string name)
        : m_path(std::move(name)), m_file(file), m_owned(false) {}
    CairoStreamFile(const CairoStreamFile&) = delete;
    CairoStreamFile& operator=(const CairoStreamFile&) = delete;
    ~CairoStreamFile() {
        if (m_file != nullptr && m_owned) std::fclose(m_file);
    }

    // The reason when the file cannot be created.
    std::optional<std::string> open() {
        if (!m_owned) return std::nullopt;
        errno = 0;
        m_file = std::fopen(m_path.c_str(), "wb");
        if (m_file == nullptr) return m_path + ": " + std::strerror(errno);
        return std::nullopt;
    }

    // Cairo's write function; its closure is the CairoStreamFile.
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* self = static_cast<CairoStreamFile*>(closure);
        if (std::fwrite(data, 1, length, self->m_file) != length) {
            self->m_error = errno != 0 ? errno : EIO;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    // Closes the file once Cairo has finished with `status`; the reason if anything failed.
    std::optional<std::string> close(cairo_status_t status) {
        errno = 0;
        const bool closed =
            m_owned ? std::fclose(m_file) == 0 : std::fflush(m_file) == 0 && std::ferror(m_file) == 0;
        m_file = nullptr;
        if (m_error != 0) return m_path + ": " + std::strerror(m_error);
        if (status != CAIRO_STATUS_SUCCESS) return m_path + ": " + cairo_status_to_string(status);
        if (!closed) return m_path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return std::nullopt;
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_owned = true;
    int m_error = 0;
};

}  // namespace dizirar8
