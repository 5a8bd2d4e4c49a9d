#pragma once
#include "tools/render/AudioMetadata.h"
#include <cstdint>
#include <string>
#include <vector>

// What of an input's metadata an output keeps. libsndfile writes a header past what it, or any
// reader on it, reads back (more than 2500 cue points, a broadcast chunk past 10 KiB, a WAV tag
// of 2 KiB or more, an AIFF header past some 64 KiB are skipped or make the whole file
// unreadable, depending on the format and what else the header holds), so each candidate is
// written to memory in the output's format and read back first; what does not come back is
// shortened until it does. The most important parts are kept first: the broadcast chunk's fixed
// fields (the time reference), the cue positions, the title and artist, the cue names, the
// coding history.
struct FittedMetadata
{
    AudioMetadata metadata;        // what to write
    std::vector<std::string> cuts; // what was left out or shortened: "2500 of 3000 cue points", ...
};

// For an output of `sndfileFormat` (libsndfile's code), `channels` and `sampleRate`, `frames`
// long; cue points at or past `frames` are left out silently (the output has no such sample),
// and so is whatever the format has no place for.
FittedMetadata fitMetadata (int sndfileFormat, int channels, int sampleRate, const AudioMetadata& wanted, int64_t frames);
