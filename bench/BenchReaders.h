#pragma once

// What the reader benchmarks share: the store they read into, the reading of a whole file, and
// the floors they are measured against (expat with empty handlers, the finding of line ends by
// memchr and byte by byte).

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace pelmora {

// The blocks a reader takes from its source.
constexpr std::size_t BenchBlockSize = std::size_t{64} * 1024;

// Made, not static: a program's static data must stay within 2 GB, and the store is 1 GB.
inline TrackData &BenchStore()
{
    static TrackData *const store = new TrackData;
    return *store;
}

// Times read over bytes into store, which must take all pointCount points, else the run is
// marked with complaint.
template<class Read>
void TimeWholeRead(benchmark::State &state, const std::string &bytes, TrackData &store, Read read,
                   std::int32_t pointCount, const char *complaint)
{
    for (auto _ : state) {
        MemorySource source(bytes);
        const TrackReadResult result = read(source, store);
        if (result.outcome != TrackReadResult::Outcome::Complete ||
            store.PointCount != pointCount) {
            state.SkipWithError(complaint);
        }
        benchmark::DoNotOptimize(store.PointCount);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

inline void XMLCALL IgnoreStart(void *, const XML_Char *, const XML_Char **) {}
inline void XMLCALL IgnoreEnd(void *, const XML_Char *) {}
inline void XMLCALL IgnoreText(void *, const XML_Char *, int) {}

// The floor of an XML reader: the same parser, namespace-aware as ours is, over the same bytes
// in the same blocks, doing nothing with what it finds.
inline void TimeExpatEmptyHandlers(benchmark::State &state, const std::string &bytes)
{
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
        XML_SetElementHandler(parser, IgnoreStart, IgnoreEnd);
        XML_SetCharacterDataHandler(parser, IgnoreText);
        bool ok = true;
        for (std::size_t at = 0; ok && at < bytes.size(); at += BenchBlockSize) {
            const std::size_t count = std::min(BenchBlockSize, bytes.size() - at);
            void *buffer = XML_GetBuffer(parser, int(count));
            std::copy_n(bytes.data() + at, count, static_cast<char *>(buffer));
            ok = XML_ParseBuffer(parser, int(count), at + count == bytes.size()) == XML_STATUS_OK;
        }
        if (!ok) {
            state.SkipWithError("the bench file is not well formed");
        }
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// The floor of a line-based reader: the line ends of bytes found and counted, through buffer
// in its blocks, nothing else.
inline std::int64_t CountLineEnds(const std::string &bytes, std::span<char> buffer)
{
    MemorySource source(bytes);
    std::int64_t lines = 0;
    for (;;) {
        const ByteSource::Block block = source.read(buffer.data(), buffer.size());
        if (block.count == 0) {
            break;
        }
        const char *at = buffer.data();
        const char *const end = at + block.count;
        while (const void *lineEnd = std::memchr(at, '\n', std::size_t(end - at))) {
            ++lines;
            at = static_cast<const char *>(lineEnd) + 1;
        }
    }
    return lines;
}

// The plainer floor: the same blocks, each byte looked at once by a loop that compares it to
// the line feed and counts the ends, as a reader that looks at every byte must at least do.
inline std::int64_t CountLineEndsByteByByte(const std::string &bytes, std::span<char> buffer)
{
    MemorySource source(bytes);
    std::int64_t lines = 0;
    for (;;) {
        const ByteSource::Block block = source.read(buffer.data(), buffer.size());
        if (block.count == 0) {
            break;
        }
        for (const char c : buffer.first(block.count)) {
            lines += c == '\n' ? 1 : 0;
            // An empty asm that takes the count: the compiler may not turn the loop into a
            // vector count, so it stays a loop over single bytes at any optimisation level.
            asm volatile("" : "+r"(lines));
        }
        benchmark::DoNotOptimize(lines);
    }
    return lines;
}

} // namespace pelmora
