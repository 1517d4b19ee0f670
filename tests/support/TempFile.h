/*
 * Creates a uniquely named file under TMPDIR (or /tmp when that is unset or empty), writes the
 * given bytes to it by path, and deletes it when the object is destroyed; copies and moves are
 * deleted, so only one object ever removes the file.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace pelmora {

// A file in the temporary folder holding the given bytes, removed when it goes out of scope.
class TempFile
{
public:
    explicit TempFile(std::string_view contents)
    {
        const char *folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/pelmora-XXXXXX";
        // mkstemp replaces the X's in place and creates the file, so pattern then holds the real
        // name; the descriptor is closed because the bytes are written through the path.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            throw std::runtime_error("cannot create a temporary file");
        }
        ::close(fd);
        m_path = pattern;
        std::ofstream(m_path, std::ios::binary)
            .write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    TempFile(TempFile &&) = delete;
    TempFile &operator=(TempFile &&) = delete;

    [[nodiscard]] const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace pelmora
