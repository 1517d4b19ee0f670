#pragma once

#include "app/program/HeadlessCommands.h"
#include "app/window/WindowCommandLine.h"

#include <iosfwd>

namespace pelmora {

// --render as the full command line asks for it: any format Qt writes, and the track card
// (whose text takes Qt's fonts). The rest is the Qt-free work's.
int RenderTrackToImage(const CommandLine &request, std::ostream &err);

} // namespace pelmora
