// Drives the real window through ten thousand random commands from a fixed seed: opens of
// good, bad, short, huge-count and missing files, Render, Clear, slider moves, and commands
// queued so that they run inside a drawing. After each one the store must hold together, the
// canvas must be what a fresh drawing of the store gives, and the error box must have shown
// exactly the failures that were caused.
#include "tests/app/window/WindowHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/NullSurface.h"
#include "tests/support/TempFile.h"
#include "tests/support/TrackInvariants.h"

#include <QPushButton>
#include <QSlider>

#include <random>

using namespace pelmora;

namespace {

struct TrackChoice
{
    std::string path;
    bool failsToLoad; // shows one error when opened
};

// Whether drawing the store as it stands raises an error.
bool DrawingFails()
{
    NullSurface surface;
    try {
        DrawTrack(surface, TrackStore);
    } catch (const FloatingPointError &) {
        return true;
    }
    return false;
}

// A count beyond what the store holds, and far fewer records than it says.
std::string CapacityTrack()
{
    std::string text = std::to_string(std::int64_t{TrackCapacity} + 4) + "\n";
    for (int i = 0; i < 10004; ++i) {
        text += std::to_string(-0.03 + (i % 300) * 1e-4) + " " +
                std::to_string(37.7 + (i % 250) * 1e-4) + " 0 0 0 0 0 " + std::to_string(i) +
                " 0\n";
    }
    return text;
}

class StressedWindow : public WindowHarness
{
};

TEST_F(StressedWindow, SurvivesTenThousandRandomCommands)
{
    const TempFile hugeCount(CapacityTrack());
    // Coordinates this far apart project beyond any integer: drawing them fails.
    const TempFile unprojectable("2\n0 1 0 0 0 0 0 0 0\n-3e38 1 0 0 0 0 0 1 0\n");
    const std::vector<TrackChoice> tracks = {
        {Fixture("three-points-lf.txt"), false},
        {std::string(PELMORA_EXAMPLES) + "/sample-track.txt", false},
        {Fixture("count-3-two-records.txt"), true},
        {Fixture("commas.txt"), true},
        {Fixture("byte-order-mark.txt"), true},
        {hugeCount.path(), true},
        {"/no/such/track.txt", true},
        {unprojectable.path(), false},
    };

    std::mt19937 random(20261215);
    const auto pick = [&](int count) { return int(random() % unsigned(count)); };
    std::size_t expectedErrors = 0;

    // One command, run at once or queued to run inside the next drawing; returns the errors
    // it causes. Drawing errors are counted by the caller once the store is final.
    const auto command = [&](int kind, bool queued, int &drawings) -> std::size_t {
        const auto run = [&](auto action) {
            if (queued) {
                QMetaObject::invokeMethod(window.get(), action, Qt::QueuedConnection);
            } else {
                action();
            }
        };
        switch (kind) {
        case 0: { // Open, or a cancelled Open
            const int choice = pick(int(tracks.size()) + 1);
            const bool cancel = choice == int(tracks.size());
            run([this, &tracks, choice, cancel] {
                nextChoice = cancel ? std::nullopt
                                    : std::optional(QString::fromStdString(tracks[choice].path));
                window->ButtonOpen->click();
            });
            return !cancel && tracks[choice].failsToLoad;
        }
        case 1: // Clear
            run([this] { window->ButtonClear->click(); });
            return 0;
        default: { // a slider move: draws when the position changes
            const int position = 500 + pick(49501);
            drawings += position != window->TrackBarScale->value();
            run([this, position] { window->TrackBarScale->setValue(position); });
            return 0;
        }
        }
    };

    for (int step = 0; step < 10000; ++step) {
        SCOPED_TRACE("command " + std::to_string(step));
        int drawings = 0;
        const int kind = pick(6);
        if (kind < 3) {
            expectedErrors += command(kind, false, drawings);
        } else if (kind == 3) {
            window->ButtonRender->click();
            drawings = 1;
        } else {
            // A command waiting when Render starts runs inside the drawing, before it reads
            // the store. Its own drawing, if any, shares the final store with the outer one.
            expectedErrors += command(pick(3), true, drawings);
            window->ButtonRender->click();
            drawings += 1;
        }
        if (drawings > 0 && DrawingFails()) {
            expectedErrors += std::size_t(drawings);
        }

        settle(); // a slider move draws once the events before it are done
        ASSERT_EQ(BrokenTrackInvariant(TrackStore), "");
        ASSERT_EQ(TrackStore.DrawScale, window->TrackBarScale->value());
        ASSERT_EQ(errors.size(), expectedErrors)
            << (errors.empty() ? std::string("no error shown") : errors.back().text.toStdString());
        if (drawings > 0) {
            ASSERT_EQ(window->canvas(), freshDrawing());
        }
    }
    EXPECT_GT(expectedErrors, 1000u); // the run did meet bad files
}

} // namespace
