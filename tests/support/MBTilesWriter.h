/*
 * Writes an SQLite MBTiles database for a test. MakeMBTiles opens the file through Writer and runs
 * the optional `before` statement. It then creates either the plain tiles table or the map and
 * images tables joined by a tiles view, and inserts every tile. A metadata table is written only
 * when metadata is given, so an empty vector still yields an empty table. Writer::run prepares one
 * statement, binds each value as a blob, steps once and throws on any failure.
 */
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// MBTiles files made by a test, written as tile programs write them.
namespace pelmora::testing {

// The row is written to tile_row exactly as held here; no flipping between row schemes happens
// anywhere in this file.
struct MBTile
{
    int level = 0;
    std::int64_t column = 0;
    std::int64_t tmsRow = 0;
    std::string bytes;
};

using Metadata = std::vector<std::pair<std::string, std::string>>;

// How an MBTiles file holds its tiles: one table, or the view over a map and deduplicated
// images that many tile programs write.
enum class Layout
{
    Table,
    View
};

// A database written the way a tile program writes one: the tiles in the layout given, and a
// metadata table where metadata is given.
class Writer
{
public:
    // sqlite3_open creates the file when it is absent; any failure to open throws instead of
    // leaving a half-made writer.
    explicit Writer(const std::string &path)
    {
        if (sqlite3_open(path.c_str(), &m_database) != SQLITE_OK) {
            throw std::runtime_error("cannot make " + path);
        }
    }
    ~Writer() { sqlite3_close(m_database); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    Writer(Writer &&) = delete;
    Writer &operator=(Writer &&) = delete;

    void run(const std::string &sql, const std::vector<std::string> &values = {})
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_database));
        }
        // Values bind to ?1, ?2, … in order, always as blobs; SQLITE_TRANSIENT has SQLite copy the
        // bytes, so the strings need not outlive the call.
        for (std::size_t i = 0; i < values.size(); ++i) {
            sqlite3_bind_blob64(statement, static_cast<int>(i + 1), values[i].data(),
                                values[i].size(), SQLITE_TRANSIENT);
        }
        // A single step runs the statement; SQLITE_ROW is accepted so a statement that yields a
        // row does not count as failing.
        const int stepped = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (stepped != SQLITE_DONE && stepped != SQLITE_ROW) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_database));
        }
    }

private:
    sqlite3 *m_database = nullptr;
};

inline void MakeMBTiles(const std::string &path, const std::vector<MBTile> &tiles,
                        const std::optional<Metadata> &metadata, Layout layout = Layout::Table,
                        const std::string &before = {})
{
    Writer writer(path);
    if (!before.empty()) {
        writer.run(before);
    }
    if (layout == Layout::Table) {
        writer.run("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row "
                   "INTEGER, tile_data BLOB)");
    } else {
        writer.run("CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
                   "tile_id TEXT)");
        writer.run("CREATE TABLE images (tile_data BLOB, tile_id TEXT)");
        writer.run("CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column "
                   "AS tile_column, map.tile_row AS tile_row, images.tile_data AS tile_data FROM "
                   "map JOIN images ON images.tile_id = map.tile_id");
    }
    for (const MBTile &tile : tiles) {
        // Level 3, column 1, row 2 gives "3, 1, 2"; in the View layout that same text is also the
        // tile_id, so every tile gets its own images row even when bytes repeat.
        const std::string where = std::to_string(tile.level) + ", " + std::to_string(tile.column) +
                                  ", " + std::to_string(tile.tmsRow);
        if (layout == Layout::Table) {
            writer.run("INSERT INTO tiles VALUES (" + where + ", ?1)", {tile.bytes});
        } else {
            writer.run("INSERT INTO map VALUES (" + where + ", ?1)", {where});
            writer.run("INSERT INTO images VALUES (?1, ?2)", {tile.bytes, where});
        }
    }
    if (metadata) {
        writer.run("CREATE TABLE metadata (name TEXT, value TEXT)");
        for (const auto &[name, value] : *metadata) {
            // The casts turn the blob-bound name and value into TEXT, as a metadata table holds
            // them.
            writer.run("INSERT INTO metadata VALUES (CAST(?1 AS TEXT), CAST(?2 AS TEXT))",
                       {name, value});
        }
    }
}

} // namespace pelmora::testing
