// The load begun on a second thread at start-up leaves the store, and reports, exactly as the
// load on the GUI thread does.
#include "app/program/EarlyLoad.h"

#include "tests/support/Fixtures.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TempFile.h"
#include "track/TrackFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace pelmora;

namespace {

std::optional<TrackFileError::Kind> Outcome(auto load)
{
    try {
        load();
    } catch (const TrackFileError &error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(EarlyLoad, LeavesTheStoreAndTheFailureOfALoadOnTheGuiThread)
{
    for (const char *name : {"three-points-lf.txt", "walk.gpx", "count-3-two-records.txt",
                             "ctrl-z-before-third-record.txt", "no-such-file.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name);
        // Both start from a store holding another track, as a second opening would.
        TrackData &direct = ScratchStore<0>();
        TrackData &early = ScratchStore<1>();
        LoadTrackFile(Fixture("walk-as-text.txt"), direct);
        LoadTrackFile(Fixture("walk-as-text.txt"), early);
        const auto wanted = Outcome([&] { LoadTrackFile(path, direct); });

        EarlyLoad load(path, 4096 * 3 + 5, early);
        EXPECT_EQ(Outcome([&] { load.finishLoad(); }), wanted);
        EXPECT_TRUE(TrackSnapshot(early) == TrackSnapshot(direct));
        EXPECT_EQ(load.path(), path);
    }
}

TEST(EarlyLoad, HandsOverTheCanvasMemoryOnceAndWaitsWhenDestroyedUntaken)
{
    TrackData *store = &ScratchStore<0>();
    {
        EarlyLoad load(Fixture("three-points-lf.txt"), 4096 * 3 + 5, *store);
        CanvasMemory memory = load.takeCanvasMemory();
        ASSERT_NE(memory.data(), nullptr);
        EXPECT_EQ(memory.size(), 4096u * 3 + 5);
        memory.data()[memory.size() - 1] = 1; // all of it is there to write
        EXPECT_EQ(load.takeCanvasMemory().data(), nullptr);
    }
    {
        const EarlyLoad untaken(Fixture("walk.gpx"), 0, *store);
    } // the thread has finished: the store holds the whole track
    EXPECT_GT(store->PointCount, 0);
}

// What is given the loaded store runs on the thread once the load is done, before wait()
// returns; after a failed load it does not run, and what it throws stays on its thread.
TEST(EarlyLoad, GivesTheLoadedStoreToWhatFollowsOnItsThread)
{
    const struct
    {
        const char *name;
        bool good;
        bool throws;
        int points; // what it finds in the store; -1: it does not run
    } cases[] = {
        {"a track", true, false, 3},
        {"a track, and it throws", true, true, 3},
        {"no track", false, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        ClearTrack(store);
        int found = -1;
        bool onAnotherThread = false;
        const auto caller = std::this_thread::get_id();
        EarlyLoad load(Fixture(c.good ? "three-points-lf.txt" : "no-such-file.txt"), 0, store,
                       [&](const TrackData &loaded) {
                           found = loaded.PointCount;
                           onAnotherThread = std::this_thread::get_id() != caller;
                           if (c.throws) {
                               throw std::runtime_error("ahead only");
                           }
                       });
        load.wait();
        EXPECT_EQ(found, c.points);
        EXPECT_EQ(onAnotherThread, c.points >= 0);
        EXPECT_EQ(Outcome([&] { load.finishLoad(); }).has_value(), !c.good);
    }
}

} // namespace
