#include "app/program/EarlyLoad.h"

#include "track/TrackFile.h"

#include <utility>

#include <sys/mman.h>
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

} // namespace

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
