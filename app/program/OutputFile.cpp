/*
 * Writes output so that a regular file is replaced whole or left as it was, and reports a failure
 * as the system's reason text. WriteWholeFile sends "-" to standard output and follows a symlink
 * to its target. It writes devices and pipes in place, and otherwise writes a temporary file
 * beside the target and renames it over it. The image helpers build their messages on these
 * results.
 */
#include "app/program/OutputFile.h"

#include "track/ByteSource.h"
#include "track/Quoting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

// 0, or the errno value of the first write that failed.
int WriteAll(int fd, std::string_view bytes)
{
    // A write may take fewer bytes than it was given, so the rest goes on the next pass; an
    // interrupted write is tried again.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int CloseChecked(int fd)
{
    // Linux closes the descriptor even when close reports an error: never retry it.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// The file a name finally stands for: a symlink's target is replaced, not the link.
std::string ResolvedTarget(const std::string &path)
{
    struct stat link
    {
    };
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path;
    }
    std::array<char, PATH_MAX> resolved{};
    // realpath fails on a dangling link, and the link's own path is then returned, so the link
    // itself is replaced.
    return ::realpath(path.c_str(), resolved.data()) ? std::string(resolved.data()) : path;
}

std::string WriteInPlace(const std::string &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Reason(errno);
    }
    const int writeError = WriteAll(fd, bytes);
    const int closeError = CloseChecked(fd);
    return writeError ? Reason(writeError) : closeError ? Reason(closeError) : std::string();
}

// The permissions a new file gets from the process's umask.
mode_t NewFileMode()
{
    // umask can be read only by setting it, so it is set to 0 and restored at once; a mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string ReplaceAtomically(const std::string &target, std::string_view bytes, mode_t mode)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary name sits in the target's folder, so the rename stays on one file system:
    // /a/b.png gives /a/.b.png.XXXXXX, and b.png alone gives ./.b.png.XXXXXX.
    std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return Reason(errno);
    }
    // mkostemp creates the file readable by its owner only, so the wanted mode is set before any
    // bytes are written.
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (!error) {
        error = WriteAll(fd, bytes);
    }
    // The bytes are synced before the rename, so the name never points at a file still being
    // written.
    if (!error && ::fsync(fd) != 0) {
        error = errno;
    }
    const int closeError = CloseChecked(fd);
    error = error ? error : closeError;
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    // On any failure the temporary file is removed and the target is left untouched.
    if (error) {
        ::unlink(temporary.c_str());
        return Reason(error);
    }
    return {};
}

} // namespace

std::string WriteWholeFile(const std::string &path, std::string_view bytes)
{
    if (path == StandardOutputName) {
        return WriteStandardOutput(bytes);
    }
    const std::string target = ResolvedTarget(path);
    struct stat existing
    {
    };
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            // A device or a pipe cannot be replaced, and must not be: write into it.
            return S_ISDIR(existing.st_mode) ? Reason(EISDIR) : WriteInPlace(target, bytes);
        }
        // The old file's permission bits, set-id and sticky bits included, pass to its
        // replacement.
        return ReplaceAtomically(target, bytes, existing.st_mode & 07777);
    }
    // Only a missing name makes a new file; any other stat failure, such as a denied search, is
    // reported.
    if (errno != ENOENT) {
        return Reason(errno);
    }
    return ReplaceAtomically(target, bytes, NewFileMode());
}

std::string WriteStandardOutput(std::string_view bytes)
{
    // Anything printed through stdio goes first, in order.
    if (std::fflush(stdout) != 0) {
        return Reason(errno);
    }
    const int error = WriteAll(STDOUT_FILENO, bytes);
    return error ? Reason(error) : std::string();
}

bool NameTheSameFile(const std::string &input, const std::string &output)
{
    if (output == StandardOutputName) {
        return false;
    }
    struct stat in
    {
    }, out{};
    const bool inputExists = input == StandardInputName ? ::fstat(STDIN_FILENO, &in) == 0
                                                        : ::stat(input.c_str(), &in) == 0;
    // Device and inode must both match; a name that cannot be stat-ed matches nothing.
    return inputExists && ::stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

std::string ImageSuffix(std::string_view path)
{
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the name is the whole path;
    // dir/Map.PNG gives png, and a leading dot, as in .png, is no suffix.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (path == StandardOutputName || dot == std::string_view::npos || dot == 0) {
        return {};
    }
    std::string suffix(name.substr(dot + 1));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return suffix;
}

std::string ImageWouldReplaceTrack(const std::string &imagePath, const std::string &trackPath)
{
    if (trackPath.empty() || !NameTheSameFile(trackPath, imagePath)) {
        return {};
    }
    return "the image " + QuotePath(imagePath) + " would replace the track file " +
           QuotePath(trackPath);
}

std::string WriteImageFile(const std::string &path, std::string_view bytes)
{
    if (const std::string problem = WriteWholeFile(path, bytes); !problem.empty()) {
        return "cannot write " + QuotePath(path) + ": " + problem;
    }
    return {};
}

} // namespace pelmora
