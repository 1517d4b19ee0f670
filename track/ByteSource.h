#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
};

// Bytes already in memory; the caller keeps them alive.
class MemorySource : public ByteSource
{
public:
    explicit MemorySource(std::string_view bytes) : m_rest(bytes) {}
    Block read(char *buffer, std::size_t size) override;

private:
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

private:
    int m_fd = -1;
    bool m_owned = false;
    int m_openError = 0;
};

// The name that reads standard input.
inline constexpr std::string_view StandardInputName = "-";
