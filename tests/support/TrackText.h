#pragma once

#include "TrackStore.h"

#include <gtest/gtest.h>

#include <string>

// One record of a track file, with the three ignored fields filled in.
inline std::string Record(const std::string &x, const std::string &y, int day, int hour, int minute,
                          int second)
{
    return x + " " + y + " 12.5 0.0 " + std::to_string(day) + " " + std::to_string(hour) + " " +
           std::to_string(minute) + " " + std::to_string(second) + " 1.0\n";
}

// Each test starts from the store as the process starts with it.
class FreshStore : public ::testing::Test
{
protected:
    void SetUp() override { TrackStore = TrackData{}; }
};
