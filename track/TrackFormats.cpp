#include "track/TrackFormats.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pelmora {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view Whitespace = " \t\n\v\f\r";

// Whether text starts with prefix; nothing while text is a shorter start of it.
std::optional<bool> StartsWith(std::string_view text, std::string_view prefix, bool whole)
{
    if (text.size() >= prefix.size()) {
        return text.substr(0, prefix.size()) == prefix;
    }
    if (!whole && prefix.substr(0, text.size()) == text) {
        return std::nullopt;
    }
    return false;
}

// The local name of the first element of an XML document, skipping the declaration,
// comments, processing instructions and a document type. Nothing while it is not in text.
std::optional<std::string_view> RootElementName(std::string_view text)
{
    std::size_t at = 0;
    for (;;) {
        at = text.find('<', at);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view rest = text.substr(at);
        std::string_view end;
        if (rest.starts_with("<?")) {
            end = "?>";
        } else if (rest.starts_with("<!--")) {
            end = "-->";
        } else if (rest.starts_with("<!")) {
            end = ">";
        } else {
            const std::size_t nameEnd = rest.find_first_of(" \t\r\n/>", 1);
            if (nameEnd == std::string_view::npos) {
                return std::nullopt;
            }
            std::string_view name = rest.substr(1, nameEnd - 1);
            if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
                name.remove_prefix(colon + 1);
            }
            return name;
        }
        const std::size_t found = rest.find(end, 2);
        if (found == std::string_view::npos) {
            return std::nullopt;
        }
        at += found + end.size();
    }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether a first line names a latitude and a longitude column, in any case, quoted or not,
// between commas, semicolons or tabs.
bool IsCsvHeader(std::string_view line)
{
    constexpr std::array Latitude = {"lat"sv, "latitude"sv};
    constexpr std::array Longitude = {"lon"sv, "lng"sv, "long"sv, "longitude"sv};
    bool latitude = false, longitude = false;
    std::size_t at = 0;
    while (at <= line.size()) {
        std::size_t end = line.find_first_of(",;\t", at);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        std::string_view name = line.substr(at, end - at);
        const std::size_t first = name.find_first_not_of(" \r\"");
        const std::size_t last = name.find_last_not_of(" \r\"");
        name = first == std::string_view::npos ? ""sv : name.substr(first, last - first + 1);
        const auto named = [name](std::string_view known) {
            return EqualsIgnoringCase(name, known);
        };
        latitude = latitude || std::any_of(Latitude.begin(), Latitude.end(), named);
        longitude = longitude || std::any_of(Longitude.begin(), Longitude.end(), named);
        at = end + 1;
    }
    return latitude && longitude;
}

} // namespace

std::optional<TrackFormat> SniffFormat(std::string_view head, bool whole)
{
    whole = whole || head.size() >= SniffLength;
    // FIT: the header's size (12 or 14) in its first byte and ".FIT" at offset 8.
    if (!head.empty() && (head[0] == 12 || head[0] == 14)) {
        if (head.size() < 12 && !whole) {
            return std::nullopt;
        }
        if (head.size() >= 12 && head.substr(8, 4) == ".FIT") {
            return TrackFormat::Fit;
        }
    }
    const std::optional<bool> zip = StartsWith(head, "PK\x03\x04"sv, whole);
    if (!zip) {
        return std::nullopt;
    }
    if (*zip) {
        return TrackFormat::Kmz;
    }
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    const std::optional<bool> mark = StartsWith(head, ByteOrderMark, whole);
    if (!mark) {
        return std::nullopt; // perhaps a mark still coming
    }
    if (*mark) {
        head.remove_prefix(ByteOrderMark.size());
    }
    const std::size_t first = head.find_first_not_of(Whitespace);
    if (first == std::string_view::npos) {
        return whole ? std::optional(TrackFormat::Text) : std::nullopt;
    }
    const std::string_view text = head.substr(first);
    switch (text[0]) {
    case '<': {
        const std::optional<std::string_view> root = RootElementName(text);
        if (!root) {
            // GPX's reader says what is wrong with a document that does not get this far.
            return whole ? std::optional(TrackFormat::Gpx) : std::nullopt;
        }
        if (*root == "TrainingCenterDatabase") {
            return TrackFormat::Tcx;
        }
        return *root == "kml" ? TrackFormat::Kml : TrackFormat::Gpx;
    }
    case '{':
    case '[':
        return TrackFormat::GeoJson;
    case '$':
        return TrackFormat::Nmea;
    default:
        break;
    }
    // A number begins the text format, and none of the formats below.
    if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '+' || text[0] == '-' ||
        text[0] == '.') {
        return TrackFormat::Text;
    }
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos && !whole) {
        return std::nullopt;
    }
    if (IsCsvHeader(text.substr(0, lineEnd))) {
        return TrackFormat::Csv;
    }
    // A logger's file may begin with a line of its own before the sentences.
    if (const std::size_t sentence = text.find("\n$"); sentence != std::string_view::npos &&
                                                       sentence + 7 < text.size() &&
                                                       text[sentence + 7] == ',') {
        return TrackFormat::Nmea;
    }
    return text[0] == 'A' ? TrackFormat::Igc : TrackFormat::Text;
}

std::string_view FormatName(TrackFormat format)
{
    switch (format) {
    case TrackFormat::Text:
        return "text";
    case TrackFormat::Gpx:
        return "gpx";
    case TrackFormat::Fit:
        return "fit";
    case TrackFormat::Tcx:
        return "tcx";
    case TrackFormat::Kml:
        return "kml";
    case TrackFormat::Kmz:
        return "kmz";
    case TrackFormat::GeoJson:
        return "geojson";
    case TrackFormat::Nmea:
        return "nmea";
    case TrackFormat::Igc:
        return "igc";
    case TrackFormat::Csv:
        return "csv";
    }
    return "text";
}

} // namespace pelmora
