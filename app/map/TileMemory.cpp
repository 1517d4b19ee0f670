#include "app/map/TileMemory.h"

#include <utility>

namespace pelmora {

namespace {

// What an image over a slot holds of its pool: the slot comes back when the image's last
// copy goes, and the pool lives as long as one of its slots is out.
struct Lease
{
    std::shared_ptr<TileMemory> memory;
    std::size_t slot;
};

} // namespace

std::size_t TileMemory::BytesFor(QSize canvas)
{
    if (canvas.isEmpty()) {
        return 0;
    }
    constexpr int Narrowest = SlotSide / 2;
    const auto across = [](int pixels) {
        return std::size_t(pixels + Narrowest - 1) / Narrowest + 1;
    };
    return across(canvas.width()) * across(canvas.height()) * SlotBytes;
}

std::shared_ptr<TileMemory> TileMemory::Over(CanvasMemory memory)
{
    if (memory.size() < SlotBytes) {
        return nullptr;
    }
    return std::make_shared<TileMemory>(std::move(memory));
}

TileMemory::TileMemory(CanvasMemory memory) : m_memory(std::move(memory))
{
    // The first slots first: taken in order, the pages are written in the order they were
    // made ready.
    for (std::size_t slot = std::size_t(slots()); slot > 0; --slot) {
        m_free.push_back(slot - 1);
    }
}

QImage TileMemory::take(int width, int height)
{
    if (width <= 0 || height <= 0 || width > SlotSide || height > SlotSide) {
        return {};
    }
    std::size_t slot = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.empty()) {
            return {};
        }
        slot = m_free.back();
        m_free.pop_back();
    }
    auto *lease = new Lease{shared_from_this(), slot};
    // Rows a slot's width apart whatever the tile's width: each starts aligned.
    QImage image(
        m_memory.data() + slot * SlotBytes, width, height, SlotSide, QImage::Format_Indexed8,
        [](void *info) {
            const auto *held = static_cast<Lease *>(info);
            held->memory->giveBack(held->slot);
            delete held;
        },
        lease);
    if (image.isNull()) {
        delete lease; // Qt took none of it
        giveBack(slot);
    }
    return image;
}

int TileMemory::freeSlots() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_free.size());
}

void TileMemory::giveBack(std::size_t slot)
{
    const std::lock_guard lock(m_mutex);
    m_free.push_back(slot);
}

} // namespace pelmora
