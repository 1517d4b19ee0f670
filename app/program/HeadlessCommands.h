#pragma once

#include "draw/DrawView.h"
#include "draw/PixelSurface.h"
#include "track/TrackStore.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// The commands that need no window, and none of Qt either: an image of the track and the
// track's summary. Each returns the process's exit status and writes its messages to err: 0
// when the track loaded cleanly and all was done; 1 for a load problem or a failure; 2 when
// the request itself cannot be carried out as asked.
namespace pelmora {

// The image --render makes when no size is given: the window's client area with a typical
// frame; and the largest side it makes.
inline constexpr int DefaultImageWidth = 557;
inline constexpr int DefaultImageHeight = 460;
inline constexpr int LargestImageSide = 16384;
// The most device pixels to each pixel of the size an image is made at, each way.
inline constexpr int LargestScaleFactor = 4;

struct RenderRequest
{
    std::string trackFile; // "-" is standard input
    std::string output;    // "-" is standard output
    int scale = InitialDrawScale;
    int width = DefaultImageWidth;
    int height = DefaultImageHeight;
    bool fit = false; // the scale and pan that show the whole track
    ColourBy colourBy = ColourBy::Time;
    MapProjection projection = MapProjection::Degrees; // what the rows measure
    // Device pixels to each pixel of the size, each way, as a Hi-DPI screen has them: the
    // image is that many times the size, the same drawing in finer pixels.
    int scaleFactor = 1;
};

struct Picture
{
    std::vector<Pixel> pixels; // rows of width pixels, device pixels
    int width = 0;
    int height = 0;
    // Where the track was placed, for what is drawn under or over it; its pixel ratio the
    // request's scale factor.
    DrawView view;
};

// The bytes of the file a picture is written as; nothing when it cannot be made. It may draw
// more over the picture first.
using PictureEncoder = std::function<std::optional<std::string>(Picture &picture)>;

// Draws the track as the window's Render would on a client area of the request's size, at
// its scale factor, and writes it, encoded, whole or not at all. A track without the value it is to
// be coloured by is coloured by time, and err told so.
int RenderTrack(const RenderRequest &request, std::ostream &err, const PictureEncoder &encode);

// RenderTrack as a PNG image.
int RenderTrackToPng(const RenderRequest &request, std::ostream &err);

// The track's summary on standard output, a line of "key: value" each, and the figures of
// each value it measured after them.
int PrintTrackInfo(const std::string &trackFile, std::ostream &err);

// What a track loaded for the command line is coloured by when colourBy is asked for, telling
// err, once, when the track has not that value. Works out the speeds first where they are asked.
ColourBy ChooseColouring(TrackData &store, ColourBy colourBy, std::ostream &err);

} // namespace pelmora
