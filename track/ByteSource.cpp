/*
 * Gives readers bytes through one read, rewind and readAt interface from three places: memory the
 * caller holds, a file descriptor (a named file or standard input), and a wrapper that replays a
 * source. MemorySource keeps the whole view beside a shrinking rest, so rewinding only resets the
 * rest. FileSource opens without waiting, then clears O_NONBLOCK; only regular files rewind or
 * give a size for pread. ReplaySource first returns bytes a caller already took, then the inner
 * source's bytes, copying them to an unnamed temporary file when asked so a later rewind can
 * replay them.
 */
#include "track/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

// ESPIPE, the errno for seeking on a pipe, marks positioned reads as unsupported by default.
ByteSource::Block ByteSource::readAt(std::uint64_t, char *, std::size_t) const
{
    return {0, ESPIPE};
}

ByteSource::Block MemorySource::read(char *buffer, std::size_t size)
{
    // Asking 4096 bytes with 10 left copies 10; with none left it returns 0 and no error, the end
    // of input.
    const std::size_t count = std::min(size, m_rest.size());
    std::memcpy(buffer, m_rest.data(), count);
    m_rest.remove_prefix(count);
    return {count, 0};
}

bool MemorySource::rewind()
{
    m_rest = m_all;
    return true;
}

std::optional<std::uint64_t> MemorySource::sizeForReadingAt() const
{
    return m_all.size();
}

ByteSource::Block MemorySource::readAt(std::uint64_t offset, char *buffer, std::size_t size) const
{
    // An offset at or past the end reads as end of input, and keeps m_all.size() - offset from
    // wrapping.
    if (offset >= m_all.size()) {
        return {0, 0};
    }
    const std::size_t count = std::min<std::size_t>(size, m_all.size() - offset);
    std::memcpy(buffer, m_all.data() + offset, count);
    return {count, 0};
}

FileSource::FileSource(const std::string &path)
{
    // Standard input stays unowned, so the destructor leaves it open.
    if (path == StandardInputName) {
        m_fd = STDIN_FILENO;
        return;
    }
    // O_NONBLOCK only for the open itself, which would otherwise wait for a pipe's writer.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        // The error is kept, and every later call returns or checks it instead of using descriptor
        // -1.
        m_openError = errno;
        return;
    }
    m_owned = true;
    const int flags = ::fcntl(m_fd, F_GETFL);
    // Clearing O_NONBLOCK makes later reads wait for data; a failure here is recorded like a
    // failed open.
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
    // Retrying on EINTR stops a signal from ending the read with an error.
    do {
        count = ::read(m_fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        return {0, errno};
    }
    return {static_cast<std::size_t>(count), 0};
}

bool FileSource::rewind()
{
    struct stat status
    {
    };
    // A pipe, terminal or device fails S_ISREG before lseek is tried.
    return m_openError == 0 && ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) &&
           ::lseek(m_fd, 0, SEEK_SET) == 0;
}

std::optional<std::uint64_t> FileSource::sizeForReadingAt() const
{
    struct stat status
    {
    };
    if (m_openError != 0 || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

ByteSource::Block FileSource::readAt(std::uint64_t offset, char *buffer, std::size_t size) const
{
    if (m_openError != 0) {
        return {0, m_openError};
    }
    ssize_t count = 0;
    do {
        // pread leaves the file offset alone, so read() goes on where it was.
        count = ::pread(m_fd, buffer, size, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        return {0, errno};
    }
    return {static_cast<std::size_t>(count), 0};
}

ReplaySource::ReplaySource(ByteSource &inner, std::string_view alreadyRead, bool keepCopy)
    : m_inner(inner), m_prefix(alreadyRead), m_keepCopy(keepCopy)
{
}

ReplaySource::~ReplaySource()
{
    if (m_copy >= 0) {
        ::close(m_copy);
    }
}

ByteSource::Block ReplaySource::read(char *buffer, std::size_t size)
{
    if (m_fromCopy) {
        ssize_t count = 0;
        do {
            count = ::read(m_copy, buffer, size);
        } while (count < 0 && errno == EINTR);
        return count < 0 ? Block{0, errno} : Block{static_cast<std::size_t>(count), 0};
    }
    // Once the inner source has rewound it gives the prefix bytes itself, so the prefix is
    // skipped.
    if (!m_innerRewound && m_prefixRead < m_prefix.size()) {
        const std::size_t count = std::min(size, m_prefix.size() - m_prefixRead);
        std::memcpy(buffer, m_prefix.data() + m_prefixRead, count);
        m_prefixRead += count;
        keep(buffer, count);
        return {count, 0};
    }
    const Block block = m_inner.read(buffer, size);
    // Bytes after an inner rewind are a second pass and are not copied again.
    if (!m_innerRewound) {
        keep(buffer, block.count);
    }
    return block;
}

void ReplaySource::keep(const char *bytes, std::size_t count)
{
    // A broken copy stays broken, since the bytes it missed cannot be recovered; rewind then
    // fails.
    if (!m_keepCopy || m_copyBroken || count == 0) {
        return;
    }
    if (m_copy < 0) {
        const char *folder = std::getenv("TMPDIR");
        // O_TMPFILE makes an unnamed file, gone once m_copy is closed.
        m_copy = ::open(folder && *folder ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_copy < 0) {
            m_copyBroken = true;
            return;
        }
    }
    while (count > 0) {
        // write may take fewer bytes than asked, so the loop goes on; a result of 0 or an error
        // breaks the copy.
        const ssize_t written = ::write(m_copy, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            m_copyBroken = true;
            return;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

std::optional<std::uint64_t> ReplaySource::sizeForReadingAt() const
{
    return m_inner.sizeForReadingAt();
}

ByteSource::Block ReplaySource::readAt(std::uint64_t offset, char *buffer, std::size_t size) const
{
    return m_inner.readAt(offset, buffer, size);
}

bool ReplaySource::rewind()
{
    if (m_inner.rewind()) {
        // The inner source gives every byte again, those taken before this one began too.
        m_innerRewound = true;
        return true;
    }
    // A second replay after an inner rewind, or one with no usable copy, is refused.
    if (m_innerRewound || !m_keepCopy || m_copyBroken) {
        return false;
    }
    if (m_copy < 0) { // nothing has been read yet
        // No byte has been returned yet, so replaying the prefix from its start is enough.
        m_prefixRead = 0;
        return true;
    }
    m_fromCopy = ::lseek(m_copy, 0, SEEK_SET) == 0;
    return m_fromCopy;
}

} // namespace pelmora
