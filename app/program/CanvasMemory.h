#pragma once

#include <cstddef>

namespace pelmora {

// Memory for a window's canvas, mapped whole and with every page written once. A first
// drawing into fresh memory stops at each page, and on a virtual machine a megabyte of those
// stops costs more than a millisecond; made ahead (on another thread, say), the drawing finds
// it ready. Moves; unmaps what it still holds.
class CanvasMemory
{
public:
    CanvasMemory() = default;
    // Empty where that memory cannot be had.
    explicit CanvasMemory(std::size_t bytes);
    ~CanvasMemory();
    CanvasMemory(CanvasMemory &&other) noexcept;
    CanvasMemory &operator=(CanvasMemory &&other) noexcept;
    CanvasMemory(const CanvasMemory &) = delete;
    CanvasMemory &operator=(const CanvasMemory &) = delete;

    [[nodiscard]] unsigned char *data() const noexcept { return m_memory; }
    [[nodiscard]] std::size_t size() const noexcept { return m_bytes; }
    // Gives the mapping up to the caller, who frees it with Free(data, size).
    unsigned char *release() noexcept;
    static void Free(void *memory, std::size_t bytes) noexcept;

private:
    unsigned char *m_memory = nullptr;
    std::size_t m_bytes = 0;
};

} // namespace pelmora
