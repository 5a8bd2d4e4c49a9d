/*
 * Recognises WAV files whose samples are 64-bit floats and reads them as 32-bit floats. open walks
 * the RIFF chunks, takes the layout from "fmt ", and at "data" builds a reader whose dataStart
 * points at the first sample. readSamples then seeks to frames of interleaved little-endian
 * doubles and converts them block by block. The reader takes the stream only once it is built;
 * every earlier refusal leaves it in the caller's pointer.
 */
#include "tools/render/Float64WavReader.h"
#include <cstring>

namespace
{
// The four tag characters read as a little-endian int, which is how readInt returns the same bytes
// from the file.
int chunkId (const char* id) { return (int) juce::ByteOrder::littleEndianInt (id); }
constexpr int bytesPerValue = 8;
} // namespace

Float64WavReader::Float64WavReader (juce::InputStream* stream) : AudioFormatReader (stream, "WAV file") {}

std::unique_ptr<Float64WavReader> Float64WavReader::open (std::unique_ptr<juce::InputStream>& stream)
{
    auto& in = *stream;
    in.setPosition (0);
    if (in.readInt() != chunkId ("RIFF"))
        return nullptr;
    // This skips the RIFF size field.
    in.skipNextBytes (4);
    if (in.readInt() != chunkId ("WAVE"))
        return nullptr;

    int channels = 0, bits = 0;
    double rate = 0.0;
    bool isFloat = false;
    while (! in.isExhausted())
    {
        const auto id = in.readInt();
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        // Chunks are padded to even length, so a 17-byte chunk occupies 18.
        const auto next = in.getPosition() + size + (size & 1);
        if (id == chunkId ("fmt ") && size >= 16)
        {
            const auto format = (juce::uint16) in.readShort();
            channels = in.readShort();
            rate = (double) (juce::uint32) in.readInt();
            // This skips the byte rate (4 bytes) and the block align (2 bytes).
            in.skipNextBytes (6);
            bits = in.readShort();
            isFloat = format == 3;
            if (format == 0xfffe && size >= 40)
            {
                in.skipNextBytes (8);          // extension size, valid bits, channel mask
                isFloat = in.readShort() == 3; // the sub-format GUID starts with the format tag
            }
        }
        else if (id == chunkId ("data"))
        {
            // A "data" chunk seen before any "fmt " leaves these at their defaults and is refused.
            if (! isFloat || bits != 64 || channels < 1 || rate <= 0.0)
                return nullptr;
            // The stream is released only here, on success.
            std::unique_ptr<Float64WavReader> reader (new Float64WavReader (stream.release()));
            reader->numChannels = (unsigned int) channels;
            reader->sampleRate = rate;
            reader->bitsPerSample = 64;
            reader->usesFloatingPointData = true;
            reader->dataStart = reader->input->getPosition();
            const auto available = reader->input->getTotalLength() - reader->dataStart;
            // The frame count is bounded by both the declared size and the bytes actually left.
            // With 2 channels, a size of 1600 gives 1600 / 16 = 100 frames, but a truncated file
            // with 800 bytes left gives 50.
            reader->lengthInSamples = std::min (size, std::max<juce::int64> (0, available)) / (bytesPerValue * channels);
            return reader;
        }
        if (! in.setPosition (next))
            return nullptr;
    }
    return nullptr;
}

bool Float64WavReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    const auto channels = (int) numChannels;
    // A start at or past the end clamps to zero frames rather than going negative.
    numSamples = (int) std::max<juce::int64> (0, std::min<juce::int64> (numSamples, lengthInSamples - startSampleInFile));
    if (numSamples == 0)
        return true;
    if (! input->setPosition (dataStart + startSampleInFile * bytesPerValue * channels))
        return false;

    constexpr int framesPerRead = 4096;
    // The buffer holds at most 4096 frames, so memory stays bounded however many samples are asked
    // for.
    std::vector<char> bytes ((size_t) (bytesPerValue * channels * std::min (numSamples, framesPerRead)));
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (framesPerRead, numSamples - done);
        const int wanted = bytesPerValue * channels * count;
        if (input->read (bytes.data(), wanted) != wanted)
            return false;
        // File channels beyond the destination's count, and null destination channels, are
        // skipped.
        for (int ch = 0; ch < std::min (channels, numDestChannels); ++ch)
            if (destChannels[ch] != nullptr)
                for (int i = 0; i < count; ++i)
                {
                    double value;
                    const auto bits = juce::ByteOrder::littleEndianInt64 (bytes.data() + bytesPerValue * (i * channels + ch));
                    // The double is assembled from little-endian bytes, and memcpy reinterprets
                    // the bits without type punning through pointers.
                    std::memcpy (&value, &bits, sizeof value);
                    const auto sample = (float) value; // float readers hand out floats in the int buffers
                    // Float bits are stored in the int buffer because usesFloatingPointData is
                    // set.
                    std::memcpy (destChannels[ch] + startOffsetInDestBuffer + done + i, &sample, sizeof sample);
                }
        done += count;
    }
    return true;
}
