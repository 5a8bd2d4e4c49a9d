#pragma once
#include <sndfile.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an input file says about its audio that its outputs should keep: the broadcast-WAV chunk
// (time reference, description, originator), cue/marker positions, and title and artist tags.
// Only what the input holds is carried; nothing is made up.
struct BroadcastInfo
{
    std::string description, originator, originatorReference, originationDate, originationTime, codingHistory;
    uint64_t timeReference = 0; // samples since midnight
    std::string umid;           // 64 bytes when present
};

struct CuePoint
{
    int32_t id = 0;
    uint32_t position = 0; // sample frame
    std::string name;
};

struct AudioMetadata
{
    std::optional<BroadcastInfo> broadcast;
    std::vector<CuePoint> cues;
    std::string title, artist;
};

// Reads what `file` holds of the above.
AudioMetadata readMetadata (SNDFILE* file);

// Writes to a file just opened for writing whatever its format holds (broadcast chunk: WAV and
// RF64; cues: WAV and AIFF; tags: where libsndfile writes strings); the rest is left out. Cues at
// or past `frames` are dropped: the output has no such sample.
void writeMetadata (SNDFILE* file, int sndfileFormat, const AudioMetadata& metadata, int64_t frames);
