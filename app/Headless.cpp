/*
 * Carries out the windowless commands: drawing a track into an image file and printing a summary
 * of it. Both load into the shared TrackStore through LoadTelling, which reports any problem to
 * err and sorts the result into a clean, partial or failed load; a failed load returns 1 at once,
 * and a partial one still does the work but returns 1. RenderTrackToImage draws with the same
 * CanvasSurface the window uses, then encodes and writes the image; PrintTrackInfo builds all its
 * lines first and writes them in one piece.
 */
#include "Headless.h"

#include "CanvasSurface.h"
#include "DrawTrack.h"
#include "ImageFormats.h"
#include "Numerals.h"
#include "OutputFile.h"
#include "Quoting.h"
#include "TimeStamp.h"
#include "TrackCardPainter.h"
#include "TrackFile.h"
#include "TrackMeasures.h"
#include "TrackStore.h"
#include "TrackView.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace pelmora {

namespace {

enum class LoadOutcome
{
    Clean,
    InPart, // read in part: the complete records stay and are used
    Nothing // no track: nothing to draw or describe
};

// Loads the file as Open does, telling err of any problem.
LoadOutcome LoadTelling(const std::string &trackFile, std::ostream &err)
{
    try {
        LoadTrackFile(trackFile);
    } catch (const TrackFileError &error) {
        err << "pelmora: " << error.what() << '\n';
        return error.loadedSomething() ? LoadOutcome::InPart : LoadOutcome::Nothing;
    }
    return LoadOutcome::Clean;
}

} // namespace

int RenderTrackToImage(const CommandLine &request, std::ostream &err)
{
    // Checked before anything is loaded or written, so the track file is never overwritten; this
    // is the only place that returns 2.
    if (pelmora::NameTheSameFile(request.trackFile, request.output)) {
        err << "pelmora: the image " << pelmora::QuotePath(request.output)
            << " would replace the track file " << pelmora::QuotePath(request.trackFile) << '\n';
        return 2;
    }
    const LoadOutcome loaded = LoadTelling(request.trackFile, err);
    if (loaded == LoadOutcome::Nothing) {
        return 1;
    }

    QImage canvas(request.size, QImage::Format_RGB32);
    if (canvas.isNull()) {
        err << "pelmora: cannot make an image of " << request.size.width() << "x"
            << request.size.height() << " pixels\n";
        return 1;
    }
    // Without fitting, the requested scale with no pan; with it, FitTrack chooses both for this
    // canvas size.
    TrackFit view{request.scale, {}};
    if (request.fit) {
        view = FitTrack(TrackStore, canvas.width(), canvas.height());
    }
    TrackStore.DrawScale = view.scale;
    // The window's own surface, so the picture is the one Render draws.
    CanvasSurface surface(canvas, ImageBackground, nullptr, view.pan);
    try {
        DrawTrack(surface);
    } catch (const std::exception &error) {
        err << "pelmora: " << error.what() << '\n';
        return 1;
    }
    // Painted onto the canvas after the drawing, so the card is part of the image written.
    if (request.legend) {
        QPainter painter(&canvas);
        PaintTrackCard(
            painter, canvas.size(),
            DescribeTrack(TrackStore, request.trackFile, TrackClock::LocalOf(TrackStore)));
    }
    // No format asked for means PNG.
    const std::optional<QByteArray> bytes = EncodeImage(
        canvas, request.imageFormat.isEmpty() ? QByteArray("png") : request.imageFormat);
    if (!bytes) {
        err << "pelmora: cannot encode the image\n";
        return 1;
    }
    // An empty string means the write succeeded; any other text says why it failed.
    if (const std::string problem = pelmora::WriteWholeFile(
            request.output, std::string_view(bytes->constData(), std::size_t(bytes->size())));
        !problem.empty()) {
        err << "pelmora: cannot write " << pelmora::QuotePath(request.output) << ": " << problem
            << '\n';
        return 1;
    }
    return loaded == LoadOutcome::Clean ? 0 : 1;
}

int PrintTrackInfo(const std::string &trackFile, std::ostream &err)
{
    const LoadOutcome loaded = LoadTelling(trackFile, err);
    if (loaded == LoadOutcome::Nothing) {
        return 1;
    }
    const TrackData &store = TrackStore;
    // A track with no points prints none for its ranges and times rather than the store's values.
    const bool empty = store.PointCount == 0;
    const auto line = [](const char *key, const std::string &value) {
        return std::string(key) + ": " + value + '\n';
    };
    const auto real = [empty](float value) { return empty ? "none" : ShortestNumeral(value); };
    const auto whole = [empty](std::int64_t value) {
        return empty ? "none" : std::to_string(value);
    };
    std::string points = std::to_string(store.PointCount);
    // Only a thinned file adds the note, as in "5000 (thinned from 12000)".
    if (store.ThinnedFrom > 0) {
        points += " (thinned from " + std::to_string(store.ThinnedFrom) + ")";
    }
    // The 0 fallback for max-x can appear only for a track with points, since an empty one prints
    // none.
    std::string text = line("file", pelmora::EscapeControlBytes(trackFile)) +
                       line("declared", std::to_string(store.DeclaredCount)) +
                       line("points", points) + line("min-x", real(store.MinX)) +
                       line("max-y", real(store.MaxY)) + line("min-y", real(store.MinY)) +
                       line("min-time", whole(store.MinTime)) +
                       line("max-time", whole(store.MaxTime)) +
                       line("max-x", real(pelmora::MaxX(store).value_or(0))) +
                       line("duration", std::to_string(pelmora::TrackDuration(store))) +
                       line("length-m", std::to_string(std::llround(pelmora::TrackLength(store))));
    // first-date appears only when the store holds a first date.
    if (store.FirstDate != NoDate) {
        const pelmora::CivilDate date = pelmora::CivilFromDays(store.FirstDate);
        char formatted[32];
        std::snprintf(formatted, sizeof formatted, "%04d-%02d-%02d", date.year, date.month,
                      date.day);
        text += line("first-date", formatted);
    }
    // A failed write to standard output is reported and returns 1.
    if (const std::string problem = pelmora::WriteStandardOutput(text); !problem.empty()) {
        err << "pelmora: cannot write to standard output: " << problem << '\n';
        return 1;
    }
    return loaded == LoadOutcome::Clean ? 0 : 1;
}

} // namespace pelmora
