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
    RenderRequest render{request.trackFile,    request.output,        request.scale,
                         request.size.width(), request.size.height(), request.fit,
                         request.colourBy};
    render.projection = request.projection.value_or(MapProjection::Degrees);
    render.scaleFactor = request.scaleFactor;
    const QByteArray format =
        request.imageFormat.isEmpty() ? QByteArray("png") : request.imageFormat;
    bool tilesMissing = false;
    const int status =
        RenderTrack(render, err, [&](Picture &picture) -> std::optional<std::string> {
            // The picture's own pixels, seen as an image: the map goes under the track's lines and
            // the card over them, straight onto them.
            QImage canvas(reinterpret_cast<uchar *>(picture.pixels.data()), picture.width,
                          picture.height, qsizetype(picture.width) * 4, QImage::Format_RGB32);
            // Its device pixels to each of the size: the map and the card at that resolution.
            canvas.setDevicePixelRatio(picture.view.pixelRatio);
            if (request.map) {
                const CanvasPlane plane(DeviceDrawingFrame(TrackStore, picture.view));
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
                // The card's figures are the window's.
                const StepTotals totals = FillMissingSpeedsAndTotal(TrackStore);
                QPainter painter(&canvas);
                PaintTrackCard(painter, canvas.deviceIndependentSize().toSize(),
                               DescribeTrack(TrackStore, request.trackFile,
                                             TrackClock::LocalOf(TrackStore),
                                             ColouringOf(TrackStore, request.colourBy), &totals));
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
