#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Where a reader's bytes come from, a block at a time: a file, standard input or memory.
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    struct Block
    {
        std::size_t count = 0; // 0 with no error: the end of the input
        int error = 0;         // an errno value when the read failed
    };
    // Reads up to size bytes into buffer.
    virtual Block read(char *buffer, std::size_t size) = 0;

    // Starts again from the first byte, where the source can; false where it cannot.
    virtual bool rewind() { return false; }

    // The number of bytes of a source whose every byte can be read where it lies (readAt), for
    // a reader that takes several parts of it at once; nothing for one read only in order.
    [[nodiscard]] virtual std::optional<std::uint64_t> sizeForReadingAt() const
    {
        return std::nullopt;
    }
    // Reads up to size bytes from offset on into buffer, from the first byte whatever read()
    // took before, and without moving where read() goes on: several threads may call it at once.
    // Only for a source that has sizeForReadingAt.
    virtual Block readAt(std::uint64_t offset, char *buffer, std::size_t size) const;
};

// Bytes already in memory; the caller keeps them alive.
class MemorySource : public ByteSource
{
public:
    explicit MemorySource(std::string_view bytes) : m_all(bytes), m_rest(bytes) {}
    Block read(char *buffer, std::size_t size) override;
    bool rewind() override;
    [[nodiscard]] std::optional<std::uint64_t> sizeForReadingAt() const override;
    Block readAt(std::uint64_t offset, char *buffer, std::size_t size) const override;

private:
    std::string_view m_all;
    std::string_view m_rest;
};

// A file opened read-only, or standard input for the name "-". Opening never blocks: a named
// pipe with no writer reads as an empty file, one with a writer is read as it arrives.
class FileSource : public ByteSource
{
public:
    explicit FileSource(const std::string &path);
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;
    FileSource(FileSource &&) = delete;
    FileSource &operator=(FileSource &&) = delete;

    // 0 when the file is open, else the errno value of the failed open.
    [[nodiscard]] int openError() const { return m_openError; }
    Block read(char *buffer, std::size_t size) override;
    // A regular file rewinds; a pipe, a terminal or a device does not.
    bool rewind() override;
    // A regular file's size; pread reads it anywhere.
    [[nodiscard]] std::optional<std::uint64_t> sizeForReadingAt() const override;
    Block readAt(std::uint64_t offset, char *buffer, std::size_t size) const override;

private:
    int m_fd = -1;
    bool m_owned = false;
    int m_openError = 0;
};

// A source read from its start again, however it was begun: the bytes a caller took from it
// first (to look at them) come back before the rest, and a source that cannot rewind itself
// is copied aside, to a temporary file, as it is read, when keepCopy asks for rewinding.
class ReplaySource : public ByteSource
{
public:
    ReplaySource(ByteSource &inner, std::string_view alreadyRead, bool keepCopy);
    ~ReplaySource() override;
    ReplaySource(const ReplaySource &) = delete;
    ReplaySource &operator=(const ReplaySource &) = delete;
    ReplaySource(ReplaySource &&) = delete;
    ReplaySource &operator=(ReplaySource &&) = delete;

    Block read(char *buffer, std::size_t size) override;
    bool rewind() override;
    // The inner source's: the bytes a rewind gives again.
    [[nodiscard]] std::optional<std::uint64_t> sizeForReadingAt() const override;
    Block readAt(std::uint64_t offset, char *buffer, std::size_t size) const override;

private:
    void keep(const char *bytes, std::size_t count);

    ByteSource &m_inner;
    std::string_view m_prefix;
    std::size_t m_prefixRead = 0;
    bool m_keepCopy;
    int m_copy = -1; // the copy of everything read so far, when one is kept
    bool m_copyBroken = false;
    bool m_fromCopy = false; // reading the copy back
    bool m_innerRewound = false;
};

// The name that reads standard input.
inline constexpr std::string_view StandardInputName = "-";

} // namespace pelmora
