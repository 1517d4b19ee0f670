#pragma once

#include "track/ByteSource.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

// The lines of a line-based track file (NMEA sentences, IGC records), scanned in blocks.

namespace pelmora::linescan {

// The input is streamed through this much memory, whatever its size.
constexpr std::size_t BlockSize = std::size_t{64} * 1024;
// The lines these formats are built of are under a hundred bytes: of a longer line, no more
// than this is held.
constexpr std::size_t LongestLine = 4096;

struct Line
{
    std::string_view text; // without its line end; of a longer line, the first LongestLine bytes
    long number = 0;       // from 1
    bool cut = false;      // longer than LongestLine
};

struct ScanEnd
{
    int error = 0; // the errno value of a failed read, 0 when the input was read to its end
    long line = 0; // where the read failed
    std::size_t column = 0;
};

// Hands visit each line of source in turn, until it returns false, in blocks and in bounded
// memory whatever the lengths of the lines; one carriage return before a line feed belongs to
// the line end, and a byte order mark before the first line is dropped.
template<class Visit> ScanEnd ScanLines(ByteSource &source, Visit &&visit)
{
    std::vector<char> buffer(LongestLine + BlockSize);
    std::size_t kept = 0; // the unfinished line the block before ended in, moved to the start
    long number = 1;
    bool skipping = false; // through the rest of a line handed over cut
    const auto hand = [&](const char *first, std::size_t length, bool cut) {
        std::string_view text(first, length);
        if (!cut && text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        if (number == 1 && text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        return visit(Line{text, number, cut});
    };
    for (;;) {
        const ByteSource::Block block = source.read(buffer.data() + kept, BlockSize);
        if (block.error != 0) {
            return {block.error, number, kept + 1};
        }
        const char *at = buffer.data();
        const char *search = at + kept; // the kept bytes hold no line end
        const char *const end = search + block.count;
        for (;;) {
            const auto *lineEnd =
                static_cast<const char *>(std::memchr(search, '\n', std::size_t(end - search)));
            if (!lineEnd) {
                break;
            }
            const auto length = std::size_t(lineEnd - at);
            if (!skipping && !hand(at, std::min(length, LongestLine), length > LongestLine)) {
                return {};
            }
            skipping = false;
            ++number;
            at = search = lineEnd + 1;
        }
        auto rest = std::size_t(end - at);
        if (block.count == 0) {
            if (rest > 0 && !skipping) {
                hand(at, rest, false);
            }
            return {};
        }
        if (skipping) {
            rest = 0;
        } else if (rest > LongestLine) {
            if (!hand(at, LongestLine, true)) {
                return {};
            }
            skipping = true;
            rest = 0;
        }
        std::memmove(buffer.data(), at, rest);
        kept = rest;
    }
}

} // namespace pelmora::linescan
