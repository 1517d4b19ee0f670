/*
 * Serves one source's tiles, decoded and flattened onto the background, from a QCache whose cost
 * is counted in KiB. tileIfAtHand looks in memory, then the local source (remembering keys found
 * absent), then the fetcher's disk cache. tile adds a fetch for a tile server, keeping one request
 * per URL in m_waiting. arrived and failed settle those requests and emit tilesChanged. m_failed
 * holds back a retry for RetryAfterMs, and m_stale marks disk-cache tiles past expiry so that they
 * are fetched once more. prepare decodes many tiles at once across threads before a view is
 * composed.
 */
#include "app/map/MapTiles.h"

#include "app/map/PalettePng.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <thread>
#include <utility>

namespace pelmora {

namespace {

// The decoded tiles kept in memory, in KiB: some 1000 tiles of 256 pixels, a few screens'
// worth at every level the user passes through.
constexpr int MemoryKiB = 256 * 1024;

// A tile as the map layer samples it: 32-bit pixels, any transparency laid over the canvas's
// background once here rather than at every composing.
QImage Flattened(const QImage &image, QRgb background)
{
    // A null image stays null, so each caller treats a failed decode as a missing tile.
    if (image.isNull()) {
        return {};
    }
    if (!image.hasAlphaChannel()) {
        // A palette tile (most street maps' are) stays a byte a pixel, sampled through its
        // palette: a quarter of the memory to fill and keep.
        return image.format() == QImage::Format_Indexed8
                   ? image
                   : image.convertToFormat(QImage::Format_RGB32);
    }
    // With alpha, the image is drawn over a background-filled RGB32 copy, so composing never
    // blends again.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(background);
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

// A tile's bytes as an image: a palette PNG read straight into 8 bits, in a slot of memory
// where there is one, anything else by Qt.
QImage Decoded(QByteArrayView bytes, TileMemory *memory)
{
    // The slot stays empty without memory, so ReadPalettePng allocates each image itself.
    MakeIndexedImage slot;
    if (memory != nullptr) {
        slot = [memory](int width, int height) { return memory->take(width, height); };
    }
    // Anything the palette reader does not take goes to Qt; a failed Qt decode yields a null
    // image.
    if (std::optional<QImage> image = ReadPalettePng(bytes, slot)) {
        return *std::move(image);
    }
    return QImage::fromData(bytes);
}

} // namespace

QString OnItsWayReason()
{
    return QStringLiteral("on their way");
}

QString MissingTilesNote(const std::map<QString, int> &reasons)
{
    // Reasons equal to OnItsWayReason count toward neither the total nor the list. For example,
    // {"on their way": 4, "server error": 1, "timed out": 2} gives "3 map tiles missing: 1 server
    // error, 2 timed out", in the map's key order.
    int total = 0;
    QStringList parts;
    for (const auto &[why, count] : reasons) {
        if (why != OnItsWayReason()) {
            total += count;
            parts << QStringLiteral("%1 %2").arg(count).arg(why);
        }
    }
    if (total == 0) {
        return {};
    }
    return QStringLiteral("%1 map %2 missing: %3")
        .arg(total)
        .arg(total == 1 ? QStringLiteral("tile") : QStringLiteral("tiles"))
        .arg(parts.join(QStringLiteral(", ")));
}

size_t qHash(const TileKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.level, key.column, key.row);
}

MapTiles::MapTiles(MapSource source, TileFetcher *fetcher, QRgb background, double deviceRatio,
                   QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_fetcher(fetcher), m_background(background),
      m_deviceRatio(deviceRatio), m_memory(MemoryKiB)
{
    // A local source never fetches, so with the fetcher cleared, tile() returns what tileIfAtHand
    // gives.
    if (m_source.kind != MapSourceKind::TileServer) {
        std::string problem;
        m_local = LocalTiles::Open(m_source, problem); // none: every tile is missing
        m_fetcher = nullptr;
    }
    if (m_fetcher != nullptr) {
        connect(m_fetcher, &TileFetcher::fetched, this, &MapTiles::arrived);
        connect(m_fetcher, &TileFetcher::failed, this, &MapTiles::failed);
    }
}

MapTiles::~MapTiles() = default;

int TileLevelFor(const MapSource &source, double deviceRatio, double pixelsPerDegree)
{
    // With "{r}" in a server template and a ratio above 1, the scale is halved before choosing.
    // For example, 2000 device pixels a degree is counted as 1000, and the result is never below
    // the source's minLevel.
    const bool doubled = source.kind == MapSourceKind::TileServer && deviceRatio > 1 &&
                         source.location.find("{r}") != std::string::npos;
    const double counted = doubled ? pixelsPerDegree / 2 : pixelsPerDegree;
    return std::max(source.minLevel, TileLevelForScale(counted, source.maxLevel));
}

int MapTiles::levelFor(double pixelsPerDegree) const
{
    return TileLevelFor(m_source, m_deviceRatio, pixelsPerDegree);
}

void MapTiles::adopt(const MapSource &from, std::vector<std::pair<TileKey, QImage>> tiles)
{
    // Tiles for another source, or for a tile server, are dropped whole.
    if (!m_local || from != m_source) {
        return;
    }
    // Taken whole, so that the tiles not kept give their memory back as this returns.
    for (auto &tile : tiles) {
        const QImage &image = tile.second;
        // A tile already cached is left as it is; one adopted is no longer absent.
        if (!image.isNull() && image.format() == QImage::Format_Indexed8 &&
            !image.hasAlphaChannel() && !m_memory.contains(tile.first)) {
            m_absent.erase(tile.first);
            keep(tile.first, std::move(tile.second));
        }
    }
}

QUrl MapTiles::urlOf(const TileKey &key) const
{
    return QUrl(QString::fromStdString(
        TileUrl(m_source.location, key.level, key.column, key.row, m_deviceRatio)));
}

void MapTiles::keep(const TileKey &key, QImage image)
{
    // A cost of at least 1 KiB keeps tiny tiles counted. A 256-pixel Indexed8 tile costs 64 KiB
    // and an RGB32 one 256 KiB, so MemoryKiB holds about 1024 of the latter.
    const auto kib = int(std::max<qsizetype>(image.sizeInBytes() / 1024, 1));
    m_memory.insert(key, new QImage(std::move(image)), kib);
}

QImage MapTiles::tileIfAtHand(const TileKey &key)
{
    if (const QImage *kept = m_memory.object(key)) {
        return *kept;
    }
    if (m_local) {
        // A key once found missing from the local source is not read again.
        if (m_absent.contains(key)) {
            return {};
        }
        QImage image;
        if (const std::optional<std::string> bytes =
                m_local->tile(key.level, key.column, key.row)) {
            image = Decoded(QByteArrayView(bytes->data(), qsizetype(bytes->size())),
                            m_tileMemory.get());
        }
        image = Flattened(image, m_background);
        // A missing or undecodable entry is marked absent, so a broken tile is not decoded on
        // every composing.
        if (image.isNull()) {
            m_absent.insert(key);
            return {};
        }
        keep(key, image);
        return image;
    }
    if (m_fetcher != nullptr) {
        // Disk-cached tiles are served at once even past expiry, but are marked stale so that
        // tile() asks for them again.
        if (std::optional<CachedTile> cached = m_fetcher->cached(urlOf(key))) {
            QImage image = Flattened(cached->image, m_background);
            if (!image.isNull()) {
                if (!cached->fresh) {
                    m_stale.insert(key);
                }
                keep(key, image);
                return image;
            }
        }
    }
    return {};
}

void MapTiles::prepare(const std::vector<TileKey> &keys)
{
    struct Decoding
    {
        TileKey key;
        QByteArray bytes;
        bool fresh = true;
        QImage image;
    };
    std::vector<Decoding> work;
    for (const TileKey &key : keys) {
        // Tiles already kept, or known absent, cost nothing here.
        if (m_memory.contains(key) || m_absent.contains(key)) {
            continue;
        }
        if (m_local) {
            if (std::optional<std::string> bytes = m_local->tile(key.level, key.column, key.row)) {
                work.push_back({key, QByteArray::fromStdString(*bytes), true, {}});
            } else {
                m_absent.insert(key);
            }
        } else if (m_fetcher != nullptr) {
            // For a server, only bytes already in the disk cache are decoded; the rest are left
            // for tile() to fetch.
            if (std::optional<TileFetcher::CachedBytes> kept = m_fetcher->cachedBytes(urlOf(key))) {
                work.push_back({key, std::move(kept->bytes), kept->fresh, {}});
            }
        }
    }
    if (work.empty()) {
        return;
    }
    // Images are decoded and flattened apart from any widget: safe on any thread.
    const std::size_t shares =
        std::min<std::size_t>(work.size(), std::max(1u, std::thread::hardware_concurrency()));
    const QRgb background = m_background;
    TileMemory *memory = m_tileMemory.get();
    {
        // Each index belongs to one share only, and the jthreads join as the block closes, so
        // every image is written before it is read below.
        std::vector<std::jthread> workers;
        for (std::size_t share = 1; share < shares; ++share) {
            workers.emplace_back([&work, share, shares, background, memory] {
                for (std::size_t k = share; k < work.size(); k += shares) {
                    work[k].image = Flattened(Decoded(work[k].bytes, memory), background);
                }
            });
        }
        for (std::size_t k = 0; k < work.size(); k += shares) {
            work[k].image = Flattened(Decoded(work[k].bytes, memory), background);
        }
    } // every share done
    for (Decoding &done : work) {
        // A server tile that failed to decode is not marked absent, so tile() may still fetch it.
        if (done.image.isNull()) {
            if (m_local) {
                m_absent.insert(done.key);
            }
            continue;
        }
        if (!done.fresh) {
            m_stale.insert(done.key);
        }
        keep(done.key, std::move(done.image));
    }
}

QImage MapTiles::tile(const TileKey &key)
{
    QImage image = tileIfAtHand(key);
    // Nothing is sent without a fetcher, or when a tile is at hand and not stale.
    if (m_fetcher == nullptr || (!image.isNull() && !m_stale.contains(key))) {
        return image;
    }
    const auto failure = m_failed.find(key);
    if (failure != m_failed.end()) {
        Failure &failed = failure->second;
        // For example, a tile that failed 5000 ms ago (under RetryAfterMs) is not sent again
        // unless retryFailed set retryNow.
        if (!failed.retryNow && !failed.since.hasExpired(RetryAfterMs)) {
            return image;
        }
    }
    const QUrl url = urlOf(key);
    // emplace fails where the URL already waits, so a tile is requested only once. A retry
    // restarts the failure's timer, so that a new failure waits in full again.
    if (m_waiting.emplace(url, key).second) {
        if (failure != m_failed.end()) {
            failure->second.retryNow = false;
            failure->second.since.start();
        }
        m_stale.erase(key); // asked for once; what comes back replaces it
        m_fetcher->fetch(url);
    }
    return image;
}

void MapTiles::arrived(const QUrl &url, const QImage &image)
{
    const auto waiting = m_waiting.find(url);
    if (waiting == m_waiting.end()) {
        return; // another source's tile, or one this source asked for no more
    }
    const TileKey key = waiting->second;
    m_waiting.erase(waiting);
    // Success clears any earlier failure, so reasons no longer cites it.
    m_failed.erase(key);
    QImage flat = Flattened(image, m_background);
    // An arrival that flattens to null is not kept, but tilesChanged still fires so the map can be
    // made again.
    if (!flat.isNull()) {
        keep(key, std::move(flat));
    }
    Q_EMIT tilesChanged();
}

void MapTiles::failed(const QUrl &url, TileFailure why)
{
    const auto waiting = m_waiting.find(url);
    if (waiting == m_waiting.end()) {
        return;
    }
    Failure failure{why, {}};
    failure.since.start();
    // Any earlier failure of the key is replaced, with its timer started now.
    m_failed.insert_or_assign(waiting->second, failure);
    m_waiting.erase(waiting);
    Q_EMIT tilesChanged();
}

void MapTiles::dropQueued()
{
    if (m_fetcher != nullptr) {
        m_fetcher->dropQueued();
        // Only waiting requests are forgotten: arrivals for dropped URLs are then ignored by
        // arrived, while failures and stale marks stay.
        m_waiting.clear();
    }
}

void MapTiles::retryFailed()
{
    for (auto &[key, failure] : m_failed) {
        // The entries stay in m_failed, so their reasons are still reported until the tile
        // arrives.
        failure.retryNow = true;
    }
}

std::map<QString, int> MapTiles::reasons(const std::vector<TileKey> &missing) const
{
    std::map<QString, int> counted;
    for (const TileKey &key : missing) {
        QString why;
        // A recorded failure outranks every other reason. Otherwise a server tile with a fetcher
        // counts as on its way, whether or not it was asked for.
        if (const auto failure = m_failed.find(key); failure != m_failed.end()) {
            why = DescribeTileFailure(failure->second.why);
        } else if (m_source.kind == MapSourceKind::MBTiles) {
            why = QStringLiteral("not in the map file");
        } else if (m_source.kind == MapSourceKind::TileFolder) {
            why = QStringLiteral("not in the map folder");
        } else if (m_fetcher == nullptr) {
            why = QStringLiteral("no network");
        } else {
            why = OnItsWayReason();
        }
        ++counted[why];
    }
    return counted;
}

} // namespace pelmora
