#pragma once

// The bytes the track file's syntax is built from.

namespace tracksyntax {

// The file's whitespace: tab, line feed, vertical tab, form feed, carriage return and space.
constexpr bool IsWhitespace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace tracksyntax
