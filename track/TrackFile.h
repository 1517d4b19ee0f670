#pragma once

#include <stdexcept>
#include <string>

// Why a track file was not loaded whole. CannotOpen leaves the store exactly as it was;
// ReadInPart is raised after the store holds the complete records read before the fault.
class TrackFileError : public std::runtime_error
{
public:
    enum class Kind
    {
        CannotOpen,
        ReadInPart
    };

    TrackFileError(Kind kind, std::string path, const std::string &message)
        : std::runtime_error(message), m_kind(kind), m_path(std::move(path))
    {
    }

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] const std::string &path() const noexcept { return m_path; }

private:
    Kind m_kind;
    std::string m_path;
};

// Reads the track file at path into TrackStore: a point count, then nine numbers per point
// (X, Y, two ignored reals, day, hour, minute, second, one ignored real). The bounds are reset
// once the file is open. Throws TrackFileError when the file cannot be opened or is not read
// whole; the track then holds only the complete records read before the fault.
void LoadTrackFile(const std::string &path);
