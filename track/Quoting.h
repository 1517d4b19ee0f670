#pragma once

#include <string>
#include <string_view>

// How messages show text that came from outside the program.
namespace pelmora {

// At most this many characters of a file's text appear in one message.
inline constexpr std::size_t LongestQuote = 40;

// A file's text in double quotes: bytes outside printable ASCII as \xNN, quotes and
// backslashes escaped, cut to LongestQuote characters between the quotes.
std::string QuoteFileText(std::string_view text);

// A file name as written, so that a UTF-8 name reads normally; only control bytes are shown
// as \xNN, so that a name can never break a line or reach the terminal as a command.
std::string EscapeControlBytes(std::string_view name);

// EscapeControlBytes in double quotes.
std::string QuotePath(std::string_view path);

} // namespace pelmora
