#include "app/program/EarlyLoad.h"

#include "track/TrackFile.h"
#include "track/TrackFormats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

// Far more than a load needs (the text reader's buffer is the largest thing on it); only
// what is used is ever backed by memory. Below it lies a page that may not be touched, so
// that running off its end stops the program rather than writing over other memory.
constexpr std::size_t StackBytes = std::size_t{4} << 20;

std::size_t PageSize()
{
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The fewest bytes a point with a position takes in files of format as devices and programs
// write them (a compressed archive may hold more).
off_t LeastBytesAPoint(TrackFormat format)
{
    switch (format) {
    case TrackFormat::Fit:
    case TrackFormat::Csv:
    case TrackFormat::Kmz:
        return 16;
    case TrackFormat::GeoJson:
        return 24; // [lon, lat] pairs
    case TrackFormat::Igc:
        return 35; // a B record
    case TrackFormat::Nmea:
        return 64; // an RMC sentence
    case TrackFormat::Tcx:
        return 96;
    case TrackFormat::Text:
    case TrackFormat::Gpx:
    case TrackFormat::Kml:
        break;
    }
    // A trkpt with a time (<time>2024-06-01T08:00:00Z</time>), a when and a coord: a file
    // without times takes more faults, a smaller one no memory it does not use.
    return 64;
}

} // namespace

std::size_t PointsToPrepareFor(const std::string &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return 0;
    }
    struct stat file
    {
    };
    std::array<char, SniffLength> head{};
    ssize_t got = -1;
    if (::fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode)) {
        got = ::read(descriptor, head.data(), head.size());
    }
    ::close(descriptor);
    if (got <= 0) {
        return 0;
    }
    const std::string_view start(head.data(), std::size_t(got));
    const auto format = SniffFormat(start, off_t(got) == file.st_size);
    std::int64_t points = 0;
    if (!format || *format == TrackFormat::Text) {
        const std::size_t digits = start.find_first_not_of(" \t\r\n");
        if (digits != std::string_view::npos) {
            std::from_chars(start.data() + digits, start.data() + start.size(), points);
        }
    } else {
        points = file.st_size / LeastBytesAPoint(*format) + 1;
    }
    return std::size_t(std::clamp<std::int64_t>(points, 0, TrackCapacity));
}

void PrepareStoreForLoading(const std::string &path, TrackData &store)
{
#ifdef MADV_POPULATE_WRITE
    const std::size_t points = PointsToPrepareFor(path);
    if (points == 0) {
        return;
    }
    const auto pageSize = std::uintptr_t(PageSize());
    const auto prepare = [&](auto &column) {
        auto *start = reinterpret_cast<char *>(column.data());
        char *firstPage = start - reinterpret_cast<std::uintptr_t>(start) % pageSize;
        const auto length = std::size_t(start - firstPage) + points * sizeof column[0];
        ::madvise(firstPage, length, MADV_POPULATE_WRITE); // a hint only
    };
    prepare(store.X);
    prepare(store.Y);
    prepare(store.Day);
    prepare(store.Hour);
    prepare(store.Minute);
    prepare(store.Second);
    prepare(store.Time);
#else
    (void)path;
    (void)store;
#endif
}

EarlyLoad::EarlyLoad(std::string path, std::size_t canvasBytes, TrackData &store,
                     std::function<void(const TrackData &)> whenLoaded)
    : m_path(std::move(path)), m_canvasBytes(canvasBytes), m_store(store),
      m_whenLoaded(std::move(whenLoaded))
{
    const std::size_t guard = PageSize();
    void *mapping = ::mmap(nullptr, guard + StackBytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    pthread_attr_t attributes;
    if (mapping != MAP_FAILED && ::mprotect(mapping, guard, PROT_NONE) == 0 &&
        ::pthread_attr_init(&attributes) == 0) {
        if (::pthread_attr_setstack(&attributes, static_cast<char *>(mapping) + guard,
                                    StackBytes) == 0 &&
            ::pthread_create(&m_thread, &attributes, &EarlyLoad::Run, this) == 0) {
            m_running = true;
            m_stack = mapping;
        }
        ::pthread_attr_destroy(&attributes);
    }
    if (!m_running) {
        if (mapping != MAP_FAILED) {
            ::munmap(mapping, guard + StackBytes);
        }
        work();
    }
}

EarlyLoad::~EarlyLoad()
{
    wait();
}

void *EarlyLoad::Run(void *self) noexcept
{
    ::pthread_setname_np(::pthread_self(), "pelmora-load"); // for tools that list threads
    static_cast<EarlyLoad *>(self)->work();
    return nullptr;
}

void EarlyLoad::work() noexcept
{
    m_canvas = CanvasMemory(m_canvasBytes);
    PrepareStoreForLoading(m_path, m_store);
    try {
        LoadTrackFile(m_path, m_store);
    } catch (...) {
        m_failure = std::current_exception();
        return;
    }
    if (m_whenLoaded) {
        try {
            m_whenLoaded(m_store);
        } catch (...) {
            // Work ahead only: what it would have made is made later, where it is needed.
        }
    }
}

void EarlyLoad::wait() noexcept
{
    if (!m_running) {
        return;
    }
    ::pthread_join(m_thread, nullptr);
    m_running = false;
    ::munmap(std::exchange(m_stack, nullptr), PageSize() + StackBytes);
}

void EarlyLoad::finishLoad()
{
    wait();
    if (m_failure) {
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    }
}

CanvasMemory EarlyLoad::takeCanvasMemory()
{
    wait();
    return std::move(m_canvas);
}

} // namespace pelmora
