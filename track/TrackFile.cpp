#include "TrackFile.h"

#include "ByteSource.h"
#include "Quoting.h"
#include "TrackTextReader.h"

#include <cstring>

namespace {

// Everything a failed load may have changed, to put back when it yields no point: no slot is
// written before a record is complete, so the counts and bounds are all there is.
struct TrackSummary
{
    std::int32_t declaredCount, pointCount;
    float minX, maxY, minY;
    std::int32_t maxTime, minTime;

    explicit TrackSummary(const TrackData &store)
        : declaredCount(store.DeclaredCount), pointCount(store.PointCount), minX(store.MinX),
          maxY(store.MaxY), minY(store.MinY), maxTime(store.MaxTime), minTime(store.MinTime)
    {
    }

    void restore(TrackData &store) const
    {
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
std::string WhatWasKept(const TrackData &store)
{
    if (store.PointCount == 0) {
        return "; nothing was loaded";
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

TrackFileError CannotOpen(const std::string &path, int error)
{
    return {TrackFileError::Kind::CannotOpen, path,
            "Cannot open track file " + pelmora::QuotePath(path) + ": " + std::strerror(error)};
}

} // namespace

void LoadTrackFile(const std::string &path, TrackData &store)
{
    FileSource source(path);
    if (source.openError() != 0) {
        throw CannotOpen(path, source.openError());
    }
    LoadTrack(source, path, store);
}

void LoadTrack(ByteSource &source, const std::string &path, TrackData &store)
{
    const TrackSummary before(store);
    const TrackReadResult result = ReadTrackText(source, store);
    switch (result.outcome) {
    case TrackReadResult::Outcome::Complete:
        return;
    case TrackReadResult::Outcome::Unreadable:
        throw CannotOpen(path, result.readError);
    case TrackReadResult::Outcome::Stopped:
        break;
    }
    const std::string message =
        "Track file " + pelmora::QuotePath(path) + ", " + result.problem + WhatWasKept(store);
    if (store.PointCount == 0) {
        before.restore(store);
        throw TrackFileError(TrackFileError::Kind::NothingLoaded, path, message);
    }
    throw TrackFileError(TrackFileError::Kind::ReadInPart, path, message);
}
