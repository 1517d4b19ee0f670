#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

// Fetching map tiles over the network, never blocking: requests go out through Qt Network's
// event loop, at most a few at once to one server, through a disk cache that honours the
// server's caching headers.
namespace pelmora {

// Why a tile did not arrive.
enum class TileFailure
{
    Network,    // no connection, refused, reset, DNS, TLS...
    HttpStatus, // the server answered with an error status (404, 500, ...)
    NotAnImage, // the body decodes as no image
    TooLarge,   // the body is larger than the largest accepted, as sent
    TimedOut    // no complete answer within the timeout
};
// As the canvas's quiet line and --render's message name it: "no network", "server error",
// "not an image", "too large", "timed out".
[[nodiscard]] QString DescribeTileFailure(TileFailure failure);

struct TileFetchSettings
{
    QString cacheFolder; // the disk cache's folder; empty: no disk cache
    std::int64_t cacheBytes = std::int64_t{500} << 20;
    int timeoutMs = 15000; // for each request, from its start
    int perServer = 2;     // requests in flight at once to one host and port
    std::int64_t largestBody = std::int64_t{1} << 20;
    QString userAgent; // empty: "Pelmora/<version>"
};

// $XDG_CACHE_HOME/Pelmora/tiles where that variable is set and absolute, else
// ~/.cache/Pelmora/tiles.
[[nodiscard]] QString DefaultTileCacheFolder();

struct CachedTile
{
    QImage image;
    bool fresh = false; // false: past its expiry by the server's headers, to be fetched again
};

class TileFetcher : public QObject
{
    Q_OBJECT
public:
    explicit TileFetcher(TileFetchSettings settings, QObject *parent = nullptr);
    ~TileFetcher() override;
    TileFetcher(const TileFetcher &) = delete;
    TileFetcher &operator=(const TileFetcher &) = delete;
    TileFetcher(TileFetcher &&) = delete;
    TileFetcher &operator=(TileFetcher &&) = delete;

    // The tile's image from the disk cache at once, if there is one that decodes; none
    // otherwise. Never touches the network.
    [[nodiscard]] std::optional<CachedTile> cached(const QUrl &url);
    // The same undecoded: the bytes kept for url, where an answer that may be a tile is kept.
    struct CachedBytes
    {
        QByteArray bytes;
        bool fresh = false;
    };
    [[nodiscard]] std::optional<CachedBytes> cachedBytes(const QUrl &url);
    // Fetches url: nothing when it is already queued or on its way. Each server (host and port)
    // has at most perServer requests in flight; the rest wait their turn in the order asked.
    // Redirects are followed (never from https to http). Ends in exactly one fetched or failed.
    void fetch(const QUrl &url);
    // Requests queued or in flight.
    [[nodiscard]] int pending() const;
    // Drops the queued requests that have not started (a new view wants other tiles); those in
    // flight run on.
    void dropQueued();
    // Empties the disk cache.
    void emptyCache();

Q_SIGNALS:
    void fetched(const QUrl &url, const QImage &image);
    void failed(const QUrl &url, pelmora::TileFailure why);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pelmora
