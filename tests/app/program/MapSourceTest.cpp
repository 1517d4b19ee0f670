// The map's sources: how the text naming one is read, the URLs of a tile server, and the tiles
// of an MBTiles file and of a folder, read without ever writing either.
#include "app/program/MapSource.h"
#include "tests/support/MBTilesWriter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace pelmora {

// Google Test looks this printer up in MapSource's own namespace and uses it when an expectation
// on a MapSource, or on an optional holding one, fails. It writes every field, with the kind as
// its integer value.
void PrintTo(const MapSource &source, std::ostream *out)
{
    *out << "{kind " << static_cast<int>(source.kind) << ", location \"" << source.location
         << "\", attribution \"" << source.attribution << "\", name \"" << source.name
         << "\", levels " << source.minLevel << ".." << source.maxLevel << "}";
}

} // namespace pelmora

using namespace pelmora;
using namespace pelmora::testing;
namespace fs = std::filesystem;

namespace {

// A folder in the temporary folder, removed with all it holds when it goes out of scope.
class TempFolder
{
public:
    // Uses TMPDIR when it is set and not empty, and /tmp otherwise. mkdtemp replaces the six X's
    // in the string's own buffer and makes the folder. On failure the constructor throws, so no
    // test runs without its folder.
    TempFolder()
    {
        const char *folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/pelmora-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        m_path = pattern;
    }
    // The error_code overload keeps the destructor from throwing. A folder that cannot be removed
    // is left behind without a word.
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // Copies and moves are deleted so that only one object ever removes the folder. A copy would
    // remove it a second time, or remove it while the other still points at it.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    TempFolder(TempFolder &&) = delete;
    TempFolder &operator=(TempFolder &&) = delete;

    // The path as mkdtemp filled it in, with no trailing slash.
    [[nodiscard]] const std::string &path() const { return m_path; }
    // Joins with a single "/" and normalises nothing. Names holding slashes pass through, so
    // folder / "2/1/0.png" gives "<path>/2/1/0.png".
    [[nodiscard]] std::string operator/(std::string_view name) const
    {
        return m_path + "/" + std::string(name);
    }

private:
    std::string m_path;
};

// Writes bytes to path, making the folders on the way.
void WriteFile(const std::string &path, std::string_view bytes)
{
    // Makes every missing folder on the way, e.g. "1" and "1/0" for "1/0/0.png". Folders that
    // already exist are left as they are.
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the next line reads it.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "{dir}" in text replaced by folder, and "{relative}" by folder as reached from the working
// folder.
std::string InFolder(std::string text, const std::string &folder)
{
    // fs::relative is worked out against the working folder at the moment of the call, so the
    // "{relative}" form names the same folder as "{dir}".
    const std::pair<std::string_view, std::string> names[] = {
        {"{dir}", folder}, {"{relative}", fs::relative(folder).string()}};
    for (const auto &[name, path] : names) {
        // The search starts again just past the inserted path, so a path that happens to hold a
        // name is not replaced again. With "{dir}/a" and folder "/t/x", the name is found at 0 and
        // replaced, and the next search starts at 0 + 4.
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + path.size())) {
            text.replace(at, name.size(), path);
        }
    }
    return text;
}

// Builds the aggregate in MapSource's field order. By default the levels run from 0 to
// DefaultMaxTileLevel, which is what a source gets when nothing bounds its levels.
MapSource Source(MapSourceKind kind, std::string location, std::string attribution,
                 std::string name, int minLevel = 0, int maxLevel = DefaultMaxTileLevel)
{
    return {kind, std::move(location), std::move(attribution), std::move(name), minLevel, maxLevel};
}

TEST(MapSource, OpenStreetMapIsItsOwnServerWithItsAttribution)
{
    EXPECT_EQ(OpenStreetMap(), Source(MapSourceKind::TileServer, std::string(OpenStreetMapTemplate),
                                      "\u00a9 OpenStreetMap contributors", "OpenStreetMap"));
}

// The cases fix these rules. {r} becomes "@2x" for any ratio above 1 (1.25 and 2) and nothing
// otherwise (1 and 0.5). Only the lowercase {z}, {x}, {y} and {r} are replaced. The text is read
// once, left to right, so "{{z}}" becomes "{2}" and the result is not searched again.
TEST(MapSource, TileUrlFillsTheTemplate)
{
    struct Case
    {
        const char *name;
        std::string_view urlTemplate;
        int level;
        std::int64_t column;
        std::int64_t row;
        double deviceRatio;
        std::string_view url;
    };
    // The last column and row at the deepest level, 2^HighestTileLevel - 1. The expected URL shows
    // level 30 and index 1073741823, so the numbers are written out in full.
    const std::int64_t last = (std::int64_t{1} << HighestTileLevel) - 1;
    const Case cases[] = {
        {"a plain template", "https://127.0.0.1/{z}/{x}/{y}.png", 3, 4, 5, 1,
         "https://127.0.0.1/3/4/5.png"},
        {"{r} at a ratio of 1 is nothing", "https://127.0.0.1/{z}/{x}/{y}{r}.png", 1, 0, 1, 1,
         "https://127.0.0.1/1/0/1.png"},
        {"{r} at a ratio of 2 is @2x", "https://127.0.0.1/{z}/{x}/{y}{r}.png", 1, 0, 1, 2,
         "https://127.0.0.1/1/0/1@2x.png"},
        {"{r} just above 1 is @2x", "https://127.0.0.1/{y}{r}", 1, 0, 1, 1.25,
         "https://127.0.0.1/1@2x"},
        {"{r} below 1 is nothing", "https://127.0.0.1/{y}{r}", 1, 0, 1, 0.5, "https://127.0.0.1/1"},
        {"the last tile of the deepest level", "https://127.0.0.1/{z}/{x}/{y}.png",
         HighestTileLevel, last, last, 1, "https://127.0.0.1/30/1073741823/1073741823.png"},
        {"each field wherever and as often as it stands",
         "http://127.0.0.1/t?z={z}&x={x}&y={y}&again={y},{x},{z}{r}{r}", 7, 10, 20, 2,
         "http://127.0.0.1/t?z=7&x=10&y=20&again=20,10,7@2x@2x"},
        {"other braces kept", "https://127.0.0.1/{s}/{Z}/{x}{/{y}}{", 2, 1, 3, 1,
         "https://127.0.0.1/{s}/{Z}/1{/3}{"},
        {"a replacement is not read again", "https://127.0.0.1/{{z}}", 2, 0, 0, 1,
         "https://127.0.0.1/{2}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileUrl(c.urlTemplate, c.level, c.column, c.row, c.deviceRatio), c.url);
    }
}

// The files the text of a source can name, made once for each test that needs them.
class MapFiles : public ::testing::Test
{
protected:
    // One folder per test, with a file for each way ResolveMapSource and Open sort a location.
    // plain.MBTiles has no metadata, and view.mbtiles keeps its tiles in a view and has an empty
    // name. text.mbtiles is not SQLite at all. corrupt.mbtiles is a header over nothing but 0xFF
    // bytes. dir.mbtiles is a folder, and track.gpx is a file where a folder is wanted.
    void SetUp() override
    {
        const std::vector<MBTile> someTiles = {{0, 0, 0, "world"}};
        MakeMBTiles(m_folder / "alps.mbtiles", someTiles,
                    Metadata{{"attribution", "\u00a9 Alpine maps"},
                             {"name", "The Alps"},
                             {"minzoom", "3"},
                             {"maxzoom", "12"},
                             {"format", "png"}});
        MakeMBTiles(m_folder / "plain.MBTiles", someTiles, std::nullopt);
        MakeMBTiles(m_folder / "odd?#%41 name.mbtiles", someTiles, Metadata{{"name", "Odd"}});
        MakeMBTiles(m_folder / "view.mbtiles", someTiles, Metadata{{"name", ""}}, Layout::View);
        WriteFile(m_folder / "text.mbtiles", "zoom_level,tile_column,tile_row\n0,0,0\n");
        // The length of 16 keeps the header's final NUL. The plain const char * constructor would
        // stop at that embedded NUL and leave the header one byte short.
        WriteFile(m_folder / "corrupt.mbtiles",
                  std::string("SQLite format 3\0", 16) + std::string(200, '\xff'));
        {
            // Each Writer lives in its own block, so it is gone before any test opens the file it
            // wrote.
            Writer writer(m_folder / "no-tiles.mbtiles");
            // A database whose only table is not called tiles.
            writer.run("CREATE TABLE map (zoom_level, tile_column, tile_row, tile_data)");
        }
        {
            Writer writer(m_folder / "other-columns.mbtiles");
            // A tiles table whose columns do not bear the MBTiles names.
            writer.run("CREATE TABLE tiles (z, x, y, data)");
        }
        fs::create_directories(m_folder / "dir.mbtiles");
        fs::create_directories(m_folder / "tiles");
        WriteFile(m_folder / "track.gpx", "<gpx/>");
    }

    // Made anew for each test and removed, with all it holds, when the fixture goes.
    TempFolder m_folder;
};

// The cases fix these rules. A server is named by its host, cut at a port or a query. A URL
// missing several of {z}, {x} and {y} is reported by the first in that order. An MBTiles file
// takes its name from its metadata, or from its file name when that is missing or empty. A folder
// is named by its last part, after trailing slashes and "." are set aside. Any other scheme is
// read as a folder. Control bytes in a problem are written as \x escapes.
TEST_F(MapFiles, ResolveMapSourceNamesEachKindOrItsProblem)
{
    using enum MapSourceKind;
    struct Case
    {
        const char *name;
        std::string text; // "{dir}" stands for the test's folder, here and below
        std::optional<MapSource> source;
        std::string problem;
    };
    const Case cases[] = {
        {"a tile server, named by its host", "https://127.0.0.1/{z}/{x}/{y}.png",
         Source(TileServer, "https://127.0.0.1/{z}/{x}/{y}.png", "127.0.0.1", "127.0.0.1"), ""},
        {"the scheme in any case, the host up to a port",
         "HTTP://127.0.0.1:8080/{z}/{x}/{y}{r}.png",
         Source(TileServer, "HTTP://127.0.0.1:8080/{z}/{x}/{y}{r}.png", "127.0.0.1", "127.0.0.1"),
         ""},
        {"the host up to a query", "Https://127.0.0.1?x={x}&y={y}&z={z}",
         Source(TileServer, "Https://127.0.0.1?x={x}&y={y}&z={z}", "127.0.0.1", "127.0.0.1"), ""},
        {"a tile URL lacking {z}", "https://127.0.0.1/{x}/{y}.png", std::nullopt,
         "the tile URL https://127.0.0.1/{x}/{y}.png lacks {z}"},
        {"a tile URL lacking {x}", "https://127.0.0.1/{z}/{y}.png", std::nullopt,
         "the tile URL https://127.0.0.1/{z}/{y}.png lacks {x}"},
        {"a tile URL lacking {y}", "http://127.0.0.1/{z}/{x}", std::nullopt,
         "the tile URL http://127.0.0.1/{z}/{x} lacks {y}"},
        {"a tile URL lacking all three names the first", "https://127.0.0.1/b", std::nullopt,
         "the tile URL https://127.0.0.1/b lacks {z}"},
        {"MBTiles with its metadata", "{dir}/alps.mbtiles",
         Source(MBTiles, "{dir}/alps.mbtiles", "\u00a9 Alpine maps", "The Alps", 3, 12), ""},
        {"MBTiles without metadata, its suffix in any case", "{dir}/plain.MBTiles",
         Source(MBTiles, "{dir}/plain.MBTiles", "", "plain.MBTiles"), ""},
        {"MBTiles by a name of URI syntax", "{dir}/odd?#%41 name.mbtiles",
         Source(MBTiles, "{dir}/odd?#%41 name.mbtiles", "", "Odd"), ""},
        {"MBTiles by a path starting //", "/{dir}/alps.mbtiles",
         Source(MBTiles, "/{dir}/alps.mbtiles", "\u00a9 Alpine maps", "The Alps", 3, 12), ""},
        {"MBTiles by a relative path", "{relative}/alps.mbtiles",
         Source(MBTiles, "{relative}/alps.mbtiles", "\u00a9 Alpine maps", "The Alps", 3, 12), ""},
        {"MBTiles of a view, with an empty name", "{dir}/view.mbtiles",
         Source(MBTiles, "{dir}/view.mbtiles", "", "view.mbtiles"), ""},
        {"a missing MBTiles file", "{dir}/missing.mbtiles", std::nullopt,
         "the map file {dir}/missing.mbtiles does not exist"},
        {"an MBTiles file in a missing folder", "{dir}/nowhere/alps.mbtiles", std::nullopt,
         "the map file {dir}/nowhere/alps.mbtiles does not exist"},
        {"a text file", "{dir}/text.mbtiles", std::nullopt,
         "the map file {dir}/text.mbtiles is not an MBTiles file"},
        {"an SQLite header over nothing", "{dir}/corrupt.mbtiles", std::nullopt,
         "the map file {dir}/corrupt.mbtiles is not an MBTiles file"},
        {"SQLite without tiles", "{dir}/no-tiles.mbtiles", std::nullopt,
         "the map file {dir}/no-tiles.mbtiles is not an MBTiles file"},
        {"tiles without the MBTiles columns", "{dir}/other-columns.mbtiles", std::nullopt,
         "the map file {dir}/other-columns.mbtiles is not an MBTiles file"},
        {"a folder named as MBTiles", "{dir}/dir.mbtiles", std::nullopt,
         "the map file {dir}/dir.mbtiles is not an MBTiles file"},
        {"a tile folder", "{dir}/tiles", Source(TileFolder, "{dir}/tiles", "", "tiles"), ""},
        {"a tile folder with a trailing slash", "{dir}/tiles//",
         Source(TileFolder, "{dir}/tiles//", "", "tiles"), ""},
        {"a tile folder as its own '.'", "{dir}/tiles/.",
         Source(TileFolder, "{dir}/tiles/.", "", "tiles"), ""},
        {"a missing folder", "{dir}/nowhere", std::nullopt,
         "the map folder {dir}/nowhere does not exist"},
        {"another scheme is a folder", "ftp://a/{z}/{x}/{y}", std::nullopt,
         "the map folder ftp://a/{z}/{x}/{y} does not exist"},
        {"a file that is no folder", "{dir}/track.gpx", std::nullopt,
         "the map folder {dir}/track.gpx is not a folder"},
        {"control bytes shown escaped", "{dir}/no\nwhere", std::nullopt,
         "the map folder {dir}/no\\x0Awhere does not exist"},
    };
    // The wanted location and problem get the same substitution as the text, so each case is
    // written once for whatever folder mkdtemp made.
    const std::string &dir = m_folder.path();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<MapSource> wanted = c.source;
        if (wanted) {
            wanted->location = InFolder(wanted->location, dir);
        }
        const ResolvedMapSource resolved = ResolveMapSource(InFolder(c.text, dir));
        EXPECT_EQ(resolved.source, wanted);
        EXPECT_EQ(resolved.problem, InFolder(c.problem, dir));
    }
}

// Going by the cases, a bound counts only when it is a whole number from 0 to 30 with nothing
// around it, under exactly the lowercase key. A bad bound is dropped alone: a minzoom of -1 falls
// back to 0 and keeps the maxzoom of 9. When the bounds cross, both are dropped. That includes a
// minzoom of 20 against the default maximum.
TEST(MapSource, MBTilesMetadataBoundsTheLevelsWhereItMakesSense)
{
    struct Case
    {
        const char *name;
        Metadata metadata;
        int minLevel;
        int maxLevel;
    };
    const Case cases[] = {
        {"both bounds", {{"minzoom", "2"}, {"maxzoom", "14"}}, 2, 14},
        {"minzoom alone", {{"minzoom", "5"}}, 5, DefaultMaxTileLevel},
        {"maxzoom alone, beyond the default", {{"maxzoom", "22"}}, 0, 22},
        {"the deepest level", {{"maxzoom", "30"}}, 0, 30},
        {"a level beyond the deepest",
         {{"minzoom", "1"}, {"maxzoom", "31"}},
         1,
         DefaultMaxTileLevel},
        {"a negative level", {{"minzoom", "-1"}, {"maxzoom", "9"}}, 0, 9},
        {"not a whole number", {{"minzoom", "4.5"}, {"maxzoom", "9 "}}, 0, DefaultMaxTileLevel},
        {"an empty value", {{"minzoom", ""}, {"maxzoom", "7"}}, 0, 7},
        {"crossing bounds", {{"minzoom", "12"}, {"maxzoom", "3"}}, 0, DefaultMaxTileLevel},
        {"minzoom beyond the default", {{"minzoom", "20"}}, 0, DefaultMaxTileLevel},
        {"names of another case", {{"MinZoom", "4"}, {"MAXZOOM", "8"}}, 0, DefaultMaxTileLevel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so each file holds only that case's metadata. It is made
        // with no tiles at all.
        const TempFolder folder;
        const std::string path = folder / "levels.mbtiles";
        MakeMBTiles(path, {}, c.metadata);
        const ResolvedMapSource resolved = ResolveMapSource(path);
        ASSERT_EQ(resolved.problem, "");
        EXPECT_EQ(resolved.source, Source(MapSourceKind::MBTiles, path, "", "levels.mbtiles",
                                          c.minLevel, c.maxLevel));
    }
}

// One expected read. The row is counted from the north, as the map counts it. An empty optional
// means no tile is to be found.
struct ReadCase
{
    const char *name;
    int level;
    std::int64_t column;
    std::int64_t row; // from the north
    std::optional<std::string> bytes;
};

// Reads every case twice, so that each read also follows every other kind of read.
void ExpectReads(const LocalTiles &tiles, const std::vector<ReadCase> &cases)
{
    for (const char *pass : {"first pass", "second pass"}) {
        SCOPED_TRACE(pass);
        for (const ReadCase &c : cases) {
            SCOPED_TRACE(c.name);
            const std::optional<std::string> bytes = tiles.tile(c.level, c.column, c.row);
            ASSERT_EQ(bytes.has_value(), c.bytes.has_value());
            if (bytes) {
                EXPECT_EQ(bytes->size(), c.bytes->size());
                EXPECT_TRUE(*bytes == *c.bytes);
            }
        }
    }
}

// MBTiles counts rows from the south, so the map's row r at level z is stored as row 2^z - 1 - r.
// At level 2, row 0 is stored as row 3. Rows and columns outside the grid must be refused by their
// bounds: row 1 at level 0 maps to stored row -1, which does hold bytes here. Tiles of exactly
// LargestTileBytes are read, while larger and empty ones are not.
TEST(MapSource, MBTilesTilesAreReadByTheirRowFromTheSouth)
{
    const std::string largest(LargestTileBytes, 'L');
    // Where each tile lies, as MBTiles numbers rows; the ones outside the grid are there to be
    // refused rather than found.
    const std::vector<MBTile> stored = {
        {0, 0, 0, "world"},
        {1, 0, 1, "north-west"},
        {1, 1, 0, "south-east"},
        {2, 3, 3, "north-east at 2"},
        {3, 0, 7, largest + 'L'},
        {3, 1, 7, largest},
        {3, 2, 7, ""},
        {0, 1, 0, "east of the grid"},
        {0, 0, -1, "south of the grid"},
        {HighestTileLevel + 1, 0, (std::int64_t{1} << (HighestTileLevel + 1)) - 1, "too deep"},
    };
    const std::vector<ReadCase> reads = {
        {"the world", 0, 0, 0, "world"},
        {"north-west at 1 is TMS row 1", 1, 0, 0, "north-west"},
        {"south-east at 1 is TMS row 0", 1, 1, 1, "south-east"},
        {"north-east at 2 is TMS row 3", 2, 3, 0, "north-east at 2"},
        {"a tile not stored", 1, 0, 1, std::nullopt},
        {"a level not stored", 5, 0, 0, std::nullopt},
        {"one byte over the largest", 3, 0, 0, std::nullopt},
        {"the largest", 3, 1, 0, largest},
        {"an empty tile", 3, 2, 0, std::nullopt},
        {"a column east of the grid", 0, 1, 0, std::nullopt},
        {"a row north of the grid, TMS row 1 at level 0", 0, 0, -1, std::nullopt},
        {"a row south of the grid, TMS row -1 at level 0", 0, 0, 1, std::nullopt},
        {"a level beyond the deepest", HighestTileLevel + 1, 0, 0, std::nullopt},
        {"a negative level", -1, 0, 0, std::nullopt},
    };
    // The reader must find tiles alike whether tiles is a table or a view.
    for (const Layout layout : {Layout::Table, Layout::View}) {
        SCOPED_TRACE(layout == Layout::Table ? "a tiles table" : "a tiles view");
        const TempFolder folder;
        const std::string path = folder / "tiles.mbtiles";
        MakeMBTiles(path, stored, Metadata{}, layout);
        // Set beforehand, so the check that follows shows Open clearing the problem on success.
        std::string problem = "unset";
        const auto tiles = LocalTiles::Open(Source(MapSourceKind::MBTiles, path, "", ""), problem);
        ASSERT_NE(tiles, nullptr);
        EXPECT_EQ(problem, "");
        ExpectReads(*tiles, reads);
    }
}

// The database has pages of 1024 bytes. One tile is read before the damage, so that the overwrite
// is known to hit the page the tiles live on.
TEST(MapSource, ACorruptTilePageGivesMissingTiles)
{
    const TempFolder folder;
    const std::string path = folder / "corrupt.mbtiles";
    // Pages of 1024 bytes: the schema on page 1, the tiles table's root on page 2.
    MakeMBTiles(path, {{0, 0, 0, "world"}, {1, 0, 0, "south-west"}}, Metadata{{"name", "Damaged"}},
                Layout::Table, "PRAGMA page_size = 1024");
    {
        std::string problem;
        const auto tiles = LocalTiles::Open(Source(MapSourceKind::MBTiles, path, "", ""), problem);
        ASSERT_NE(tiles, nullptr);
        ASSERT_EQ(tiles->tile(1, 0, 1), "south-west"); // the page is where it is thought to be
    }
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        // Pages are numbered from 1, so byte 1024 is the start of page 2, the tiles table's root.
        // It is overwritten in full with 0x5A bytes.
        file.seekp(1024);
        const std::string junk(1024, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Resolving still succeeds and takes its name from the metadata. Only reading the tiles fails,
    // and then as missing tiles rather than as an error.
    const ResolvedMapSource resolved = ResolveMapSource(path);
    EXPECT_EQ(resolved.source,
              Source(MapSourceKind::MBTiles, path, "", "Damaged", 0, DefaultMaxTileLevel));
    std::string problem;
    const auto tiles = LocalTiles::Open(Source(MapSourceKind::MBTiles, path, "", ""), problem);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->tile(0, 0, 0), std::nullopt);
    EXPECT_EQ(tiles->tile(1, 0, 1), std::nullopt);
}

// In a folder the rows are counted from the north, as the map counts them, with no flip. The first
// name found of .png, .jpg and .jpeg wins. Other suffixes, empty files, files over
// LargestTileBytes and entries that are not regular files all count as no tile.
TEST(MapSource, FolderTilesArePngThenJpgThenJpegWithRowsFromTheNorth)
{
    const TempFolder folder;
    const std::string largest(LargestTileBytes, 'L');
    const std::map<std::string, std::string> files = {
        {"1/0/0.png", "png over jpg"},
        {"1/0/0.jpg", "jpg under png"},
        {"1/0/1.jpg", "jpg over jpeg"},
        {"1/0/1.jpeg", "jpeg under jpg"},
        {"1/1/0.jpeg", "jpeg alone"},
        {"1/1/1.gif", "not a tile's name"},
        {"2/0/0.png", ""},
        {"2/0/1.png", largest},
        {"0/1/0.png", "east of the grid"},
        {"0/0/-1.png", "north of the grid"},
        {"31/0/0.png", "too deep"},
    };
    for (const auto &[name, bytes] : files) {
        WriteFile(folder / name, bytes);
    }
    // Over the largest, as a sparse file: its size alone must turn it away.
    WriteFile(folder / "2/1/0.png", "");
    // resize_file grows the file without writing its bytes, so only its size can show that it is
    // too large.
    fs::resize_file(folder / "2/1/0.png", LargestTileBytes + 1);
    fs::create_directories(folder / "2/1/1.png");
    // Opening a FIFO for reading waits for a writer, so this case only passes if the reader turns
    // the FIFO away without waiting on it.
    ASSERT_EQ(::mkfifo((folder / "2/1/2.png").c_str(), 0600), 0);

    const std::vector<ReadCase> reads = {
        {"png before jpg", 1, 0, 0, "png over jpg"},
        {"jpg before jpeg, row 1 from the north", 1, 0, 1, "jpg over jpeg"},
        {"jpeg alone", 1, 1, 0, "jpeg alone"},
        {"no tile of those names", 1, 1, 1, std::nullopt},
        {"a level not there", 4, 0, 0, std::nullopt},
        {"an empty file", 2, 0, 0, std::nullopt},
        {"the largest", 2, 0, 1, largest},
        {"one byte over the largest", 2, 1, 0, std::nullopt},
        {"a folder of a tile's name", 2, 1, 1, std::nullopt},
        {"a FIFO of a tile's name", 2, 1, 2, std::nullopt},
        {"a column east of the grid", 0, 1, 0, std::nullopt},
        {"a row north of the grid", 0, 0, -1, std::nullopt},
        {"a level beyond the deepest", HighestTileLevel + 1, 0, 0, std::nullopt},
    };
    // A location with a trailing slash must read exactly as one without.
    for (const std::string &location : {folder.path(), folder.path() + "/"}) {
        SCOPED_TRACE(location);
        std::string problem = "unset";
        const auto tiles =
            LocalTiles::Open(Source(MapSourceKind::TileFolder, location, "", ""), problem);
        ASSERT_NE(tiles, nullptr);
        EXPECT_EQ(problem, "");
        ExpectReads(*tiles, reads);
    }
}

// On each of these Open returns null and names the reason in problem. A tile server is refused
// because its tiles are not local.
TEST_F(MapFiles, OpenNamesWhatCannotBeRead)
{
    using enum MapSourceKind;
    struct Case
    {
        const char *name;
        MapSourceKind kind;
        std::string location;
        std::string problem;
    };
    const Case cases[] = {
        {"a tile server", TileServer, "https://127.0.0.1/{z}/{x}/{y}.png",
         "the tile URL https://127.0.0.1/{z}/{x}/{y}.png is not a local map"},
        {"a missing MBTiles file", MBTiles, "{dir}/missing.mbtiles",
         "the map file {dir}/missing.mbtiles does not exist"},
        {"a text file", MBTiles, "{dir}/text.mbtiles",
         "the map file {dir}/text.mbtiles is not an MBTiles file"},
        {"SQLite without tiles", MBTiles, "{dir}/no-tiles.mbtiles",
         "the map file {dir}/no-tiles.mbtiles is not an MBTiles file"},
        {"a missing folder", TileFolder, "{dir}/nowhere",
         "the map folder {dir}/nowhere does not exist"},
        {"a file that is no folder", TileFolder, "{dir}/track.gpx",
         "the map folder {dir}/track.gpx is not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const std::string location = InFolder(c.location, m_folder.path());
        EXPECT_EQ(LocalTiles::Open(Source(c.kind, location, "", ""), problem), nullptr);
        EXPECT_EQ(problem, InFolder(c.problem, m_folder.path()));
    }
}

// What a folder holds: each entry's name, bytes and time of last change.
struct Entry
{
    std::string bytes;
    std::int64_t modified = 0; // in nanoseconds
    friend bool operator==(const Entry &, const Entry &) = default;
};

// Only the folder's own entries are listed, not what its subfolders hold. EXPECT is used, because
// a fatal ASSERT cannot stand in a function that returns a value.
std::map<std::string, Entry> Contents(const std::string &folder)
{
    std::map<std::string, Entry> contents;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        struct stat status
        {
        };
        EXPECT_EQ(::stat(entry.path().c_str(), &status), 0);
        std::ifstream in(entry.path(), std::ios::binary);
        // The whole file is read, and the time comes from st_mtim in nanoseconds: 2 s and 5 ns
        // give 2000000005.
        contents[entry.path().filename()] = {std::string(std::istreambuf_iterator<char>(in), {}),
                                             std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 +
                                                 status.st_mtim.tv_nsec};
    }
    return contents;
}

TEST(MapSource, ReadingMBTilesNeverWritesBesideIt)
{
    const TempFolder folder;
    const std::string path = folder / "wal.mbtiles";
    // A database left in WAL mode: a plain read-only open of it makes -wal and -shm files.
    MakeMBTiles(path, {{0, 0, 0, "world"}}, Metadata{{"name", "Logged"}}, Layout::Table,
                "PRAGMA journal_mode = WAL");
    // Exactly one entry, the database, is there before the reads begin.
    const auto before = Contents(folder.path());
    ASSERT_EQ(before.size(), 1u);
    {
        // The block ends the resolved source and the open tiles before the last comparison. The
        // folder is therefore checked both while the file is open and after it is closed.
        const ResolvedMapSource resolved = ResolveMapSource(path);
        ASSERT_TRUE(resolved.source);
        EXPECT_EQ(resolved.source->name, "Logged");
        std::string problem;
        const auto tiles = LocalTiles::Open(*resolved.source, problem);
        ASSERT_NE(tiles, nullptr);
        EXPECT_EQ(tiles->tile(0, 0, 0), "world");
        EXPECT_EQ(tiles->tile(1, 0, 0), std::nullopt);
        EXPECT_EQ(Contents(folder.path()), before); // nothing beside it while it is open
    }
    EXPECT_EQ(Contents(folder.path()), before);
}

TEST(MapSource, AMissingMBTilesFileIsNotMade)
{
    // The folder must still be empty after resolving and opening fail. A missing file must be
    // reported, never made empty in its place.
    const TempFolder folder;
    const std::string path = folder / "missing.mbtiles";
    EXPECT_EQ(ResolveMapSource(path).problem, "the map file " + path + " does not exist");
    std::string problem;
    EXPECT_EQ(LocalTiles::Open(Source(MapSourceKind::MBTiles, path, "", ""), problem), nullptr);
    EXPECT_EQ(problem, "the map file " + path + " does not exist");
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

} // namespace
