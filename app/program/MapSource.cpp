#include "app/program/MapSource.h"

#include "track/Quoting.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelmora {

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The text after "://" up to the first '/', ':' or '?'.
std::string HostName(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    const std::string_view rest = url.substr(scheme == std::string_view::npos ? 0 : scheme + 3);
    return std::string(rest.substr(0, rest.find_first_of("/:?")));
}

// The last part of a path, trailing slashes aside: "tiles" of "/maps/tiles/". A path ending in
// "." or ".." names its folder by the folder's real name, so that "--map ." shows one.
std::string LastPathPart(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view part =
        slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
    if (part == "." || part == "..") {
        std::array<char, PATH_MAX> resolved{};
        if (::realpath(std::string(path).c_str(), resolved.data())) {
            return LastPathPart(resolved.data());
        }
    }
    return std::string(part);
}

// The file type bits of what path names, following links; none where nothing is found.
std::optional<mode_t> FileType(const std::string &path)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mode & S_IFMT;
}

std::string MapFileProblem(std::string_view path, std::string_view what)
{
    return "the map file " + EscapeControlBytes(path) + " " + std::string(what);
}

std::string MapFolderProblem(std::string_view path, std::string_view what)
{
    return "the map folder " + EscapeControlBytes(path) + " " + std::string(what);
}

// The one check both readers make before they look: a level, column or row outside the grid
// would otherwise reach a file name or, through TmsRow, another tile's row.
bool InTileGrid(int level, std::int64_t column, std::int64_t row)
{
    if (level < 0 || level > HighestTileLevel) {
        return false;
    }
    const std::int64_t across = TilesAcross(level);
    return column >= 0 && column < across && row >= 0 && row < across;
}

struct CloseDatabase
{
    void operator()(sqlite3 *database) const { sqlite3_close(database); }
};
struct FinalizeStatement
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A file: URI for the path. Every byte but the unreserved ones and '/' is percent-encoded, so
// that a '?', '#' or '%' in a name is not read as the URI's own; an absolute path is given an
// empty authority, so that one starting "//" is not taken for a host.
std::string FileUri(std::string_view path)
{
    static constexpr std::string_view Hex = "0123456789ABCDEF";
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += Hex[byte >> 4];
            uri += Hex[byte & 15];
        }
    }
    // Immutable: SQLite takes no locks and makes no journal, -wal or -shm file, which a
    // read-only open of a WAL database otherwise leaves beside it.
    return uri + "?mode=ro&immutable=1";
}

Statement Prepare(sqlite3 *database, std::string_view sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

constexpr std::string_view TileQuery =
    "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3";

// An MBTiles file open for reading, or none where it is not one: not SQLite, no "tiles" table or
// view, or one without the columns the tiles are read by.
struct MBTilesFile
{
    Database database;
    Statement tileQuery;

    static std::optional<MBTilesFile> Open(const std::string &path)
    {
        sqlite3 *handle = nullptr;
        const int opened =
            sqlite3_open_v2(FileUri(path).c_str(), &handle,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
        Database database(handle); // closed even where the open failed
        if (opened != SQLITE_OK) {
            return std::nullopt;
        }
        // No value is read larger than a tile may be: a larger blob fails its step with
        // SQLITE_TOOBIG rather than being brought into memory.
        sqlite3_limit(database.get(), SQLITE_LIMIT_LENGTH, static_cast<int>(LargestTileBytes));
        // The index SQLite would build for a join on an unindexed table (the images under a
        // tiles view) holds every tile: it reads the whole file for each tile, and fails them
        // all at the first that is over the limit.
        if (sqlite3_exec(database.get(), "PRAGMA automatic_index = OFF", nullptr, nullptr,
                         nullptr) != SQLITE_OK) {
            return std::nullopt;
        }
        // The first read of the schema is where a file that is not SQLite fails.
        const Statement hasTiles =
            Prepare(database.get(), "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') "
                                    "AND name = 'tiles' COLLATE NOCASE");
        if (!hasTiles || sqlite3_step(hasTiles.get()) != SQLITE_ROW) {
            return std::nullopt;
        }
        Statement tileQuery = Prepare(database.get(), TileQuery);
        if (!tileQuery) {
            return std::nullopt;
        }
        return MBTilesFile{std::move(database), std::move(tileQuery)};
    }
};

std::optional<int> LevelOf(std::string_view text)
{
    int level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (error != std::errc() || end != text.data() + text.size() || level < 0 ||
        level > HighestTileLevel) {
        return std::nullopt;
    }
    return level;
}

std::string_view ColumnText(sqlite3_stmt *statement, int column)
{
    const auto *text = sqlite3_column_text(statement, column);
    if (text == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char *>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// The metadata that names and bounds the source. A file without the table is fine: the names
// and levels stay as they are.
void ReadMetadata(sqlite3 *database, MapSource &source)
{
    const Statement rows = Prepare(database, "SELECT name, value FROM metadata");
    if (!rows) {
        return;
    }
    std::optional<int> minLevel;
    std::optional<int> maxLevel;
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        const std::string_view name = ColumnText(rows.get(), 0);
        const std::string_view value = ColumnText(rows.get(), 1);
        if (name == "attribution") {
            source.attribution = value;
        } else if (name == "name" && !value.empty()) {
            source.name = value;
        } else if (name == "minzoom") {
            minLevel = LevelOf(value);
        } else if (name == "maxzoom") {
            maxLevel = LevelOf(value);
        }
    }
    const int low = minLevel.value_or(source.minLevel);
    const int high = maxLevel.value_or(source.maxLevel);
    if (low <= high) {
        source.minLevel = low;
        source.maxLevel = high;
    }
}

ResolvedMapSource Problem(std::string problem)
{
    return {std::nullopt, std::move(problem)};
}

ResolvedMapSource ResolveTileServer(std::string_view text)
{
    for (const std::string_view field : {"{z}", "{x}", "{y}"}) {
        if (text.find(field) == std::string_view::npos) {
            return Problem("the tile URL " + EscapeControlBytes(text) + " lacks " +
                           std::string(field));
        }
    }
    MapSource source;
    source.kind = MapSourceKind::TileServer;
    source.location = text;
    source.name = HostName(text);
    source.attribution = source.name;
    return {source, {}};
}

// Where the MBTiles file at path cannot be read, why; else empty.
std::string MBTilesProblem(const std::string &path, std::optional<MBTilesFile> &file)
{
    if (!FileType(path)) {
        return MapFileProblem(path, "does not exist");
    }
    file = MBTilesFile::Open(path);
    return file ? std::string() : MapFileProblem(path, "is not an MBTiles file");
}

ResolvedMapSource ResolveMBTiles(std::string_view text)
{
    const std::string path(text);
    std::optional<MBTilesFile> file;
    if (std::string problem = MBTilesProblem(path, file); !problem.empty()) {
        return Problem(std::move(problem));
    }
    MapSource source;
    source.kind = MapSourceKind::MBTiles;
    source.location = path;
    source.name = LastPathPart(path);
    ReadMetadata(file->database.get(), source);
    return {source, {}};
}

std::string FolderProblem(const std::string &path)
{
    const std::optional<mode_t> type = FileType(path);
    if (!type) {
        return MapFolderProblem(path, "does not exist");
    }
    return S_ISDIR(*type) ? std::string() : MapFolderProblem(path, "is not a folder");
}

ResolvedMapSource ResolveTileFolder(std::string_view text)
{
    const std::string path(text);
    if (std::string problem = FolderProblem(path); !problem.empty()) {
        return Problem(std::move(problem));
    }
    MapSource source;
    source.kind = MapSourceKind::TileFolder;
    source.location = path;
    source.name = LastPathPart(path);
    return {source, {}};
}

class MBTilesTiles final : public LocalTiles
{
public:
    explicit MBTilesTiles(MBTilesFile file) : m_file(std::move(file)) {}

    std::optional<std::string> tile(int level, std::int64_t column, std::int64_t row) const override
    {
        if (!InTileGrid(level, column, row)) {
            return std::nullopt;
        }
        sqlite3_stmt *query = m_file.tileQuery.get();
        sqlite3_reset(query);
        sqlite3_bind_int(query, 1, level);
        sqlite3_bind_int64(query, 2, column);
        sqlite3_bind_int64(query, 3, TmsRow(level, row));
        std::optional<std::string> bytes;
        if (sqlite3_step(query) == SQLITE_ROW) {
            // The blob first, then its size, as SQLite asks. No data is an empty tile or a NULL.
            const void *data = sqlite3_column_blob(query, 0);
            if (data != nullptr) {
                bytes.emplace(static_cast<const char *>(data),
                              static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
            }
        }
        sqlite3_reset(query);
        return bytes;
    }

private:
    MBTilesFile m_file;
};

// The bytes of the open tile file of 1 to LargestTileBytes bytes, its size checked before anything
// is read; none for anything else. A FIFO or a device has no size, and a folder cannot be read.
std::optional<std::string> ReadTileFile(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || status.st_size <= 0 || status.st_size > LargestTileBytes) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt; // an error, or the file cut short while it was read
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

class FolderTiles final : public LocalTiles
{
public:
    explicit FolderTiles(std::string folder) : m_folder(std::move(folder)) {}

    std::optional<std::string> tile(int level, std::int64_t column, std::int64_t row) const override
    {
        if (!InTileGrid(level, column, row)) {
            return std::nullopt;
        }
        const std::string stem = m_folder + '/' + std::to_string(level) + '/' +
                                 std::to_string(column) + '/' + std::to_string(row);
        for (const char *suffix : {".png", ".jpg", ".jpeg"}) {
            // Non-blocking, so that a FIFO of a tile's name cannot hold the drawing up.
            const int fd =
                ::open((stem + suffix).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd < 0) {
                if (errno == ENOENT) {
                    continue; // the next name may be there
                }
                return std::nullopt;
            }
            std::optional<std::string> bytes = ReadTileFile(fd);
            ::close(fd);
            return bytes;
        }
        return std::nullopt;
    }

private:
    std::string m_folder;
};

} // namespace

MapSource OpenStreetMap()
{
    MapSource source;
    source.kind = MapSourceKind::TileServer;
    source.location = OpenStreetMapTemplate;
    source.attribution = OpenStreetMapAttribution;
    source.name = "OpenStreetMap";
    return source;
}

ResolvedMapSource ResolveMapSource(std::string_view text)
{
    if (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://")) {
        return ResolveTileServer(text);
    }
    if (EndsWithNoCase(text, ".mbtiles")) {
        return ResolveMBTiles(text);
    }
    return ResolveTileFolder(text);
}

std::string TileUrl(std::string_view urlTemplate, int level, std::int64_t column, std::int64_t row,
                    double deviceRatio)
{
    std::string url;
    url.reserve(urlTemplate.size() + 24);
    std::size_t at = 0;
    while (at < urlTemplate.size()) {
        const std::string_view rest = urlTemplate.substr(at);
        if (rest.starts_with("{z}")) {
            url += std::to_string(level);
        } else if (rest.starts_with("{x}")) {
            url += std::to_string(column);
        } else if (rest.starts_with("{y}")) {
            url += std::to_string(row);
        } else if (rest.starts_with("{r}")) {
            url += deviceRatio > 1 ? "@2x" : "";
        } else {
            url += rest.front();
            ++at;
            continue;
        }
        at += 3;
    }
    return url;
}

std::unique_ptr<LocalTiles> LocalTiles::Open(const MapSource &source, std::string &problem)
{
    problem.clear();
    switch (source.kind) {
    case MapSourceKind::MBTiles: {
        std::optional<MBTilesFile> file;
        problem = MBTilesProblem(source.location, file);
        if (!file) {
            return nullptr;
        }
        return std::make_unique<MBTilesTiles>(std::move(*file));
    }
    case MapSourceKind::TileFolder:
        problem = FolderProblem(source.location);
        if (!problem.empty()) {
            return nullptr;
        }
        return std::make_unique<FolderTiles>(source.location);
    case MapSourceKind::TileServer:
        break;
    }
    problem = "the tile URL " + EscapeControlBytes(source.location) + " is not a local map";
    return nullptr;
}

} // namespace pelmora
