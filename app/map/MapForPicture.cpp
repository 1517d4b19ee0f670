#include "app/map/MapForPicture.h"

#include "app/map/MapLayer.h"
#include "app/map/MapTiles.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// How long a failed tile waits before it is asked for again, while time remains.
constexpr int RetryPauseMs = 500;

} // namespace

PictureMap MapForPicture(const MapSource &source, const CanvasPlane &plane, const QImage &track,
                         double timeoutSeconds, QRgb background, const TileFetchSettings &settings)
{
    PictureMap result;
    result.image = QImage(track.size(), QImage::Format_RGB32);
    result.image.setDevicePixelRatio(track.devicePixelRatio());
    std::unique_ptr<TileFetcher> fetcher;
    if (source.kind == MapSourceKind::TileServer) {
        fetcher = std::make_unique<TileFetcher>(settings);
    }
    MapTiles tiles(source, fetcher.get(), background, track.devicePixelRatio());
    const int level = tiles.levelFor(plane.scale());
    const auto compose = [&] {
        return ComposeMapUnder(
            result.image, &track, plane, level,
            [&tiles](const TileKey &key) { return tiles.tile(key); }, background);
    };
    tiles.prepare(TilesNeeded(plane, track.width(), track.height(), level));
    MapComposition made = compose(); // asks for every tile it lacks
    const QDeadlineTimer deadline(std::int64_t(std::ceil(std::min(timeoutSeconds, 1e9) * 1000)));
    QEventLoop loop;
    QObject::connect(&tiles, &MapTiles::tilesChanged, &loop, &QEventLoop::quit);
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (!made.missing.empty() && fetcher && !deadline.hasExpired()) {
        if (tiles.onTheirWay() == 0) {
            // Every tile asked for has answered, some with a failure: ask again after a pause.
            wake.start(int(std::min<std::int64_t>(RetryPauseMs, deadline.remainingTime())));
            loop.exec();
            tiles.retryFailed();
        } else {
            wake.start(int(std::min<std::int64_t>(deadline.remainingTime(), 1 << 30)));
            loop.exec();
        }
        made = compose();
    }
    PaintAttribution(result.image, QString::fromStdString(source.attribution), &track, background);
    result.missing = int(made.missing.size());
    std::map<QString, int> reasons = tiles.reasons(made.missing);
    // What is still on its way when the time is up did not come in time.
    if (const auto waiting = reasons.find(OnItsWayReason()); waiting != reasons.end()) {
        reasons[DescribeTileFailure(TileFailure::TimedOut)] += waiting->second;
        reasons.erase(waiting);
    }
    result.missingNote = MissingTilesNote(reasons);
    return result;
}

} // namespace pelmora
