#include "track/TrackFile.h"

#include "track/ByteSource.h"
#include "track/CsvReader.h"
#include "track/FitReader.h"
#include "track/GeoJsonReader.h"
#include "track/GpxReader.h"
#include "track/IgcReader.h"
#include "track/KmlReader.h"
#include "track/NmeaReader.h"
#include "track/Quoting.h"
#include "track/TcxReader.h"
#include "track/TrackFormats.h"
#include "track/TrackTextReader.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace pelmora {

namespace {

// Everything a failed load may have changed, to put back when it yields no point: no slot is
// written before a record is complete, so the counts, bounds and what the source said are all
// there is. The first segment's start is all a track of points needs of the segments, since a
// reader writes it first. One list, so that saving and restoring cannot disagree.
auto TrackSummaryFields(TrackData &store)
{
    return std::tie(store.DeclaredCount, store.PointCount, store.SegmentCount,
                    store.SegmentStart[0], store.MinX, store.MaxY, store.MinY, store.MaxTime,
                    store.MinTime, store.ThinnedFrom, store.FirstDate, store.KeptValues,
                    store.Format);
}

template<class Fields> struct ValuesOf;
template<class... Field> struct ValuesOf<std::tuple<Field &...>>
{
    using Type = std::tuple<Field...>;
};

class TrackSummary
{
public:
    explicit TrackSummary(TrackData &store) : m_saved(TrackSummaryFields(store)) {}
    void restore(TrackData &store) const { TrackSummaryFields(store) = m_saved; }

private:
    ValuesOf<decltype(TrackSummaryFields(std::declval<TrackData &>()))>::Type m_saved;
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

TrackReadResult ReadFormat(TrackFormat format, ByteSource &source, TrackData &store)
{
    switch (format) {
    case TrackFormat::Text:
        return ReadTrackText(source, store);
    case TrackFormat::Gpx:
        return ReadGpx(source, store);
    case TrackFormat::Fit:
        return ReadFit(source, store);
    case TrackFormat::Tcx:
        return ReadTcx(source, store);
    case TrackFormat::Kml:
        return ReadKml(source, store);
    case TrackFormat::Kmz:
        return ReadKmz(source, store);
    case TrackFormat::GeoJson:
        return ReadGeoJson(source, store);
    case TrackFormat::Nmea:
        return ReadNmea(source, store);
    case TrackFormat::Igc:
        return ReadIgc(source, store);
    case TrackFormat::Csv:
        return ReadCsv(source, store);
        break;
    }
    return StoppedReading(std::string("reading ") + std::string(FormatName(format)) +
                          " files is not built in yet");
}

} // namespace

void LoadTrack(ByteSource &source, const std::string &path, TrackData &store)
{
    std::array<char, SniffLength> head{};
    std::size_t got = 0;
    std::optional<TrackFormat> format;
    while (!format) {
        const ByteSource::Block block = source.read(head.data() + got, head.size() - got);
        if (block.error != 0 && got == 0) {
            throw CannotOpenError(path, block.error); // a directory, say
        }
        got += block.count;
        format = SniffFormat({head.data(), got}, block.count == 0 || got == head.size());
    }
    // Every format but the text format may be read a second time (to thin a file beyond
    // the store's capacity, or to count its points first): keep the bytes where the source
    // cannot give them again.
    ReplaySource replay(source, {head.data(), got}, *format != TrackFormat::Text);

    const TrackSummary before(store);
    // No track yet: a reader that stops before its first point (an archive that does not
    // open, say) leaves nothing of the one before to be taken for its own.
    ResetBounds(store);
    store.PointCount = 0;
    store.SegmentCount = 0;
    store.KeptValues = 0;
    const TrackReadResult result = ReadFormat(*format, replay, store);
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
