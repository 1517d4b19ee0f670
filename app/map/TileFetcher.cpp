#include "app/map/TileFetcher.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

QString DescribeTileFailure(TileFailure failure)
{
    switch (failure) {
    case TileFailure::Network:
        return QStringLiteral("no network");
    case TileFailure::HttpStatus:
        return QStringLiteral("server error");
    case TileFailure::NotAnImage:
        return QStringLiteral("not an image");
    case TileFailure::TooLarge:
        return QStringLiteral("too large");
    case TileFailure::TimedOut:
        return QStringLiteral("timed out");
    }
    return {};
}

QString DefaultTileCacheFolder()
{
    // The XDG base directory rule: a relative XDG_CACHE_HOME is to be ignored.
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
                             ? xdg
                             : QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/Pelmora/tiles"));
}

namespace {

// Requests in flight are counted per host and port, as the server sees its connections.
QString ServerOf(const QUrl &url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return url.host() + QLatin1Char(':') + QString::number(port);
}

QByteArray RawHeader(const QNetworkCacheMetaData &metaData, const QByteArray &name)
{
    for (const auto &[key, value] : metaData.rawHeaders()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// An HTTP-date in its preferred form (RFC 9110, 5.6.7), the one servers send.
QDateTime HttpDate(const QByteArray &text)
{
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(text).trimmed(),
                                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    when.setTimeSpec(Qt::UTC);
    return when;
}

// Whether a cached answer may still be used as it is, by the rules of HTTP caching (RFC 9111,
// 4.2): no-cache never; an expiry date (Qt keeps max-age and Expires as one) until then; a
// max-age the date did not take, from the answer's Date; without any, a tenth of the time
// between Last-Modified and Date, the heuristic Qt's own cache applies. An ETag alone says
// nothing of freshness: such an entry is stale, and asking again costs a 304.
bool IsFresh(const QNetworkCacheMetaData &metaData, const QDateTime &now)
{
    qint64 maxAge = -1;
    const QList<QByteArray> directives = RawHeader(metaData, "Cache-Control").split(',');
    for (const QByteArray &directive : directives) {
        const QByteArray word = directive.trimmed().toLower();
        if (word == "no-cache") {
            return false;
        }
        if (word.startsWith("max-age=")) {
            bool ok = false;
            maxAge = word.mid(8).toLongLong(&ok);
            if (!ok) {
                maxAge = 0;
            }
        }
    }
    if (metaData.expirationDate().isValid()) {
        return now < metaData.expirationDate();
    }
    const QDateTime date = HttpDate(RawHeader(metaData, "Date"));
    if (!date.isValid()) {
        return false;
    }
    if (maxAge >= 0) {
        return now < date.addSecs(maxAge);
    }
    const QDateTime lastModified = metaData.lastModified();
    if (lastModified.isValid() && lastModified < date) {
        return now < date.addMSecs(lastModified.msecsTo(date) / 10);
    }
    return false;
}

// Qt's event loop must see no exception: one that reaches a slot here is reported and goes no
// further.
template<typename Work> void Guarded(Work &&work) noexcept
{
    try {
        work();
    } catch (const std::exception &error) {
        qWarning("Tile fetcher: %s", error.what());
    } catch (...) {
        qWarning("Tile fetcher: an unknown error");
    }
}

} // namespace

struct TileFetcher::State
{
    // One request on its way.
    struct Transfer
    {
        QUrl url;
        QString server;
        QByteArray body;
        bool tooLarge = false;
        bool timedOut = false;
    };

    State(TileFetcher *owner, TileFetchSettings settings)
        : owner(owner), settings(std::move(settings)), manager(new QNetworkAccessManager(owner))
    {
        userAgent = this->settings.userAgent.isEmpty()
                        ? QByteArrayLiteral("Pelmora/" PELMORA_VERSION)
                        : this->settings.userAgent.toUtf8();
        if (!this->settings.cacheFolder.isEmpty()) {
            cache = new QNetworkDiskCache(manager);
            cache->setCacheDirectory(this->settings.cacheFolder);
            cache->setMaximumCacheSize(this->settings.cacheBytes);
            manager->setCache(cache);
        }
    }

    void startWaiting();
    void start(const QUrl &url, const QString &server);
    void received(QNetworkReply *reply, qint64 bytes);
    void finish(QNetworkReply *reply);

    TileFetcher *owner;
    TileFetchSettings settings;
    QByteArray userAgent;
    QNetworkAccessManager *manager; // the fetcher's child, and the parent of every reply
    QNetworkDiskCache *cache = nullptr;
    std::deque<QUrl> queued;
    QSet<QUrl> wanted; // queued or in flight
    QHash<QNetworkReply *, Transfer> transfers;
    QHash<QString, int> busy; // requests in flight, by server
};

// Starts, in the order asked, every queued request whose server has room.
void TileFetcher::State::startWaiting()
{
    const int most = std::max(1, settings.perServer);
    for (auto next = queued.begin(); next != queued.end();) {
        const QString server = ServerOf(*next);
        if (busy.value(server) >= most) {
            ++next;
            continue;
        }
        const QUrl url = *next;
        next = queued.erase(next);
        start(url, server);
    }
}

void TileFetcher::State::start(const QUrl &url, const QString &server)
{
    QNetworkRequest request(url);
    // The cache answers when the server's headers say it may, and asks the server otherwise
    // (with If-None-Match or If-Modified-Since where it can).
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::PreferNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // Qt's own timeout is a backstop behind the precise deadline below: its timer is coarse
    // (it may fire a twentieth early), and it restarts with every byte.
    if (settings.timeoutMs > 0) {
        request.setTransferTimeout(settings.timeoutMs + settings.timeoutMs / 10 + 50);
    }
    QNetworkReply *reply = manager->get(request);
    ++busy[server];
    transfers.insert(reply, Transfer{url, server, {}, false, false});

    // Qt's transfer timeout counts from the last byte that came; a server that sends a byte now
    // and then would hold it for ever. This one counts from the start.
    if (settings.timeoutMs > 0) {
        auto *deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        connect(deadline, &QTimer::timeout, reply, [this, reply] {
            Guarded([&] {
                const auto transfer = transfers.find(reply);
                if (transfer != transfers.end()) {
                    transfer->timedOut = true;
                    reply->abort();
                }
            });
        });
        deadline->start(settings.timeoutMs);
    }
    connect(reply, &QNetworkReply::metaDataChanged, owner, [this, reply] {
        Guarded([&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid()) {
                received(reply, length.toLongLong());
            }
        });
    });
    connect(reply, &QNetworkReply::downloadProgress, owner,
            [this, reply](qint64 bytesReceived, qint64 bytesTotal) {
                Guarded([&] { received(reply, std::max(bytesReceived, bytesTotal)); });
            });
    // The body is taken as it comes, so that one too large is known before it is all in memory.
    connect(reply, &QNetworkReply::readyRead, owner, [this, reply] {
        Guarded([&] {
            const auto transfer = transfers.find(reply);
            if (transfer != transfers.end()) {
                transfer->body += reply->readAll();
                received(reply, transfer->body.size());
            }
        });
    });
    connect(reply, &QNetworkReply::finished, owner,
            [this, reply] { Guarded([&] { finish(reply); }); });
}

// Ends a transfer whose body is, or is announced as, larger than accepted. The abort calls
// finish at once, which forgets the transfer.
void TileFetcher::State::received(QNetworkReply *reply, qint64 bytes)
{
    if (bytes <= settings.largestBody) {
        return;
    }
    const auto transfer = transfers.find(reply);
    if (transfer == transfers.end()) {
        return;
    }
    transfer->tooLarge = true;
    reply->abort();
}

void TileFetcher::State::finish(QNetworkReply *reply)
{
    const auto found = transfers.find(reply);
    if (found == transfers.end()) {
        return;
    }
    Transfer transfer = std::move(*found);
    transfers.erase(found);
    reply->deleteLater();
    if (--busy[transfer.server] <= 0) {
        busy.remove(transfer.server);
    }
    wanted.remove(transfer.url);

    std::optional<TileFailure> failure;
    QImage image;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (status >= 400) {
        failure = TileFailure::HttpStatus;
    } else if (transfer.tooLarge) {
        failure = TileFailure::TooLarge;
    } else if (transfer.timedOut || error == QNetworkReply::TimeoutError ||
               error == QNetworkReply::OperationCanceledError) {
        // Nothing but a timeout cancels: our own deadline, or Qt's transfer timeout, which
        // reports itself as a cancel.
        failure = TileFailure::TimedOut;
    } else if (error != QNetworkReply::NoError) {
        failure = TileFailure::Network;
    } else {
        transfer.body += reply->readAll();
        if (transfer.body.size() > settings.largestBody) {
            failure = TileFailure::TooLarge;
        } else if (!image.loadFromData(transfer.body)) {
            failure = TileFailure::NotAnImage;
        }
    }

    // What waits may start before anyone hears of this one: a listener sees pending() as it is.
    startWaiting();
    if (failure) {
        Q_EMIT owner->failed(transfer.url, *failure);
    } else {
        Q_EMIT owner->fetched(transfer.url, image);
    }
}

TileFetcher::TileFetcher(TileFetchSettings settings, QObject *parent)
    : QObject(parent), m_state(std::make_unique<State>(this, std::move(settings)))
{
}

TileFetcher::~TileFetcher()
{
    // Stopped in silence: whoever listens is going away with us.
    m_state->queued.clear();
    const QList<QNetworkReply *> replies = m_state->transfers.keys();
    for (QNetworkReply *reply : replies) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

std::optional<CachedTile> TileFetcher::cached(const QUrl &url)
{
    std::optional<CachedBytes> kept = cachedBytes(url);
    if (!kept) {
        return std::nullopt;
    }
    CachedTile tile;
    if (!tile.image.loadFromData(kept->bytes)) {
        return std::nullopt;
    }
    tile.fresh = kept->fresh;
    return tile;
}

std::optional<TileFetcher::CachedBytes> TileFetcher::cachedBytes(const QUrl &url)
{
    QNetworkDiskCache *cache = m_state->cache;
    if (cache == nullptr) {
        return std::nullopt;
    }
    const QNetworkCacheMetaData metaData = cache->metaData(url);
    if (!metaData.isValid()) {
        return std::nullopt;
    }
    // The cache keeps error answers too; their bodies are no tile, even when they decode.
    const int status =
        metaData.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        return std::nullopt;
    }
    const std::unique_ptr<QIODevice> data(cache->data(url));
    if (!data) {
        return std::nullopt;
    }
    return CachedBytes{data->readAll(), IsFresh(metaData, QDateTime::currentDateTimeUtc())};
}

void TileFetcher::fetch(const QUrl &url)
{
    if (m_state->wanted.contains(url)) {
        return;
    }
    m_state->wanted.insert(url);
    m_state->queued.push_back(url);
    m_state->startWaiting();
}

int TileFetcher::pending() const
{
    return static_cast<int>(m_state->queued.size()) + static_cast<int>(m_state->transfers.size());
}

void TileFetcher::dropQueued()
{
    for (const QUrl &url : m_state->queued) {
        m_state->wanted.remove(url);
    }
    m_state->queued.clear();
}

void TileFetcher::emptyCache()
{
    if (m_state->cache != nullptr) {
        m_state->cache->clear();
    }
}

} // namespace pelmora
