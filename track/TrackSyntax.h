#pragma once

// The numeric syntax of track files, as scanners over bytes in the spirit of std::from_chars:
// each takes [first, last) and returns where its field stops, or first when none starts there.
// A field ends at the first byte that cannot continue it; that byte is left to the next field.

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

constexpr const char *SkipDigits(const char *first, const char *last)
{
    while (first != last && IsDigit(*first)) {
        ++first;
    }
    return first;
}

constexpr const char *SkipSign(const char *first, const char *last)
{
    return first != last && (*first == '+' || *first == '-') ? first + 1 : first;
}

// [+|-] digit {digit}. Decimal only: "0x10" stops before the x.
constexpr const char *ScanInteger(const char *first, const char *last)
{
    const char *digits = SkipSign(first, last);
    const char *stop = SkipDigits(digits, last);
    return stop == digits ? first : stop;
}

// [+|-] {digit} [. {digit}] [(e|E) [+|-] digit {digit}], with a digit on at least one side of
// the full stop. An exponent marker that is not completed fails the whole field.
constexpr const char *ScanReal(const char *first, const char *last)
{
    const char *mantissa = SkipSign(first, last);
    const char *stop = SkipDigits(mantissa, last);
    bool hasDigit = stop != mantissa;
    if (stop != last && *stop == '.') {
        const char *fraction = stop + 1;
        stop = SkipDigits(fraction, last);
        hasDigit = hasDigit || stop != fraction;
    }
    if (!hasDigit) {
        return first;
    }
    if (stop != last && (*stop == 'e' || *stop == 'E')) {
        const char *exponent = SkipSign(stop + 1, last);
        const char *end = SkipDigits(exponent, last);
        return end == exponent ? first : end;
    }
    return stop;
}

} // namespace tracksyntax
