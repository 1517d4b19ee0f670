#include "ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

ByteSource::Block MemorySource::read(char *buffer, std::size_t size)
{
    const std::size_t count = std::min(size, m_rest.size());
    std::memcpy(buffer, m_rest.data(), count);
    m_rest.remove_prefix(count);
    return {count, 0};
}

FileSource::FileSource(const std::string &path)
{
    if (path == StandardInputName) {
        m_fd = STDIN_FILENO;
        return;
    }
    // O_NONBLOCK only for the open itself, which would otherwise wait for a pipe's writer.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        m_openError = errno;
        return;
    }
    m_owned = true;
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        m_openError = errno;
    }
}

FileSource::~FileSource()
{
    if (m_owned) {
        ::close(m_fd);
    }
}

ByteSource::Block FileSource::read(char *buffer, std::size_t size)
{
    if (m_openError != 0) {
        return {0, m_openError};
    }
    ssize_t count = 0;
    do {
        count = ::read(m_fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        return {0, errno};
    }
    return {static_cast<std::size_t>(count), 0};
}
