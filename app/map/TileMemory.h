#pragma once

#include "app/program/CanvasMemory.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace pelmora {

// Memory made ready ahead (its pages written once) for decoded tiles: slots of one 8-bit
// tile each, 256 pixels a side, the size of most street maps' palette tiles. A tile decoded
// into fresh memory stops at each of its pages, and on a virtual machine those stops are a
// good part of what decoding a tile costs; a slot is ready. A slot is taken by any thread and comes
// back when the last copy of the image over it goes, to be taken again: a tile dropped from the
// memory cache leaves its slot to the next. Held by shared pointer: an image outlives the
// map that made it.
class TileMemory : public std::enable_shared_from_this<TileMemory>
{
public:
    static constexpr int SlotSide = 256;
    static constexpr std::size_t SlotBytes = std::size_t(SlotSide) * SlotSide;

    // The bytes for the slots of the tiles a canvas of size (in pixels) can show at once:
    // tiles are shown at 128 to 256 pixels (a level's tiles are as fine as the canvas's
    // pixels, or finer), one more each way where they straddle its edges.
    [[nodiscard]] static std::size_t BytesFor(QSize canvas);

    // The slots memory holds, whole ones only; none where it is empty.
    [[nodiscard]] static std::shared_ptr<TileMemory> Over(CanvasMemory memory);

    explicit TileMemory(CanvasMemory memory);
    TileMemory(const TileMemory &) = delete;
    TileMemory &operator=(const TileMemory &) = delete;
    TileMemory(TileMemory &&) = delete;
    TileMemory &operator=(TileMemory &&) = delete;
    ~TileMemory() = default;

    // An 8-bit image of width x height over a free slot, its pixels as the slot last held
    // them; a null image where it does not fit a slot or none is free. Safe on any thread.
    [[nodiscard]] QImage take(int width, int height);
    [[nodiscard]] int slots() const { return int(m_memory.size() / SlotBytes); }
    [[nodiscard]] int freeSlots() const;

private:
    void giveBack(std::size_t slot);

    CanvasMemory m_memory;
    mutable std::mutex m_mutex;
    std::vector<std::size_t> m_free; // taken from the back
};

} // namespace pelmora
