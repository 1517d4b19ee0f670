#pragma once

#include "CommandLine.h"

#include <QColor>

#include <iosfwd>

namespace pelmora {

// The commands that need no window. Each returns the process's exit status and writes its
// messages to err: 0 when the track loaded cleanly and all was done; 1 for a load problem or
// a failure; 2 when the request itself cannot be carried out as asked.

// The background of an image drawn with no window: the toolkit's standard window colour.
inline const QColor ImageBackground{0xEF, 0xEF, 0xEF};

int RenderTrackToImage(const CommandLine &request, std::ostream &err);
int PrintTrackInfo(const std::string &trackFile, std::ostream &err);

} // namespace pelmora
