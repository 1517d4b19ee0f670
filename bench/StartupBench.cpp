// Start-up to the first painted frame, as whole processes (from just before the fork to the
// moment the child reports its frame painted): the viewer opening a 10000-point
// track against a bare Qt window with the same six controls, on the offscreen platform and,
// where a display is set (Xvfb, say), on it. Also the peak memory of each. Run with
// --benchmark_enable_random_interleaving=true so that the two alternate;
// BM_ViewerOverBareWindow alternates them start by start and gives the ratios themselves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

Run Start(bool viewer, bool onDisplay)
{
    // Written here, once: made in the child, it would be written again in every start, timed
    // with it, and left behind.
    const std::string &track = TrackFile();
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
        if (viewer) {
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

void Startup(benchmark::State &state, bool viewer)
{
    const bool onDisplay = state.range(0) == 1;
    if (onDisplay && !std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY (start Xvfb and set it)");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        const Run run = Start(viewer, onDisplay);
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
    Startup(state, false);
}
void BM_StartViewerOnTrack(benchmark::State &state)
{
    Startup(state, true);
}
BENCHMARK(BM_StartBareWindow)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartViewerOnTrack)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The two in pairs, one straight after the other and in turn first, so that the machine's
// drift between runs falls on both alike: the ratios are the medians of the pairs' ratios.
// The time is the viewer's.
void BM_ViewerOverBareWindow(benchmark::State &state)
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
        const Run first = Start(viewerFirst, onDisplay);
        const Run second = Start(!viewerFirst, onDisplay);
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
BENCHMARK(BM_ViewerOverBareWindow)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(TrackFile().c_str());
    return 0;
}
