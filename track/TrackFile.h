#pragma once

#include "track/ByteSource.h"
#include "track/TrackStore.h"

#include <stdexcept>
#include <string>

namespace pelmora {

// Why a track file was not loaded whole. CannotOpen and NothingLoaded leave the store exactly
// as it was; ReadInPart is raised after the store holds the complete records read before the
// fault.
class TrackFileError : public std::runtime_error
{
public:
    enum class Kind
    {
        CannotOpen,
        NothingLoaded,
        ReadInPart
    };

    TrackFileError(Kind kind, std::string path, const std::string &message)
        : std::runtime_error(message), m_kind(kind), m_path(std::move(path))
    {
    }

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] const std::string &path() const noexcept { return m_path; }
    // False when the store was left as it was before the load.
    [[nodiscard]] bool loadedSomething() const noexcept { return m_kind == Kind::ReadInPart; }

private:
    Kind m_kind;
    std::string m_path;
};

} // namespace pelmora

// Reads the track file at path (standard input for "-") into store. Throws TrackFileError
// when the file cannot be opened or is not read whole: a file that yields no point leaves the
// store as it was, one read in part leaves the complete records read before the fault. The
// file is opened read-only and never written. DrawScale is never touched.
void LoadTrackFile(const std::string &path, TrackData &store);

namespace pelmora {

// LoadTrackFile for a source already open; path names it in messages.
void LoadTrack(ByteSource &source, const std::string &path, TrackData &store);

} // namespace pelmora
