// The memory made ready for tiles: a slot is taken once at a time, comes back when the last
// copy of its image goes and is taken again; and the map's tiles are decoded into it, the same
// tiles as without it.
#include "app/map/TileMemory.h"
#include "app/map/MapTiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <set>
#include <vector>

using namespace pelmora;

namespace {

constexpr std::size_t Slot = TileMemory::SlotBytes;

TEST(TileMemory, BytesForTheTilesACanvasCanShow)
{
    const struct
    {
        const char *name = nullptr;
        QSize canvas;
        std::size_t slots = 0;
    } cases[] = {
        {"the first window's", {565, 494}, std::size_t{6} * 5},
        {"one tile's, shown at its smallest", {128, 128}, std::size_t{2} * 2},
        {"a pixel past it", {129, 128}, std::size_t{3} * 2},
        {"a pixel", {1, 1}, std::size_t{2} * 2},
        {"none", {0, 0}, 0},
        {"no height", {300, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileMemory::BytesFor(c.canvas), c.slots * Slot);
    }
}

TEST(TileMemory, WholeSlotsOnly)
{
    EXPECT_EQ(TileMemory::Over(CanvasMemory(Slot - 1)), nullptr);
    EXPECT_EQ(TileMemory::Over(CanvasMemory()), nullptr);
    const std::shared_ptr<TileMemory> memory = TileMemory::Over(CanvasMemory(3 * Slot - 1));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->slots(), 2);
    EXPECT_EQ(memory->freeSlots(), 2);
}

TEST(TileMemory, TakenOnceGivenBackByTheLastCopyAndTakenAgain)
{
    const std::shared_ptr<TileMemory> memory = TileMemory::Over(CanvasMemory(3 * Slot));
    ASSERT_NE(memory, nullptr);
    std::vector<QImage> taken;
    std::set<const uchar *> places;
    for (int k = 0; k < 3; ++k) {
        taken.push_back(memory->take(256, 256));
        ASSERT_FALSE(taken.back().isNull());
        EXPECT_EQ(taken.back().format(), QImage::Format_Indexed8);
        EXPECT_EQ(taken.back().bytesPerLine(), TileMemory::SlotSide);
        places.insert(taken.back().constBits());
    }
    EXPECT_EQ(places.size(), 3u);
    EXPECT_EQ(memory->freeSlots(), 0);
    EXPECT_TRUE(memory->take(256, 256).isNull()); // none free

    // A copy holds the slot; the last one gives it back, and it is the one taken next.
    const uchar *second = taken[1].constBits();
    QImage copy = taken[1];
    taken[1] = QImage();
    EXPECT_EQ(memory->freeSlots(), 0);
    EXPECT_TRUE(memory->take(256, 256).isNull());
    copy = QImage();
    EXPECT_EQ(memory->freeSlots(), 1);
    QImage again = memory->take(100, 256);
    EXPECT_EQ(again.constBits(), second);
    EXPECT_EQ(again.size(), QSize(100, 256));
    EXPECT_EQ(again.bytesPerLine(), TileMemory::SlotSide); // its rows where a tile's are

    // What does not fit a slot is none of its business.
    again = QImage();
    EXPECT_TRUE(memory->take(257, 10).isNull());
    EXPECT_TRUE(memory->take(10, 257).isNull());
    EXPECT_TRUE(memory->take(0, 10).isNull());
    EXPECT_EQ(memory->freeSlots(), 1);
}

TEST(TileMemory, AnImageOutlivesItsHolder)
{
    std::shared_ptr<TileMemory> memory = TileMemory::Over(CanvasMemory(Slot));
    ASSERT_NE(memory, nullptr);
    QImage image = memory->take(256, 256);
    std::weak_ptr<TileMemory> watched = memory;
    memory.reset();
    ASSERT_FALSE(watched.expired()); // the image's slot keeps it
    image.fill(5u);
    EXPECT_EQ(image.pixelIndex(255, 255), 5);
    image = QImage();
    EXPECT_TRUE(watched.expired());
}

QByteArray Png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A folder's palette tiles decoded into the memory while it has slots, into their own after;
// other tiles into their own; each tile what Qt reads of its file.
TEST(TileMemory, TheMapsTilesAreDecodedIntoIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage palette(256, 256, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(242, 239, 233), qRgb(255, 255, 255), qRgb(170, 211, 223)});
    QImage colours(256, 256, QImage::Format_RGB32);
    std::vector<QByteArray> files;
    constexpr int Level = 3;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("3/1")));
    for (int row = 0; row < 4; ++row) {
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                palette.setPixel(x, y, uint((x / 8 + y / 4 + row) % 3));
                colours.setPixel(x, y, qRgb(x, y, 60 * row));
            }
        }
        files.push_back(Png(row == 2 ? colours : palette)); // the third in 32 bits
        QFile file(folder.filePath(QStringLiteral("3/1/%1.png").arg(row)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(files.back()), files.back().size());
    }
    MapSource source;
    source.kind = MapSourceKind::TileFolder;
    source.location = folder.path().toStdString();
    const struct
    {
        const char *name;
        std::size_t slots;
        int inSlots; // of the three palette tiles, decoded side by side: which is the threads'
        int freeAfter;
    } cases[] = {
        {"slots for all", 4, 3, 1},
        {"slots for two", 2, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<TileMemory> memory = TileMemory::Over(CanvasMemory(c.slots * Slot));
        ASSERT_NE(memory, nullptr);
        const uchar *first = memory->take(256, 256).constBits(); // and given back at once
        MapTiles tiles(source, nullptr, 0xFFFFFFFF);
        tiles.useMemory(memory);
        std::vector<TileKey> keys;
        keys.reserve(4);
        for (int row = 0; row < 4; ++row) {
            keys.push_back({Level, 1, row});
        }
        tiles.prepare(keys);
        int inSlots = 0;
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(row);
            const QImage tile = tiles.tileIfAtHand(keys[std::size_t(row)]);
            const QImage qt = QImage::fromData(files[std::size_t(row)]);
            EXPECT_EQ(tile.convertToFormat(QImage::Format_RGB32),
                      qt.convertToFormat(QImage::Format_RGB32));
            EXPECT_EQ(tile.format(), row == 2 ? QImage::Format_RGB32 : QImage::Format_Indexed8);
            const auto offset = tile.constBits() - first;
            const bool inSlot = offset >= 0 && std::size_t(offset) < c.slots * Slot;
            inSlots += int(inSlot);
            if (row == 2) {
                EXPECT_FALSE(inSlot);
            }
        }
        EXPECT_EQ(inSlots, c.inSlots);
        EXPECT_EQ(memory->freeSlots(), c.freeAfter);
    }
}

// Tiles decoded ahead are kept by the map of their source, as decoded there; those of another
// source, or not opaque 8-bit tiles, are dropped and their slots come back.
TEST(TileMemory, TilesDecodedAheadKeptByTheirOwnSourceOnly)
{
    QTemporaryDir folder; // empty: what the map shows it was given
    QTemporaryDir elsewhere;
    ASSERT_TRUE(folder.isValid() && elsewhere.isValid());
    MapSource source;
    source.kind = MapSourceKind::TileFolder;
    source.location = folder.path().toStdString();
    MapSource other = source;
    other.location = elsewhere.path().toStdString();
    MapSource server;
    server.location = "http://127.0.0.1:1/{z}/{x}/{y}.png";
    QImage seeThrough(256, 256, QImage::Format_Indexed8);
    seeThrough.setColorTable({qRgba(1, 2, 3, 100)});
    seeThrough.fill(0u);
    const struct
    {
        const char *name;
        const MapSource &map;
        const MapSource &from;
        bool opaque8;
        bool kept;
    } cases[] = {
        {"its own source", source, source, true, true},
        {"another folder", source, other, true, false},
        {"see-through", source, source, false, false},
        {"a tile server", server, server, true, false},
    };
    const TileKey key{4, 3, 5};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<TileMemory> memory = TileMemory::Over(CanvasMemory(Slot));
        ASSERT_NE(memory, nullptr);
        QImage tile = memory->take(256, 256);
        tile.setColorTable({qRgb(10, 20, 30), qRgb(40, 50, 60)});
        tile.fill(1u);
        const QImage expected = tile.copy();
        MapTiles tiles(c.map, nullptr, 0xFFFFFFFF);
        std::vector<std::pair<TileKey, QImage>> ahead;
        ahead.emplace_back(key, c.opaque8 ? std::move(tile) : seeThrough);
        tile = QImage();
        tiles.adopt(c.from, std::move(ahead));
        EXPECT_EQ(tiles.tileIfAtHand(key), c.kept ? expected : QImage());
        EXPECT_EQ(memory->freeSlots(), c.kept ? 0 : 1);
    }
}

} // namespace
