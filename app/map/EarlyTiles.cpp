#include "app/map/EarlyTiles.h"

#include "app/map/MapTiles.h"
#include "app/map/PalettePng.h"
#include "draw/TrackView.h"

#include <QByteArrayView>

#include <optional>
#include <string>

namespace pelmora {

EarlyTiles::EarlyTiles(MapSource source, QSize canvas, MapProjection projection)
    : m_source(std::move(source)), m_canvas(canvas), m_projection(projection)
{
}

void EarlyTiles::work(const TrackData &store)
{
    m_picture = CanvasMemory(std::size_t(m_canvas.width()) * 4 * std::size_t(m_canvas.height()));
    m_memory = TileMemory::Over(CanvasMemory(TileMemory::BytesFor(m_canvas)));
    if (m_source.kind == MapSourceKind::TileServer || store.PointCount == 0) {
        return; // a server's tiles come through its cache, which belongs to the window
    }
    // The view the window's fit makes, at one device pixel to each: the scale goes into the
    // store only once the window sets it.
    const TrackFit fit = FitTrack(store, m_canvas.width(), m_canvas.height(), m_projection);
    const DrawingFrame frame{store.MinX,        store.MaxY, store.MinY,
                             double(fit.scale), fit.pan,    m_projection};
    const CanvasPlane plane(frame);
    const int level = TileLevelFor(m_source, 1, plane.scale());
    m_wanted = TilesNeeded(plane, m_canvas.width(), m_canvas.height(), level);
    std::string problem;
    const std::unique_ptr<LocalTiles> local = LocalTiles::Open(m_source, problem);
    if (!local) {
        return;
    }
    TileMemory *memory = m_memory.get();
    const MakeIndexedImage slot = [memory](int width, int height) {
        return memory != nullptr ? memory->take(width, height) : QImage();
    };
    for (const TileKey &key : m_wanted) {
        const std::optional<std::string> bytes = local->tile(key.level, key.column, key.row);
        if (!bytes) {
            continue;
        }
        if (std::optional<QImage> image =
                ReadPalettePng(QByteArrayView(bytes->data(), qsizetype(bytes->size())), slot)) {
            m_tiles.emplace_back(key, *std::move(image));
        }
    }
}

} // namespace pelmora
