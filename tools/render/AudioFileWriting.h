#pragma once
#include "tools/render/AudioFileFormat.h"
#include "tools/render/AudioMetadata.h"
#include "tools/render/PartialFiles.h"
#include "tools/render/SndfileIo.h"
#include "tools/render/TpdfDither.h"
#include <sndfile.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Writes an audio file a block at a time through libsndfile. The samples go to a hidden temporary
// file beside the target; finish() checks that every write reached the file, the written header
// and the length, and only then gives the file the target's name, so the target never holds a
// half-written file. libsndfile writes through the tool's own I/O, so a write that fails (a full
// disk, a size limit) is seen even where an encoder drops the result. No encoder is handed a
// sample that is not finite (it is written as silence) nor, for the lossy kinds, one beyond
// +-kLossySampleLimit. Integer depths are TPDF-dithered here, from the seeded generator, before
// libsndfile sees the samples.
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

    // Checks the format, rate and size, creates the temporary file and writes the header with
    // as much of the metadata as the format holds and reads back.
    static std::unique_ptr<AudioOutput> open (const Setup& setup, std::string& error);
    ~AudioOutput(); // removes the temporary file unless finish() succeeded

    // `count` frames, one array per channel.
    bool write (const float* const* channelData, int count, std::string& error);
    // Closes, checks and renames; an empty string on success.
    std::string finish();

    // One line when the metadata had to be shortened for the format, else empty.
    const std::string& metadataNote() const { return metadataCuts; }
    // Lines about samples that could not be written as they were (non-finite or out of range).
    std::vector<std::string> sampleNotes() const;

private:
    explicit AudioOutput (const Setup& s);
    float guarded (float sample);

    Setup setup;
    bool lossy;
    std::filesystem::path temporary;
    std::unique_ptr<partial_files::Listing> listing;
    int descriptor = -1;
    std::unique_ptr<DescriptorIo> io;
    SNDFILE* file = nullptr;
    int sndfileFormat = 0;
    int64_t written = 0;
    bool committed = false;
    std::string metadataCuts;
    int64_t nonFiniteSamples = 0, limitedSamples = 0;
    TpdfQuantiser quantiser;
    std::vector<float> floats;
    std::vector<int> integers;
};

// Lossy encoders are fed samples within +-64 (36 dB over full scale): far beyond anything the
// processor puts out, far below where LAME's quantiser gives up and aborts (about +-5000 for a
// signal at half the sample rate).
constexpr float kLossySampleLimit = 64.0f;

// A whole buffer written in one go (the demo clip, tests): one array per channel, `frames` long.
std::string writeAudioFile (const std::filesystem::path& target, const std::vector<const float*>& channelData, int64_t frames,
                            double sampleRate, const OutputFormat& format, bool replaceExisting);
