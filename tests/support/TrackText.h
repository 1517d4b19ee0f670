#pragma once

#include "tests/support/ScratchStore.h"
#include "track/ByteSource.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pelmora {

// One record of a track file, with the three ignored fields filled in.
inline std::string Record(const std::string &x, const std::string &y, int day, int hour, int minute,
                          int second)
{
    return x + " " + y + " 12.5 0.0 " + std::to_string(day) + " " + std::to_string(hour) + " " +
           std::to_string(minute) + " " + std::to_string(second) + " 1.0\n";
}

// The name tests give a track read from memory.
inline const std::string MemoryTrackName = "track.txt";

// Each test has a store of its own, as the process starts with it, and loads text into it as
// the Open command loads a file.
class FreshStore : public ::testing::Test
{
protected:
    void load(std::string_view text)
    {
        MemorySource source(text);
        LoadTrack(source, MemoryTrackName, store);
    }

    TrackData &store = ScratchStore<0>();
};

} // namespace pelmora
