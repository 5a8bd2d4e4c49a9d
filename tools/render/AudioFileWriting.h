#pragma once
#include "tools/render/AudioFileFormat.h"
#include "tools/render/AudioMetadata.h"
#include "tools/render/PartialFiles.h"
#include "tools/render/TpdfDither.h"
#include <sndfile.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Writes an audio file a block at a time through libsndfile. The samples go to a hidden temporary
// file beside the target; finish() checks the written header and length and only then gives the
// file the target's name, so the target never holds a half-written file. Integer depths are
// TPDF-dithered here, from the seeded generator, before libsndfile sees the samples.
class AudioOutput
{
public:
    struct Setup
    {
        std::filesystem::path target;
        OutputFormat format;
        int channels = 2;
        double sampleRate = 44100.0;
        int64_t frames = 0; // the length to be written, known before the render
        // `frames` is only an estimate: an input whose length is not known is rendered to its
        // end, and whatever it gives is the length.
        bool lengthIsEstimate = false;
        AudioMetadata metadata;
        bool replaceExisting = true;
    };

    // Checks the format, rate and size, creates the temporary file and writes the header.
    static std::unique_ptr<AudioOutput> open (const Setup& setup, std::string& error);
    ~AudioOutput(); // removes the temporary file unless finish() succeeded

    // `count` frames, one array per channel.
    bool write (const float* const* channelData, int count, std::string& error);
    // Closes, checks and renames; an empty string on success.
    std::string finish();

private:
    explicit AudioOutput (const Setup& s);

    Setup setup;
    std::filesystem::path temporary;
    std::unique_ptr<partial_files::Listing> listing;
    SNDFILE* file = nullptr;
    int sndfileFormat = 0;
    int64_t written = 0;
    bool committed = false;
    TpdfQuantiser quantiser;
    std::vector<float> floats;
    std::vector<int> integers;
};

// A whole buffer written in one go (the demo clip, tests): one array per channel, `frames` long.
std::string writeAudioFile (const std::filesystem::path& target, const std::vector<const float*>& channelData, int64_t frames,
                            double sampleRate, const OutputFormat& format, bool replaceExisting);
