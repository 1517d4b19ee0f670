#include "app/window/RenderWithQt.h"

#include "app/map/MapForPicture.h"
#include "app/map/MapLayer.h"
#include "app/window/ImageFormats.h"
#include "app/window/TrackCardPainter.h"
#include "track/TrackValues.h"

#include <QImage>
#include <QPainter>

#include <cstring>

namespace pelmora {

int RenderTrackToImage(const CommandLine &request, std::ostream &err)
{
    const RenderRequest render{
        request.trackFile,     request.output,
        request.scale,         request.size.width(),
        request.size.height(), request.fit,
        request.colourBy,      request.projection.value_or(MapProjection::Degrees)};
    const QByteArray format =
        request.imageFormat.isEmpty() ? QByteArray("png") : request.imageFormat;
    bool tilesMissing = false;
    const int status =
        RenderTrack(render, err, [&](Picture &picture) -> std::optional<std::string> {
            // The picture's own pixels, seen as an image: the map goes under the track's lines and
            // the card over them, straight onto them.
            QImage canvas(reinterpret_cast<uchar *>(picture.pixels.data()), picture.width,
                          picture.height, qsizetype(picture.width) * 4, QImage::Format_RGB32);
            if (request.map) {
                const CanvasPlane plane(DrawingFrame::Of(TrackStore, picture.view));
                TileFetchSettings settings;
                settings.cacheFolder = DefaultTileCacheFolder();
                const PictureMap map = MapForPicture(
                    *request.map, plane, canvas, request.mapTimeout, CanvasBackground, settings);
                std::memcpy(canvas.bits(), map.image.constBits(),
                            std::size_t(canvas.sizeInBytes()));
                if (map.missing > 0) {
                    err << "pelmora: " << map.missingNote.toStdString() << '\n';
                    tilesMissing = true;
                }
            }
            if (request.legend) {
                FillMissingSpeeds(TrackStore); // the card's figures are the window's
                QPainter painter(&canvas);
                PaintTrackCard(painter, canvas.size(),
                               DescribeTrack(TrackStore, request.trackFile,
                                             TrackClock::LocalOf(TrackStore),
                                             ColouringOf(TrackStore, request.colourBy)));
            }
            const std::optional<QByteArray> bytes = EncodeImage(canvas, format);
            if (!bytes) {
                return std::nullopt;
            }
            return bytes->toStdString();
        });
    // The picture is written with the background where tiles are missing, and says so.
    return status == 0 && tilesMissing ? 1 : status;
}

} // namespace pelmora
