#pragma once

#include "draw/TileMath.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where the map under the track comes from, as the user names it, and the reading of the
// sources that need no network: an MBTiles file and a folder of tiles. No Qt here: tile bytes
// are decoded by the map layer.
namespace pelmora {

enum class MapSourceKind
{
    TileServer, // an http or https URL template
    MBTiles,    // an SQLite file of tiles, rows numbered from the south
    TileFolder  // a folder laid out Z/X/Y.png or .jpg, rows numbered from the north
};

struct MapSource
{
    MapSourceKind kind = MapSourceKind::TileServer;
    std::string location;    // the URL template, the .mbtiles file or the folder, as given
    std::string attribution; // drawn small in the canvas's lower left corner; may be empty
    std::string name;        // as the Map menu lists it
    int minLevel = 0;
    int maxLevel = DefaultMaxTileLevel;
    friend bool operator==(const MapSource &, const MapSource &) = default;
};

inline constexpr std::string_view OpenStreetMapTemplate =
    "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view OpenStreetMapAttribution = "\u00a9 OpenStreetMap contributors";
// OpenStreetMap's own tile server, named "OpenStreetMap", with its attribution.
[[nodiscard]] MapSource OpenStreetMap();

// A source as the command line's --map or the Map menu names it, checked for use before
// anything is drawn:
// - text starting "http://" or "https://" (any case of the scheme) is a URL template; it must
//   hold "{z}", "{x}" and "{y}" ("{r}" is allowed). Its attribution and name are its host name:
//   the text after "://" up to the first '/', ':' or '?'.
// - text ending ".mbtiles" (any case) is an MBTiles file: it must exist and open read-only as
//   SQLite with a "tiles" table (or view) that has the columns the tiles are read by. Its
//   attribution is the metadata "attribution" where there is one, its name the metadata "name"
//   or else the file's name (the last part of the path); minzoom and maxzoom, where given as
//   whole numbers within [0, HighestTileLevel], bound its levels, unless the bounds then cross,
//   when neither is taken.
// - any other text is a tile folder: it must be an existing directory. Its name is the folder's
//   own name; no attribution.
// The problem, when there is one, is a sentence without a trailing full stop, naming the
// source as given (control bytes shown as \xNN): "the map file /x/y.mbtiles does not exist",
// "the map file /x is not an MBTiles file", "the map folder /x does not exist", "the map folder
// /x is not a folder", "the tile URL https://a/{z}/{y}.png lacks {x}" (the first it lacks of
// {z}, {x} and {y}, in that order).
struct ResolvedMapSource
{
    std::optional<MapSource> source;
    std::string problem; // empty when source is set
};
[[nodiscard]] ResolvedMapSource ResolveMapSource(std::string_view text);

// The URL of a tile from a template: {z}, {x} and {y} replaced by the level, the column and the
// row (from the north) in decimal, {r} by nothing at a device pixel ratio of 1 or less and by
// "@2x" above it. Any other text is kept as it is.
[[nodiscard]] std::string TileUrl(std::string_view urlTemplate, int level, std::int64_t column,
                                  std::int64_t row, double deviceRatio);

// The tiles of a local source (an MBTiles file or a tile folder), read as they are asked for,
// the source opened read-only and never written.
class LocalTiles
{
public:
    // The reader of a source of kind MBTiles or TileFolder; none, with problem set as
    // ResolveMapSource words it, where it cannot be opened (or for a tile server: "the tile URL
    // https://... is not a local map").
    [[nodiscard]] static std::unique_ptr<LocalTiles> Open(const MapSource &source,
                                                          std::string &problem);
    virtual ~LocalTiles() = default;
    LocalTiles() = default;
    LocalTiles(const LocalTiles &) = delete;
    LocalTiles &operator=(const LocalTiles &) = delete;
    LocalTiles(LocalTiles &&) = delete;
    LocalTiles &operator=(LocalTiles &&) = delete;

    // The encoded bytes (PNG or JPEG) of the tile at level, column (in [0, 2^level)) and row
    // counted from the north; none where the source has no such tile or cannot read it, and for
    // a level, column or row outside the grid. An empty tile, or one larger than
    // LargestTileBytes, is treated as missing. In a folder the first there of Z/X/Y.png, .jpg
    // and .jpeg is the tile.
    [[nodiscard]] virtual std::optional<std::string> tile(int level, std::int64_t column,
                                                          std::int64_t row) const = 0;
};

// The largest tile body accepted from any source, as stored or as sent.
inline constexpr std::int64_t LargestTileBytes = 1 << 20;

} // namespace pelmora
