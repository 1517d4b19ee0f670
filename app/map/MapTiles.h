#pragma once

#include "app/map/MapLayer.h"
#include "app/map/TileFetcher.h"
#include "app/map/TileMemory.h"
#include "app/program/MapSource.h"

#include <QCache>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QUrl>

#include <vector>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace pelmora {

// The tiles of one source as the map layer asks for them: from memory, from the source's own
// file or folder, or from the disk cache at once; for a tile server, fetched in the background
// otherwise and announced when they arrive. A tile that failed is not asked for again until a
// while has passed. Tiles are kept decoded, flattened onto the background, in a bounded
// memory cache.
class MapTiles : public QObject
{
    Q_OBJECT
public:
    // fetcher serves a tile server's tiles and may be shared; none for a local source (or to
    // stay off the network). deviceRatio chooses "@2x" tiles where the template asks.
    MapTiles(MapSource source, TileFetcher *fetcher, QRgb background, double deviceRatio = 1,
             QObject *parent = nullptr);
    ~MapTiles() override;
    MapTiles(const MapTiles &) = delete;
    MapTiles &operator=(const MapTiles &) = delete;
    MapTiles(MapTiles &&) = delete;
    MapTiles &operator=(MapTiles &&) = delete;

    [[nodiscard]] const MapSource &source() const { return m_source; }
    // Memory made ready for the palette tiles decoded from now on, shared with whoever else
    // holds it; a tile that finds no slot free has its own.
    void useMemory(std::shared_ptr<TileMemory> memory) { m_tileMemory = std::move(memory); }
    // Tiles of a local source decoded elsewhere (ahead, on another thread), kept as though
    // decoded here where from is this map's source and they are not here yet; dropped
    // otherwise. Opaque 8-bit tiles only: they are kept as they come.
    void adopt(const MapSource &from, std::vector<std::pair<TileKey, QImage>> tiles);
    [[nodiscard]] double deviceRatio() const { return m_deviceRatio; }
    // The level a canvas of pixelsPerDegree device pixels a degree is made at: the least whose
    // tiles are as fine as its pixels, within the source's levels. "@2x" tiles, where the
    // template asks for them, count as their 512 pixels: at a device ratio of 2 they are taken
    // at the level of the logical scale, their labels at the size the server drew them for.
    [[nodiscard]] int levelFor(double pixelsPerDegree) const;

    // The tile now if it is at hand; a null image otherwise, and a tile server's tile is sent
    // for (unless it failed less than RetryAfterMs ago).
    [[nodiscard]] QImage tile(const TileKey &key);
    // The same, never sending for it: what a coarser stand-in may use.
    [[nodiscard]] QImage tileIfAtHand(const TileKey &key);
    // Brings the tiles of keys at hand now where their bytes are (the local source, the disk
    // cache), decoding them side by side on the processor's cores: a view's first frame
    // waits for the slowest share rather than for them all in turn.
    void prepare(const std::vector<TileKey> &keys);

    // Why the tiles missing are missing: each reason ("timed out", "not in the map file"),
    // with how many of them it holds for.
    [[nodiscard]] std::map<QString, int> reasons(const std::vector<TileKey> &missing) const;
    // The tiles asked for and not yet arrived or failed.
    [[nodiscard]] int onTheirWay() const { return int(m_waiting.size()); }
    // Lets every failed tile be tried again when next asked for; its failure stays what is
    // said of it until it answers again.
    void retryFailed();
    // A new view wants other tiles: those asked for and not yet sent for are dropped (those on
    // their way still land in the disk cache), and the view asks again for what it needs.
    void dropQueued();

    // How long a failed tile is left before it is tried again.
    static constexpr int RetryAfterMs = 20000;

Q_SIGNALS:
    // A tile asked for arrived or failed: the map can be made again.
    void tilesChanged();

private:
    [[nodiscard]] QUrl urlOf(const TileKey &key) const;
    void keep(const TileKey &key, QImage image);
    void arrived(const QUrl &url, const QImage &image);
    void failed(const QUrl &url, TileFailure why);

    MapSource m_source;
    TileFetcher *m_fetcher;
    QRgb m_background;
    double m_deviceRatio;
    std::unique_ptr<LocalTiles> m_local;
    std::shared_ptr<TileMemory> m_tileMemory;
    QCache<TileKey, QImage> m_memory;
    std::map<QUrl, TileKey> m_waiting;
    struct Failure
    {
        TileFailure why = TileFailure::Network;
        QElapsedTimer since; // since it failed, or was last tried again
        bool retryNow = false;
    };
    std::map<TileKey, Failure> m_failed;
    std::set<TileKey> m_stale;  // kept from the disk cache past their expiry: fetched again
    std::set<TileKey> m_absent; // not in the local source: not read again
};

// The level of source's tiles a canvas of pixelsPerDegree device pixels a degree is made at,
// at deviceRatio device pixels to each logical one: as MapTiles::levelFor says.
[[nodiscard]] int TileLevelFor(const MapSource &source, double deviceRatio, double pixelsPerDegree);

// What is said of the tiles missing, from MapTiles::reasons: "3 map tiles missing: 2 timed out,
// 1 server error"; empty when none is missing for a reason other than being on its way.
[[nodiscard]] QString MissingTilesNote(const std::map<QString, int> &reasons);

// The reason of a tile asked for and not yet come.
[[nodiscard]] QString OnItsWayReason();

// The tile key for QCache.
size_t qHash(const TileKey &key, size_t seed = 0) noexcept;

} // namespace pelmora
