#pragma once

#include <string>
#include <string_view>

// Writing what the program makes: every write and the close are checked, and a file is
// replaced whole or not at all. Names are bytes, as the system keeps them.
namespace pelmora {

// The name that writes to standard output.
inline constexpr std::string_view StandardOutputName = "-";

// Writes bytes to the file at path. A regular file (new or old) is written beside it under a
// temporary name and renamed over it, so that path holds either the old file or the whole new
// one; anything else (a device, a pipe) is written in place. "-" writes to standard output.
// Returns the system's reason when it fails, or an empty string.
std::string WriteWholeFile(const std::string &path, std::string_view bytes);

// Writes bytes to standard output and flushes it; the reason when it fails, else empty.
std::string WriteStandardOutput(std::string_view bytes);

// The suffix of the file name at the end of path, in lower case: what names an image's format.
// Empty for standard output and for a name with none.
std::string ImageSuffix(std::string_view path);

// True when both names reach the same file (by any path: a symlink, a hard link); "-" stands
// for standard input on the first side.
bool NameTheSameFile(const std::string &input, const std::string &output);

// What the program says when an image is not written, in one place for the window and the
// command line, each of which frames it as its messages are: why an image cannot go to
// imagePath for the track read from trackPath (empty when it can), and the writing of its
// bytes whole (empty when that worked).
std::string ImageWouldReplaceTrack(const std::string &imagePath, const std::string &trackPath);
std::string WriteImageFile(const std::string &path, std::string_view bytes);

} // namespace pelmora
