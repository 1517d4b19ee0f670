// The FIT reader against its floor: a walk over the same bytes, in the same blocks, that reads
// each record header, takes the size its local definition gives and skips that many bytes. The
// file is a ride of 100000 records at one a second (about 28 hours), every record with its
// time, position, distance, elevation, speed, heart rate, cadence, power and temperature, with
// a lap every 10 minutes, as a bike computer writes it.
#include "tests/support/FitWriter.h"
#include "track/ByteSource.h"
#include "track/FitReader.h"
#include "track/TrackStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// The ride's record messages, not counting its definitions, file id or laps.
constexpr int RideRecords = 100000;
constexpr std::size_t ReadBlock = std::size_t{64} * 1024;
// A data record's largest size: one header byte plus 255 fields of up to 255 bytes, twice over for
// ordinary and developer fields. The walk's buffer holds this plus one read block, so a partial
// record kept at the front always leaves room for a full block behind it.
constexpr std::size_t LongestFitRecord = 1 + 2 * 255 * 255;

const std::string &Ride()
{
    // Built once on first call and shared by every benchmark in the run.
    static const std::string bytes = [] {
        constexpr std::uint32_t Start = 1086000000; // 2024-06-01T10:40:00Z
        fit::Writer w;
        w.define(0, fit::FileId,
                 {{0, 1, fit::Enum}, {1, 2, fit::Uint16}, {2, 2, fit::Uint16}, {4, 4, fit::Uint32}})
            .data(0, {4, 1, 3120, Start});
        w.define(1, fit::Lap, {{253, 4, fit::Uint32}, {2, 4, fit::Uint32}});
        // Ten fields summing to 29 bytes, so each record message is 30 bytes with its header, and
        // its definition is 6 + 3 * 10 = 36 bytes.
        w.define(2, fit::Record,
                 {{253, 4, fit::Uint32},
                  {0, 4, fit::Sint32},
                  {1, 4, fit::Sint32},
                  {5, 4, fit::Uint32},
                  {78, 4, fit::Uint32},
                  {73, 4, fit::Uint32},
                  {3, 1, fit::Uint8},
                  {4, 1, fit::Uint8},
                  {7, 2, fit::Uint16},
                  {13, 1, fit::Sint8}});
        double latitude = 47.3, longitude = 8.5, heading = 0.3, distance = 0;
        for (int i = 0; i < RideRecords; ++i) {
            const double speed = 7.0 + 2.0 * std::sin(i / 300.0);
            heading += 0.02 * std::sin(i / 45.0);
            latitude += speed * std::cos(heading) / 111000.0;
            longitude += speed * std::sin(heading) / 75000.0;
            distance += speed;
            const double elevation = 450.0 + 80.0 * std::sin(i / 1800.0);
            // Values follow the definition's field order: distance is stored in hundredths,
            // elevation has 500 added and is then multiplied by 5, and speed is in thousandths.
            w.data(2, {Start + std::uint32_t(i), fit::Semicircles(latitude),
                       fit::Semicircles(longitude), std::uint64_t(distance * 100),
                       std::uint64_t((elevation + 500.0) * 5), std::uint64_t(speed * 1000),
                       std::uint64_t(130 + i % 40), std::uint64_t(85 + i % 9),
                       std::uint64_t(150 + i % 150), fit::Signed(18 + i / 20000)});
            // Fires on the 600th record of each span, and the lap's second value is that span's
            // first second.
            if (i % 600 == 599) {
                w.data(1, {Start + std::uint32_t(i), Start + std::uint32_t(i - 599)});
            }
        }
        return w.file();
    }();
    return bytes;
}

// Made, not static: a program's static data must stay within 2 GB, and the store is 1 GB.
TrackData &Scratch()
{
    // Made on first call and reused by every iteration, so no iteration pays for a new store.
    static TrackData *const store = new TrackData;
    return *store;
}

void ReadFitFile(benchmark::State &state)
{
    const std::string &bytes = Ride();
    for (auto _ : state) {
        MemorySource source(bytes);
        TrackData &store = Scratch();
        const TrackReadResult result = ReadFit(source, store);
        // Requires one point per record message, so laps and the file id must not add points.
        if (result.outcome != TrackReadResult::Outcome::Complete ||
            store.PointCount != RideRecords) {
            state.SkipWithError("the bench file did not load whole");
        }
        benchmark::DoNotOptimize(store.PointCount);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(ReadFitFile)->Unit(benchmark::kMillisecond);

// The floor: the same source and blocks, the record headers and definitions read, each
// record's bytes passed over by the size its definition gives.
void FitHeaderWalk(benchmark::State &state)
{
    const std::string &bytes = Ride();
    // Kept bytes run from begin to end.
    std::vector<char> buffer(LongestFitRecord + ReadBlock);
    for (auto _ : state) {
        MemorySource source(bytes);
        std::size_t begin = 0, end = 0;
        bool ended = false;
        // Returns whether count unread bytes are available. It first moves the unread bytes to the
        // front, then reads whole blocks behind them until there are enough or the source reports
        // zero bytes.
        const auto ensure = [&](std::size_t count) {
            if (end - begin >= count) {
                return true;
            }
            std::copy(buffer.begin() + std::ptrdiff_t(begin), buffer.begin() + std::ptrdiff_t(end),
                      buffer.begin());
            end -= begin;
            begin = 0;
            while (end < count && !ended) {
                const ByteSource::Block block = source.read(&buffer[end], ReadBlock);
                end += block.count;
                ended = block.count == 0;
            }
            return end >= count;
        };
        // Reads relative to begin, as an unsigned value.
        const auto byte = [&](std::size_t at) {
            return unsigned(std::uint8_t(buffer[begin + at]));
        };
        std::array<std::size_t, 16> sizes{};
        std::int64_t records = 0;
        ensure(14);
        // The file header gives its own length in byte 0 and the data size in bytes 4 to 7,
        // little-endian. Only that many bytes are walked, so the trailing checksum is left out.
        std::size_t left = byte(4) | byte(5) << 8 | byte(6) << 16 | std::size_t{byte(7)} << 24;
        begin += byte(0);
        while (left > 0 && ensure(1)) {
            const unsigned header = byte(0);
            std::size_t length = 0;
            // Bit 6 set with bit 7 clear marks a definition. Its field count is in byte 5, and
            // each field takes 3 bytes with the size in the middle one.
            if ((header & 0xC0u) == 0x40u) {
                ensure(6);
                const std::size_t fields = byte(5);
                length = 6 + 3 * fields;
                const bool developer = (header & 0x20u) != 0;
                ensure(length + 1);
                // When the developer flag is set, a count byte follows the ordinary fields, and
                // then 3 bytes for each developer field.
                const std::size_t developerFields = developer ? byte(length) : 0;
                const std::size_t definitionLength =
                    length + (developer ? 1 + 3 * developerFields : 0);
                ensure(definitionLength);
                std::size_t size = 0;
                for (std::size_t i = 0; i < fields; ++i) {
                    size += byte(6 + 3 * i + 1);
                }
                for (std::size_t i = 0; i < developerFields; ++i) {
                    size += byte(length + 1 + 3 * i + 1);
                }
                // Every later data record of this local type is skipped by this size.
                sizes[header & 0x0Fu] = size;
                length = definitionLength;
            } else {
                // With bit 7 set, the header is a compressed-timestamp one and the local type is
                // in bits 5 and 6.
                const unsigned local = (header & 0x80u) != 0 ? header >> 5 & 0x03u : header & 0x0Fu;
                length = 1 + sizes[local];
            }
            if (!ensure(length)) {
                break;
            }
            begin += length;
            // The min keeps left from wrapping if a record runs past the declared data size.
            left -= std::min(left, length);
            ++records;
        }
        // The count includes definitions, laps and the file id, so the record messages alone must
        // be at least this many.
        if (records < RideRecords) {
            state.SkipWithError("the walk did not reach every record");
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(FitHeaderWalk)->Unit(benchmark::kMillisecond);

} // namespace
