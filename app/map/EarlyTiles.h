#pragma once

#include "app/map/MapLayer.h"
#include "app/map/TileMemory.h"
#include "app/program/CanvasMemory.h"
#include "app/program/MapSource.h"
#include "track/TrackStore.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <utility>
#include <vector>

namespace pelmora {

// A map's share of the start-up work done beside the toolkit's, on the thread that reads the
// track (EarlyLoad's whenLoaded): memory for the first picture of track and map and for tiles,
// and, for a local source, the palette tiles of the view the track fitted to the first canvas
// shows, decoded into that memory. The view is a guess (the canvas may come out another size,
// the screen another ratio, the projection another): a tile the first view does not ask for
// is only memory spent, and one it asks for and is not here it decodes itself. Nothing here
// needs the toolkit started: the palette reader is libpng's, and a tile it does not take is
// left to the map.
class EarlyTiles
{
public:
    // canvas: the first canvas's size, in pixels; a track is fitted to it in projection.
    EarlyTiles(MapSource source, QSize canvas, MapProjection projection);

    // On the thread, once the store holds the track.
    void work(const TrackData &store);

    // Once the thread has ended, each taken once.
    [[nodiscard]] CanvasMemory takePictureMemory() { return std::move(m_picture); }
    [[nodiscard]] std::shared_ptr<TileMemory> takeTileMemory() { return std::move(m_memory); }
    [[nodiscard]] std::vector<std::pair<TileKey, QImage>> takeTiles() { return std::move(m_tiles); }
    [[nodiscard]] const MapSource &source() const { return m_source; }
    // The tiles of the guessed view, decoded or not.
    [[nodiscard]] const std::vector<TileKey> &wanted() const { return m_wanted; }

private:
    MapSource m_source;
    QSize m_canvas;
    MapProjection m_projection;
    CanvasMemory m_picture;
    std::shared_ptr<TileMemory> m_memory;
    std::vector<TileKey> m_wanted;
    std::vector<std::pair<TileKey, QImage>> m_tiles;
};

} // namespace pelmora
