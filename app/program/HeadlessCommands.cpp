/*
 * Carries out the two headless commands against the shared TrackStore: an image of the track and
 * its printed summary. Both begin with LoadTelling, which loads the file into TrackStore and turns
 * a TrackFileError into a message and an outcome. A load that kept some records goes on, but the
 * command still exits 1. RenderTrack sizes the picture, sets the store's DrawScale from the fixed
 * scale or a fit, picks the colouring, draws with the window's pixel code and hands the picture to
 * an encoder before writing it. PrintTrackInfo fills in missing speeds, totals the steps and
 * builds the key-value lines for standard output.
 */
#include "app/program/HeadlessCommands.h"

#include "app/program/OutputFile.h"
#include "app/program/PngImage.h"
#include "draw/DrawTrack.h"
#include "draw/TrackView.h"
#include "track/Numerals.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackFile.h"
#include "track/TrackFormats.h"
#include "track/TrackMeasures.h"
#include "track/TrackValues.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <ostream>

namespace pelmora {

namespace {

// How far a load got. It decides whether a command goes on at all and whether it ends with 0 or 1.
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
        LoadTrackFile(trackFile, TrackStore);
    } catch (const TrackFileError &error) {
        err << "pelmora: " << error.what() << '\n';
        // loadedSomething separates a partial load, which still has records to use, from one that
        // left no track.
        return error.loadedSomething() ? LoadOutcome::InPart : LoadOutcome::Nothing;
    }
    return LoadOutcome::Clean;
}

} // namespace

int RenderTrack(const RenderRequest &request, std::ostream &err, const PictureEncoder &encode)
{
    // The output is checked before the track is loaded, so a clash ends with 2 and nothing is read
    // or written.
    if (const std::string clash = ImageWouldReplaceTrack(request.output, request.trackFile);
        !clash.empty()) {
        err << "pelmora: " << clash << '\n';
        return 2;
    }
    const LoadOutcome loaded = LoadTelling(request.trackFile, err);
    if (loaded == LoadOutcome::Nothing) {
        return 1;
    }

    Picture picture;
    // Device pixels: 557x460 at a scale factor of 2 gives 1114x920.
    picture.width = request.width * request.scaleFactor;
    picture.height = request.height * request.scaleFactor;
    try {
        // The product is taken in size_t so it cannot overflow an int. An image too large to
        // allocate ends with 1 and a message.
        picture.pixels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    } catch (const std::bad_alloc &) {
        err << "pelmora: cannot make an image of " << picture.width << "x" << picture.height
            << " pixels\n";
        return 1;
    }
    // The fit, like the window's, is of the size in logical pixels: the same framing at every
    // scale factor.
    TrackFit view{request.scale, {}};
    // Without --fit, the requested scale is kept with a default pan.
    if (request.fit) {
        view = FitTrack(TrackStore, request.width, request.height, request.projection);
    }
    // The scale reaches the drawing only through the store's DrawScale; the view passes the pan.
    TrackStore.DrawScale = view.scale;
    // This may fill speeds into the store, so it runs after the load and before the drawing.
    const ColourBy colouring = ChooseColouring(TrackStore, request.colourBy, err);
    // The window's own pixel work, so the picture is the one Render draws.
    PixelSurface surface(picture.pixels.data(), picture.width, picture.height, picture.width,
                         CanvasBackground);
    picture.view = DrawView{view.pan, colouring, request.projection, request.scaleFactor};
    try {
        DrawTrack(surface, TrackStore, picture.view);
    } catch (const std::exception &error) {
        err << "pelmora: " << error.what() << '\n';
        return 1;
    }
    const std::optional<std::string> bytes = encode(picture);
    if (!bytes) {
        err << "pelmora: cannot encode the image\n";
        return 1;
    }
    // Written only after encoding succeeded, so an earlier failure leaves no output file behind.
    if (const std::string problem = WriteImageFile(request.output, *bytes); !problem.empty()) {
        err << "pelmora: " << problem << '\n';
        return 1;
    }
    // A partial load still ends with 1, even when the image was written whole.
    return loaded == LoadOutcome::Clean ? 0 : 1;
}

int RenderTrackToPng(const RenderRequest &request, std::ostream &err)
{
    return RenderTrack(request, err, [](Picture &picture) {
        return EncodePng(picture.pixels.data(), picture.width, picture.height, picture.width);
    });
}

ColourBy ChooseColouring(TrackData &store, ColourBy colourBy, std::ostream &err)
{
    // Speeds are filled in only when they are asked for, so that ColouringOf can find them.
    if (colourBy == ColourBy::Speed) {
        FillMissingSpeeds(store);
    }
    const ColourBy colouring = ColouringOf(store, colourBy);
    // Any fallback shows as a colouring other than the one asked for, and err is told once.
    if (colouring != colourBy) {
        err << "pelmora: the track has no " << ColouringLabel(colourBy)
            << "; it is coloured by time\n";
    }
    return colouring;
}

int PrintTrackInfo(const std::string &trackFile, std::ostream &err)
{
    const LoadOutcome loaded = LoadTelling(trackFile, err);
    if (loaded == LoadOutcome::Nothing) {
        return 1;
    }
    // The totals feed length-m and the value summary below.
    const StepTotals totals = FillMissingSpeedsAndTotal(TrackStore);
    const TrackData &store = TrackStore;
    const bool empty = store.PointCount == 0;
    const auto line = [](const char *key, const std::string &value) {
        return std::string(key) + ": " + value + '\n';
    };
    // With no points, the bounds and times print as "none" rather than whatever the store holds.
    // The counts, the duration and the length always print as numbers.
    const auto real = [empty](float value) { return empty ? "none" : ShortestNumeral(value); };
    const auto whole = [empty](std::int64_t value) {
        return empty ? "none" : std::to_string(value);
    };
    std::string points = std::to_string(store.PointCount);
    // ThinnedFrom is above zero only when points were dropped; it then shows the count before
    // thinning.
    if (store.ThinnedFrom > 0) {
        points += " (thinned from " + std::to_string(store.ThinnedFrom) + ")";
    }
    std::string text =
        line("file", EscapeControlBytes(trackFile)) +
        line("format", std::string(FormatName(store.Format))) +
        line("declared", std::to_string(store.DeclaredCount)) + line("points", points) +
        line("segments", std::to_string(store.SegmentCount)) + line("min-x", real(store.MinX)) +
        line("max-y", real(store.MaxY)) + line("min-y", real(store.MinY)) +
        line("min-time", whole(store.MinTime)) + line("max-time", whole(store.MaxTime)) +
        line("max-x", real(MaxX(store).value_or(0))) +
        line("duration", std::to_string(TrackDuration(store))) +
        line("length-m", std::to_string(std::llround(totals.length)));
    // The date line appears only when the track has a date.
    if (store.FirstDate != NoDate) {
        const CivilDate date = CivilFromDays(store.FirstDate);
        // snprintf cuts the text short at 32 bytes rather than writing past the buffer.
        char formatted[32];
        std::snprintf(formatted, sizeof formatted, "%04d-%02d-%02d", date.year, date.month,
                      date.day);
        text += line("first-date", formatted);
    }
    for (const auto &[key, value] : ValueSummary(store, totals)) {
        text.append(key).append(": ").append(value).append(1, '\n');
    }
    // The whole text is built first and written in one call, so a failure is reported once.
    if (const std::string problem = WriteStandardOutput(text); !problem.empty()) {
        err << "pelmora: cannot write to standard output: " << problem << '\n';
        return 1;
    }
    return loaded == LoadOutcome::Clean ? 0 : 1;
}

} // namespace pelmora
