/*
 * Turns text from outside the program into text a message can show. Each byte is kept as it is,
 * escaped with a backslash, or written as \xNN by one shared helper. QuoteFileText also caps what
 * stands between its quotes at LongestQuote bytes, while QuotePath puts EscapeControlBytes in
 * quotes with no cap.
 */
#include "track/Quoting.h"

#include <cstdio>

namespace pelmora {

namespace {

std::string Escaped(unsigned char c)
{
    // Five bytes hold the four of \xNN and the terminating null; 0x1B, for example, becomes \x1B.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    return escaped;
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::string QuoteFileText(std::string_view text)
{
    std::string inner;
    for (const unsigned char c : text) {
        std::string piece;
        if (c == '"' || c == '\\') {
            piece = {'\\', static_cast<char>(c)};
        } else if (IsControl(c) || c > 0x7F) {
            piece = Escaped(c);
        } else {
            piece = std::string(1, static_cast<char>(c));
        }
        // A piece that would pass the cap ends the quote: with 38 bytes kept, a four-byte \xNN is
        // left out even though two bytes of room remain.
        if (inner.size() + piece.size() > LongestQuote) {
            break; // whole escapes only
        }
        inner += piece;
    }
    return '"' + inner + '"';
}

std::string EscapeControlBytes(std::string_view name)
{
    std::string escaped;
    for (const unsigned char c : name) {
        escaped += IsControl(c) ? Escaped(c) : std::string(1, static_cast<char>(c));
    }
    return escaped;
}

std::string QuotePath(std::string_view path)
{
    return '"' + EscapeControlBytes(path) + '"';
}

} // namespace pelmora
