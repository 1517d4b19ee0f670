#pragma once

#include "track/ByteSource.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The line feeds in [from, end), in order. Where the machine has SSE2, sixty-four bytes at a
// time are looked at, sixteen at once, into a word with a bit for each line feed; a line is then
// a look at the word. Bytes up to readableEnd (end or after it) may be read.
class LineFeeds
{
public:
    LineFeeds(const char *from, const char *end, [[maybe_unused]] const char *readableEnd)
        : m_window(from), m_end(end)
#if defined(__SSE2__)
          ,
          m_readableEnd(readableEnd)
#endif
    {
#if defined(__SSE2__)
        look();
#endif
    }

    // The next line feed, or nullptr where there is none before end.
    [[gnu::always_inline]] const char *next()
    {
#if defined(__SSE2__)
        while (m_feeds == 0) {
            m_window += Window;
            if (m_window >= m_end) {
                return nullptr;
            }
            look();
        }
        const char *const feed = m_window + std::countr_zero(m_feeds);
        m_feeds &= m_feeds - 1;
        return feed;
#else
        const auto *feed = static_cast<const char *>(
            std::memchr(m_window, '\n', static_cast<std::size_t>(m_end - m_window)));
        m_window = feed != nullptr ? feed + 1 : m_end;
        return feed;
#endif
    }

private:
#if defined(__SSE2__)
    static constexpr std::ptrdiff_t Window = 64;

    // The line feeds of the window that starts at m_window, up to m_end.
    void look()
    {
        const std::ptrdiff_t before = m_end - m_window;
        if (m_readableEnd - m_window >= Window) {
            const __m128i feed = _mm_set1_epi8('\n');
            const auto feedsAt = [this, feed](std::ptrdiff_t k) {
                const __m128i bytes =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_window + 16 * k));
                return static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed))));
            };
            m_feeds = feedsAt(0) | feedsAt(1) << 16 | feedsAt(2) << 32 | feedsAt(3) << 48;
            if (before < Window) {
                m_feeds &= (std::uint64_t{1} << before) - 1;
            }
            return;
        }
        // The last bytes of the memory, one at a time.
        m_feeds = 0;
        for (std::ptrdiff_t k = 0; k < std::min(before, Window); ++k) {
            m_feeds |= static_cast<std::uint64_t>(m_window[k] == '\n' ? 1 : 0) << k;
        }
    }

    std::uint64_t m_feeds = 0; // of the window, those not handed out yet
#endif
    const char *m_window; // where the window starts; without SSE2, where the search goes on
    const char *m_end;
#if defined(__SSE2__)
    const char *m_readableEnd;
#endif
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
        const char *const search = at + kept; // the kept bytes hold no line end
        const char *const end = search + block.count;
        LineFeeds feeds(search, end, buffer.data() + buffer.size());
        while (const char *const lineEnd = feeds.next()) {
            const auto length = std::size_t(lineEnd - at);
            if (!skipping && !hand(at, std::min(length, LongestLine), length > LongestLine)) {
                return {};
            }
            skipping = false;
            ++number;
            at = lineEnd + 1;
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
