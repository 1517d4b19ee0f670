#include "TrackFile.h"

#include "ByteSource.h"
#include "GpxReader.h"
#include "Quoting.h"
#include "TrackTextReader.h"

#include <array>
#include <cstring>
#include <string_view>

namespace pelmora {

namespace {

// Everything a failed load may have changed, to put back when it yields no point: no slot is
// written before a record is complete, so the counts and bounds are all there is.
struct TrackSummary
{
    std::int32_t declaredCount, pointCount;
    float minX, maxY, minY;
    std::int32_t maxTime, minTime;
    std::int32_t thinnedFrom;
    std::int64_t firstDate;

    explicit TrackSummary(const TrackData &store)
        : declaredCount(store.DeclaredCount), pointCount(store.PointCount), minX(store.MinX),
          maxY(store.MaxY), minY(store.MinY), maxTime(store.MaxTime), minTime(store.MinTime),
          thinnedFrom(store.ThinnedFrom), firstDate(store.FirstDate)
    {
    }

    void restore(TrackData &store) const
    {
        store.ThinnedFrom = thinnedFrom;
        store.FirstDate = firstDate;
        store.DeclaredCount = declaredCount;
        store.PointCount = pointCount;
        store.MinX = minX;
        store.MaxY = maxY;
        store.MinY = minY;
        store.MaxTime = maxTime;
        store.MinTime = minTime;
    }
};

// How much of the track a stopped read kept, for the end of its message.
std::string WhatWasKept(const TrackData &store, bool declaresCount)
{
    if (store.PointCount == 0) {
        return "; nothing was loaded";
    }
    if (!declaresCount) {
        return store.PointCount == 1
                   ? "; the point before it was loaded"
                   : "; the " + std::to_string(store.PointCount) + " points before it were loaded";
    }
    const std::int32_t wanted = std::min(store.DeclaredCount, TrackCapacity);
    if (store.PointCount < wanted) {
        return "; " + std::to_string(store.PointCount) + " of " +
               std::to_string(store.DeclaredCount) + " points read";
    }
    return {};
}

} // namespace

namespace {

TrackFileError CannotOpenError(const std::string &path, int error)
{
    return {TrackFileError::Kind::CannotOpen, path,
            "Cannot open track file " + pelmora::QuotePath(path) + ": " + std::strerror(error)};
}

} // namespace

namespace {

// GPX is told from the track text format by its first byte: after optional whitespace and a
// UTF-8 byte-order mark, only XML begins with "<". Looks at most this far for it.
constexpr std::size_t LongestLead = 4096;

enum class Format
{
    Undecided,
    TrackText,
    Gpx
};

Format FormatOf(std::string_view head, bool whole)
{
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    if (head.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
        head.remove_prefix(ByteOrderMark.size());
    } else if (!whole && ByteOrderMark.substr(0, head.size()) == head) {
        return Format::Undecided; // perhaps a mark still coming
    }
    const std::size_t first = head.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos) {
        return whole || head.size() >= LongestLead ? Format::TrackText : Format::Undecided;
    }
    return head[first] == '<' ? Format::Gpx : Format::TrackText;
}

} // namespace

void LoadTrack(ByteSource &source, const std::string &path, TrackData &store)
{
    std::array<char, LongestLead> head{};
    std::size_t got = 0;
    Format format = Format::Undecided;
    while (format == Format::Undecided) {
        const ByteSource::Block block = source.read(head.data() + got, head.size() - got);
        if (block.error != 0 && got == 0) {
            throw CannotOpenError(path, block.error); // a directory, say
        }
        got += block.count;
        format = FormatOf({head.data(), got}, block.count == 0 || got == head.size());
    }
    // A second pass over a GPX file needs the bytes again: keep them where the source cannot.
    ReplaySource replay(source, {head.data(), got}, format == Format::Gpx);

    const TrackSummary before(store);
    const TrackReadResult result =
        format == Format::Gpx ? ReadGpx(replay, store) : ReadTrackText(replay, store);
    switch (result.outcome) {
    case TrackReadResult::Outcome::Complete:
        return;
    case TrackReadResult::Outcome::Unreadable:
        throw CannotOpenError(path, result.readError);
    case TrackReadResult::Outcome::Stopped:
        break;
    }
    const std::string message = "Track file " + pelmora::QuotePath(path) + ", " + result.problem +
                                WhatWasKept(store, result.declaresCount);
    if (store.PointCount == 0) {
        before.restore(store);
        throw TrackFileError(TrackFileError::Kind::NothingLoaded, path, message);
    }
    throw TrackFileError(TrackFileError::Kind::ReadInPart, path, message);
}

} // namespace pelmora

void LoadTrackFile(const std::string &path, TrackData &store)
{
    pelmora::FileSource source(path);
    if (source.openError() != 0) {
        throw pelmora::CannotOpenError(path, source.openError());
    }
    pelmora::LoadTrack(source, path, store);
}
