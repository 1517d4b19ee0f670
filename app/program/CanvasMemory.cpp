#include "app/program/CanvasMemory.h"

#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace pelmora {

CanvasMemory::CanvasMemory(std::size_t bytes)
{
    if (bytes == 0) {
        return;
    }
    // Handed over whole rather than faulted in 4 KB at a time by the first drawing.
    void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    m_memory = static_cast<unsigned char *>(memory);
    m_bytes = bytes;
    // A child forked to start a helper program (D-Bus does that while Qt starts) would share
    // these pages copy-on-write, and each would stop again at its next write here. The
    // canvas is never needed in such a child.
    ::madvise(memory, bytes, MADV_DONTFORK); // a hint only
    // Mapped is not yet touched: under a hypervisor the first write to each page still stops.
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < bytes; at += pageSize) {
        m_memory[at] = 0;
    }
}

CanvasMemory::~CanvasMemory()
{
    Free(m_memory, m_bytes);
}

CanvasMemory::CanvasMemory(CanvasMemory &&other) noexcept
    : m_memory(std::exchange(other.m_memory, nullptr)), m_bytes(std::exchange(other.m_bytes, 0))
{
}

CanvasMemory &CanvasMemory::operator=(CanvasMemory &&other) noexcept
{
    if (this != &other) {
        Free(m_memory, m_bytes);
        m_memory = std::exchange(other.m_memory, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

unsigned char *CanvasMemory::release() noexcept
{
    m_bytes = 0;
    return std::exchange(m_memory, nullptr);
}

void CanvasMemory::Free(void *memory, std::size_t bytes) noexcept
{
    if (memory != nullptr) {
        ::munmap(memory, bytes);
    }
}

} // namespace pelmora
