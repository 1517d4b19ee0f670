// The reader against yardsticks on the same 10000-record file, warm in the page cache:
// iostream extraction of the same fields, a bare read() loop that counts whitespace bytes, and
// std::from_chars over the numerals alone; the reader and from_chars on a million records too.
// Then the memory of a huge file whose count is 3, which must stay that of a small one.
#include "bench/BenchTrack.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace pelmora;

namespace {

std::string TempPath(const char *name)
{
    const char *folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/pelmora-bench-" +
           std::to_string(::getpid()) + "-" + name;
}

std::string Records(int count, int firstTime = 0)
{
    std::string text;
    char line[160];
    for (int i = 0; i < count; ++i) {
        const int t = firstTime + i;
        std::snprintf(line, sizeof line, "%.6f %.6f %.1f %.2f %d %d %d %d %.1f\n",
                      -122.45 + (i % 977) * 1e-5, 37.76 + (i % 613) * 1e-5, 40.0 + i % 13, 1.25, 17,
                      t / 3600 % 24, t / 60 % 60, t % 60, (i * 7) % 360 + 0.5);
        text += line;
    }
    return text;
}

constexpr int MillionRecords = 1000000;

// Files made once for the whole run, removed at exit.
struct Files
{
    std::string capacity = TempPath("capacity.txt");
    std::string million = TempPath("million.txt");
    std::string small = TempPath("small.txt");
    std::string huge = TempPath("huge.txt");

    Files()
    {
        std::ofstream(capacity) << WalkPoints << "\n" << Records(WalkPoints);
        std::ofstream(million) << MillionRecords << "\n" << Records(MillionRecords);
        std::ofstream(small) << "3\n" << Records(3);
        // About 400 MB of real records after a count of 3.
        std::ofstream out(huge);
        out << "3\n";
        const std::string block = Records(20000);
        for (std::size_t written = 0; written < 400u << 20; written += block.size()) {
            out << block;
        }
    }
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;
    Files(Files &&) = delete;
    Files &operator=(Files &&) = delete;
    ~Files()
    {
        std::remove(capacity.c_str());
        std::remove(million.c_str());
        std::remove(small.c_str());
        std::remove(huge.c_str());
    }
};

const Files &TheFiles()
{
    static const Files files;
    return files;
}

// The file of state.range(0) records.
const std::string &FileOfRecords(const benchmark::State &state)
{
    return state.range(0) == MillionRecords ? TheFiles().million : TheFiles().capacity;
}

void BM_LoadTrackFile(benchmark::State &state)
{
    const std::string &path = FileOfRecords(state);
    for (auto _ : state) {
        LoadTrackFile(path, TrackStore);
        benchmark::DoNotOptimize(TrackStore.PointCount);
    }
    if (TrackStore.PointCount != state.range(0)) {
        state.SkipWithError("the file did not load whole");
    }
}
BENCHMARK(BM_LoadTrackFile)->Arg(WalkPoints)->Arg(MillionRecords)->Unit(benchmark::kMicrosecond);

void BM_IostreamExtraction(benchmark::State &state)
{
    const std::string &path = TheFiles().capacity;
    for (auto _ : state) {
        std::ifstream in(path);
        int count = 0;
        in >> count;
        float x, y, ignored;
        int day, hour, minute, second;
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            in >> x >> y >> ignored >> ignored >> day >> hour >> minute >> second >> ignored;
            sum += double(x) + double(y) + double(day + hour + minute + second);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_IostreamExtraction)->Unit(benchmark::kMicrosecond);

// The floor the reader is held to: std::from_chars over the same numerals, found beforehand,
// in memory; no file, no whitespace, no checks.
void BM_FromCharsAlone(benchmark::State &state)
{
    std::ifstream in(FileOfRecords(state), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Numeral
    {
        const char *first, *last;
        bool real;
    };
    std::vector<Numeral> numerals;
    for (const char *at = text.data(), *end = text.data() + text.size(); at != end;) {
        if (*at == ' ' || *at == '\n') {
            ++at;
            continue;
        }
        const char *stop = at;
        while (stop != end && *stop != ' ' && *stop != '\n') {
            ++stop;
        }
        // The count, then per record: four reals, four whole numbers, one real.
        const std::size_t field = numerals.empty() ? 4 : (numerals.size() - 1) % 9;
        numerals.push_back({at, stop, field < 4 || field == 8});
        at = stop;
    }
    for (auto _ : state) {
        double sum = 0;
        for (const Numeral &n : numerals) {
            if (n.real) {
                float value = 0;
                std::from_chars(n.first, n.last, value, std::chars_format::general);
                sum += double(value);
            } else {
                std::int32_t value = 0;
                std::from_chars(n.first, n.last, value);
                sum += double(value);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FromCharsAlone)->Arg(WalkPoints)->Arg(MillionRecords)->Unit(benchmark::kMicrosecond);

void BM_ReadAndCountWhitespace(benchmark::State &state)
{
    const std::string &path = TheFiles().capacity;
    std::array<char, std::size_t{64} * 1024> buffer{};
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        long whitespace = 0;
        ssize_t count = 0;
        while ((count = ::read(fd, buffer.data(), buffer.size())) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                const char c = buffer[i];
                whitespace += c == ' ' || (c >= '\t' && c <= '\r');
            }
        }
        ::close(fd);
        benchmark::DoNotOptimize(whitespace);
    }
}
BENCHMARK(BM_ReadAndCountWhitespace)->Unit(benchmark::kMicrosecond);

// A count of 3 stops the reading after the third record, however large the file.
void BM_LoadHugeFileCountThree(benchmark::State &state)
{
    const std::string &path = state.range(0) ? TheFiles().huge : TheFiles().small;
    for (auto _ : state) {
        LoadTrackFile(path, TrackStore);
    }
    state.SetLabel(state.range(0) ? "400 MB file" : "small file");
}
BENCHMARK(BM_LoadHugeFileCountThree)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Peak resident memory of a fresh process that loads the file once, in KiB.
long PeakKibLoading(const std::string &path)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        LoadTrackFile(path, TrackStore);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peak = usage.ru_maxrss;
        (void)!::write(pipeEnds[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long peak = -1;
    (void)!::read(pipeEnds[0], &peak, sizeof peak);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return peak;
}

void BM_PeakMemoryOfALoad(benchmark::State &state)
{
    const std::string &path = state.range(0) ? TheFiles().huge : TheFiles().small;
    long peak = 0;
    for (auto _ : state) {
        peak = PeakKibLoading(path);
    }
    state.counters["peak_rss_kib"] = double(peak);
    state.SetLabel(state.range(0) ? "400 MB file, count 3" : "small file, count 3");
}
BENCHMARK(BM_PeakMemoryOfALoad)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
