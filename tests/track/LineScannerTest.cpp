// The lines the scanner hands over against the lines of the text split as ScanLines says: over
// lines of every length to beyond the longest it holds, line feeds alone and after carriage
// returns, a byte order mark, a last line without a line end, and a source that gives its bytes
// in pieces of many sizes, so that lines and the windows of line feeds meet the blocks' ends.
#include "track/LineScanner.h"
#include "track/ByteSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace pelmora;
using linescan::LongestLine;

namespace {

struct Handed
{
    std::string text;
    long number = 0;
    bool cut = false;

    friend bool operator==(const Handed &, const Handed &) = default;
};

void PrintTo(const Handed &line, std::ostream *out)
{
    *out << line.number << (line.cut ? " cut " : " ") << line.text.size() << " bytes";
}

// The lines of text as ScanLines describes them, up to the first that stop says to stop at.
std::vector<Handed> SplitLines(std::string_view text, long stop)
{
    std::vector<Handed> lines;
    for (long number = 1; !text.empty() && number <= stop; ++number) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        const bool cut = line.size() > LongestLine;
        line = line.substr(0, LongestLine);
        if (!cut && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.remove_prefix(3);
        }
        lines.push_back({std::string(line), number, cut});
    }
    return lines;
}

// The bytes of a text in pieces of the sizes given, in turn.
class PieceSource : public ByteSource
{
public:
    PieceSource(std::string_view bytes, std::vector<std::size_t> pieces)
        : m_rest(bytes), m_pieces(std::move(pieces))
    {
    }
    Block read(char *buffer, std::size_t size) override
    {
        const std::size_t count =
            std::min({size, m_rest.size(), m_pieces[m_next++ % m_pieces.size()]});
        std::memcpy(buffer, m_rest.data(), count);
        m_rest.remove_prefix(count);
        return {count, 0};
    }

private:
    std::string_view m_rest;
    std::vector<std::size_t> m_pieces;
    std::size_t m_next = 0;
};

std::vector<Handed> ScannedLines(std::string_view text, const std::vector<std::size_t> &pieces,
                                 long stop)
{
    std::vector<Handed> lines;
    PieceSource source(text, pieces);
    const linescan::ScanEnd end = linescan::ScanLines(source, [&](const linescan::Line &line) {
        lines.push_back({std::string(line.text), line.number, line.cut});
        return line.number < stop;
    });
    EXPECT_EQ(end.error, 0);
    return lines;
}

// A text of lines of lengths drawn about the sizes that matter: the sixteen bytes of a vector,
// the sixty-four of a window, the longest line held.
std::string Text(std::mt19937_64 &random)
{
    static const std::vector<std::size_t> Lengths = {0,
                                                     1,
                                                     2,
                                                     15,
                                                     16,
                                                     17,
                                                     31,
                                                     32,
                                                     33,
                                                     42,
                                                     62,
                                                     63,
                                                     64,
                                                     65,
                                                     127,
                                                     128,
                                                     129,
                                                     300,
                                                     LongestLine - 1,
                                                     LongestLine,
                                                     LongestLine + 1,
                                                     3 * LongestLine};
    std::string text = random() % 5 == 0 ? "\xEF\xBB\xBF" : "";
    const int lines = 1 + static_cast<int>(random() % 200);
    for (int k = 0; k < lines; ++k) {
        const std::size_t length =
            random() % 4 == 0 ? Lengths[random() % Lengths.size()] : random() % 90;
        for (std::size_t i = 0; i < length; ++i) {
            text += "B0123456789 ,;\r\x80"[random() % 16];
        }
        if (k + 1 < lines || random() % 2 == 0) {
            text += random() % 3 == 0 ? "\r\n" : "\n";
        }
    }
    return text;
}

TEST(LineScanner, HandsOverTheLinesOfTheTextInPiecesOfAnySize)
{
    const std::vector<std::vector<std::size_t>> pieces = {
        {std::size_t{1} << 20}, {1}, {7, 64, 1, 65}, {63, 4096, 65536}, {65535, 2, 100000}};
    std::mt19937_64 random(3);
    for (int round = 0; round < 300; ++round) {
        const std::string text = Text(random);
        const long stop = random() % 4 == 0 ? 1 + static_cast<long>(random() % 50) : 1L << 30;
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<Handed> expected = SplitLines(text, stop);
        for (const std::vector<std::size_t> &sizes : pieces) {
            SCOPED_TRACE("pieces of " + std::to_string(sizes.front()));
            EXPECT_EQ(ScannedLines(text, sizes, stop), expected);
        }
    }
}

// Line feeds at each place of the windows and of the blocks, one line of each length up to
// two windows and beyond, many times, so that each length ends at every place of a block.
TEST(LineScanner, FindsEveryLineFeedWhereverItFalls)
{
    std::string text;
    for (int repeat = 0; repeat < 40; ++repeat) {
        for (std::size_t length = 0; length < 150; ++length) {
            text += std::string(length, 'x') + "\n";
        }
    }
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1000}, std::size_t{65536}}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(ScannedLines(text, {piece}, 1L << 30), SplitLines(text, 1L << 30));
    }
}

} // namespace
