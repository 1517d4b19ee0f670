#pragma once

#include "app/program/HeadlessCommands.h"
#include "app/program/MapSource.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// How long --render waits for the map's tiles, from its first request, unless told.
inline constexpr double DefaultMapTimeout = 30;

// What the command line asks for. Parsed without any application object, so that help,
// version, usage errors and the headless modes need no display (and the headless modes not
// even that object). File names are kept as the
// bytes they were given in, since that is what a name is to the system.
struct CommandLine
{
    enum class Mode
    {
        Window,
        Render,
        Info,
        Help,
        Version,
        UsageError
    };

    Mode mode = Mode::Window;
    std::string trackFile;              // Window (optional), Render, Info; "-" is standard input
    std::string output;                 // Render; "-" is standard output
    int scale = 0;                      // Render: set from InitialDrawScale
    QSize size;                         // Render: the image's size, in logical pixels
    int scaleFactor = 1;                // Render: device pixels to each, each way
    bool fit = false;                   // Render: the scale and pan that show the whole track
    bool legend = false;                // Render: the track card drawn into the image
    ColourBy colourBy = ColourBy::Time; // Render: what the track's colours follow
    std::optional<MapProjection> projection; // Render, Window: degrees unless given
    std::optional<MapSource> map;            // Render, Window: the map under the track
    double mapTimeout = DefaultMapTimeout;   // Render: seconds the map's tiles may take in all
    QByteArray imageFormat;      // Render: what Qt writes the image as, from the output's suffix
    QString error;               // UsageError: a one-line reason
    QString helpText;            // only where an application object exists to name the program
    bool leaveToToolkit = false; // Window: options only Qt knows, for it to take
};

// The image --render makes when no --size is given.
inline constexpr QSize DefaultImageSize(DefaultImageWidth, DefaultImageHeight);

// arguments are the process's own, program name first.
CommandLine ParseCommandLine(const std::vector<std::string> &arguments);

} // namespace pelmora
