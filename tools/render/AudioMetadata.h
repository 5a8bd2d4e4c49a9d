#pragma once
#include <sndfile.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an input file says about its audio that its outputs should keep: the broadcast-WAV chunk
// (time reference, description, originator), cue/marker positions with their names, and title
// and artist tags. Only what the input holds is carried; nothing is made up.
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

// Reads what `file` holds of the above: what libsndfile reads and, from a seekable WAV or AIFF
// file, what libsndfile skips there, read from the chunks themselves (more than 2500 cue points,
// a broadcast chunk past 10 KiB, a label or tag of 2 KiB or more).
AudioMetadata readMetadata (SNDFILE* file);

// What libsndfile alone reads from `file`: what any other program on libsndfile gets.
AudioMetadata readMetadataThroughLibsndfile (SNDFILE* file);

// Writes to a file just opened for writing whatever its format holds (broadcast chunk: WAV and
// RF64; cues: WAV, with their names as labels, and AIFF; tags: where libsndfile writes strings)
// and returns what was handed over, that is what reading the file back should give (the coding
// history as libsndfile stores it: its lines ended by CR LF). The rest is left out.
AudioMetadata writeMetadata (SNDFILE* file, int sndfileFormat, const AudioMetadata& metadata);

// The coding history as libsndfile stores it: every line ended by CR LF.
std::string codingHistoryLines (const std::string& text);
