#pragma once

#include <string>
#include <utility>

namespace pelmora {

// How a read of a track ended.
struct TrackReadResult
{
    enum class Outcome
    {
        Complete,   // every declared record was read
        Unreadable, // the very first read failed (a directory, say): readError tells why
        Stopped     // a fault stopped the read: problem says where and what
    };

    Outcome outcome = Outcome::Complete;
    int readError = 0;
    std::string problem; // "line N: what was wrong"
    // Whether the format states how many points it holds, so that a message can say how many
    // of them were read.
    bool declaresCount = true;
};

// A read stopped by a fault, of a format that does not state how many points it holds.
inline TrackReadResult StoppedReading(std::string problem)
{
    TrackReadResult result{TrackReadResult::Outcome::Stopped, 0, std::move(problem)};
    result.declaresCount = false;
    return result;
}

} // namespace pelmora
