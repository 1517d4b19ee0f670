#pragma once

#include "app/program/CanvasMemory.h"
#include "track/TrackStore.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include <pthread.h>

namespace pelmora {

// The start-up work that needs no toolkit, done on a second thread while the toolkit starts:
// the track named on the command line is read into the store, and the memory of the first
// canvas is made ready; then, where the loaded track has more to give (the tiles of a map
// under its first view, say), whenLoaded is given the store, on the same thread. Nothing may
// touch the store from the moment this is made until wait() returns; finishLoad() then ends the
// load as though LoadTrackFile had run there. Where no thread can be had, the work is done here
// and now.
class EarlyLoad
{
public:
    EarlyLoad(std::string path, std::size_t canvasBytes, TrackData &store,
              std::function<void(const TrackData &)> whenLoaded = {});
    ~EarlyLoad(); // waits for the thread
    EarlyLoad(const EarlyLoad &) = delete;
    EarlyLoad &operator=(const EarlyLoad &) = delete;
    EarlyLoad(EarlyLoad &&) = delete;
    EarlyLoad &operator=(EarlyLoad &&) = delete;

    [[nodiscard]] const std::string &path() const noexcept { return m_path; }
    // Until the thread has ended; after this the store may be read.
    void wait() noexcept;
    // Waits for the load and ends it as LoadTrackFile would have ended: throws what it threw.
    void finishLoad();
    // The canvas memory made ready (once; none after that). Waits too.
    CanvasMemory takeCanvasMemory();

private:
    static void *Run(void *self) noexcept;
    void work() noexcept;

    std::string m_path;
    std::size_t m_canvasBytes;
    TrackData &m_store;
    std::function<void(const TrackData &)> m_whenLoaded;
    CanvasMemory m_canvas;
    std::exception_ptr m_failure;
    // The thread's stack (with its guard page) is ours, so that its pages go back once it
    // has ended.
    void *m_stack = nullptr;
    pthread_t m_thread{};
    bool m_running = false;
};

} // namespace pelmora
