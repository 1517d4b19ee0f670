// Start-up to the first painted frame, as whole processes (from just before the fork to the
// moment the child reports its frame painted): the viewer opening a 10000-point
// track against a bare Qt window with the same six controls, on the offscreen platform and,
// where a display is set (Xvfb, say), on it. Also the peak memory of each. Run with
// --benchmark_enable_random_interleaving=true so that the two alternate;
// BM_ViewerOverBareWindow alternates them start by start and gives the ratios themselves.
#include "draw/TileMath.h"
#include "draw/TrackView.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string &TrackFile()
{
    static const std::string path = [] {
        const char *folder = std::getenv("TMPDIR");
        std::string file = std::string(folder && *folder ? folder : "/tmp") + "/pelmora-startup-" +
                           std::to_string(::getpid()) + ".txt";
        std::ofstream out(file);
        out << 10000 << '\n';
        for (int i = 0; i < 10000; ++i) {
            out << -122.45 + (i % 977) * 1e-5 << ' ' << 37.76 + (i % 613) * 1e-5 << " 0 0 17 "
                << i / 3600 % 24 << ' ' << i / 60 % 60 << ' ' << i % 60 << " 0\n";
        }
        return file;
    }();
    return path;
}

struct Run
{
    double seconds;
    long peakKilobytes;
    bool ok;
};

long long Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A folder of plain tiles covering the test track's fitted view at the start-up's window, one
// tile beyond it on every side: a map whose every tile is at hand, as a cached view's is.
const std::string &TileFolder()
{
    static const std::string folder = [] {
        const char *temporary = std::getenv("TMPDIR");
        std::string path = std::string(temporary && *temporary ? temporary : "/tmp") +
                           "/pelmora-startup-tiles-" + std::to_string(::getpid());
        pelmora::ClearTrack(TrackStore);
        LoadTrackFile(TrackFile(), TrackStore);
        const pelmora::TrackFit fit = pelmora::FitTrack(TrackStore, 565, 494);
        TrackStore.DrawScale = fit.scale;
        const pelmora::CanvasPlane plane(pelmora::DrawingFrame::Of(
            TrackStore, pelmora::DrawView{fit.pan}, pelmora::MapProjection::Degrees));
        const int level = pelmora::TileLevelForScale(plane.scale());
        const pelmora::TileRange range = pelmora::TilesCovering(plane, 565, 494, level);
        // Drawn as a street map's tiles are, and stored as they are: a palette PNG of a plain
        // ground, streets and a park, some kilobytes.
        QImage tile(256, 256, QImage::Format_Indexed8);
        tile.setColorTable({0xFFF2EFE9u, 0xFFFFFFFFu, 0xFFC8FACCu});
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const bool street = (x + 3 * y / 4) % 53 < 4 || (2 * x + y) % 89 < 3;
                const bool park = (x / 64 + y / 48) % 5 == 1;
                tile.setPixel(x, y, street ? 1u : park ? 2u : 0u);
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        for (std::int64_t x = range.firstColumn - 1; x <= range.lastColumn + 1; ++x) {
            const std::string column = path + "/" + std::to_string(level) + "/" + std::to_string(x);
            std::filesystem::create_directories(column);
            for (std::int64_t y = range.firstRow - 1; y <= range.lastRow + 1; ++y) {
                std::ofstream(column + "/" + std::to_string(y) + ".png", std::ios::binary)
                    .write(png.constData(), std::streamsize(png.size()));
            }
        }
        return path;
    }();
    return folder;
}

enum class Started
{
    Bare,
    Viewer,
    ViewerOverMap
};

Run Start(Started what, bool onDisplay)
{
    // Written here, once: made in the child, it would be written again in every start, timed
    // with it, and left behind.
    const std::string &track = TrackFile();
    if (what == Started::ViewerOverMap) {
        TileFolder();
    }
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return {0, 0, false};
    }
    const long long started = Now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        ::close(pipe[1]);
        if (!onDisplay) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        if (what == Started::ViewerOverMap) {
            ::execl(PELMORA_STARTUP_PROBE, "pelmora", "viewer", track.c_str(), TileFolder().c_str(),
                    nullptr);
        } else if (what == Started::Viewer) {
            ::execl(PELMORA_STARTUP_PROBE, "pelmora", "viewer", track.c_str(), nullptr);
        } else {
            ::execl(PELMORA_STARTUP_PROBE, "pelmora", "bare", nullptr);
        }
        ::_exit(127);
    }
    ::close(pipe[1]);
    char text[64] = {};
    std::size_t got = 0;
    for (ssize_t n = 1; n > 0 && got + 1 < sizeof text; got += std::size_t(n)) {
        n = ::read(pipe[0], text + got, sizeof text - 1 - got);
        if (n <= 0) {
            break;
        }
    }
    ::close(pipe[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const long long painted = std::atoll(text);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && painted > started;
    return {double(painted - started) * 1e-9, usage.ru_maxrss, ok};
}

void Startup(benchmark::State &state, Started what)
{
    const bool onDisplay = state.range(0) == 1;
    if (onDisplay && !std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY (start Xvfb and set it)");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        const Run run = Start(what, onDisplay);
        if (!run.ok) {
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakKilobytes);
    }
    state.counters["peak_kB"] = double(peak);
    state.SetLabel(onDisplay ? "display" : "offscreen");
}

void BM_StartBareWindow(benchmark::State &state)
{
    Startup(state, Started::Bare);
}
void BM_StartViewerOnTrack(benchmark::State &state)
{
    Startup(state, Started::Viewer);
}
BENCHMARK(BM_StartBareWindow)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartViewerOnTrack)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Two start-ups in pairs, one straight after the other and in turn first, so that the
// machine's drift between runs falls on both alike: the ratios are the medians of the pairs'
// ratios. The time is the first kind's.
void StartInPairs(benchmark::State &state, Started timed, Started floor)
{
    const bool onDisplay = state.range(0) == 1;
    if (onDisplay && !std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY (start Xvfb and set it)");
        return;
    }
    std::vector<double> timeRatios;
    std::vector<double> peakRatios;
    bool viewerFirst = false;
    for (auto _ : state) {
        viewerFirst = !viewerFirst;
        const Run first = Start(viewerFirst ? timed : floor, onDisplay);
        const Run second = Start(viewerFirst ? floor : timed, onDisplay);
        if (!first.ok || !second.ok) {
            state.SkipWithError("the probe failed");
            return;
        }
        const Run &viewer = viewerFirst ? first : second;
        const Run &bare = viewerFirst ? second : first;
        state.SetIterationTime(viewer.seconds);
        timeRatios.push_back(viewer.seconds / bare.seconds);
        peakRatios.push_back(double(viewer.peakKilobytes) / double(bare.peakKilobytes));
    }
    state.counters["time_ratio"] = Median(timeRatios);
    state.counters["peak_ratio"] = Median(peakRatios);
    state.SetLabel(onDisplay ? "display" : "offscreen");
}
void BM_ViewerOverBareWindow(benchmark::State &state)
{
    StartInPairs(state, Started::Viewer, Started::Bare);
}
BENCHMARK(BM_ViewerOverBareWindow)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The viewer opening the same track over a map whose tiles are all at hand, against the viewer
// without one.
void BM_CachedMapOverViewer(benchmark::State &state)
{
    StartInPairs(state, Started::ViewerOverMap, Started::Viewer);
}
BENCHMARK(BM_CachedMapOverViewer)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(TrackFile().c_str());
    return 0;
}
