/*
 * Writes an uncompressed AIFF or float AIFF-C stream in one forward pass. writeHeader derives
 * every chunk size from the frame count given to the constructor. writeIntegers or writeFloats
 * then append interleaved big-endian frames, and finish adds the pad byte. No size is rewritten
 * later, so the calls go in that order and the sample calls must deliver exactly the declared
 * frames.
 */
#include "tools/render/AiffEncoder.h"
#include <cmath>
#include <cstring>

namespace
{
bool writeId (juce::OutputStream& out, const char* id) { return out.write (id, 4); }

// The 80-bit IEEE extended value AIFF stores the sample rate in.
bool writeExtended (juce::OutputStream& out, double value)
{
    // Zero or a negative rate leaves all ten bytes zero.
    uint8_t bytes[10] = {};
    if (value > 0.0)
    {
        int exponent = 0;
        const double mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
        // frexp's mantissa lies in [0.5, 1) but the extended format's lies in [1, 2), hence
        // exponent - 1 plus the 16383 bias; 44100 gives exponent 16, biased to 16398.
        const auto biased = (uint16_t) (exponent - 1 + 16383);
        // Scaling by 2^64 puts the mantissa's leading 1 in the top bit of the 64-bit significand,
        // which is then written most significant byte first.
        const auto bits = (uint64_t) std::ldexp (mantissa, 64);
        bytes[0] = (uint8_t) (biased >> 8);
        bytes[1] = (uint8_t) (biased & 0xff);
        for (int i = 0; i < 8; ++i)
            bytes[2 + i] = (uint8_t) (bits >> (56 - 8 * i));
    }
    return out.write (bytes, sizeof bytes);
}

int bytesPerSample (SampleDepth depth) { return depth == SampleDepth::int16 ? 2 : depth == SampleDepth::int24 ? 3
                                                                                                              : 4; }

constexpr char floatName[] = "IEEE 32-bit float"; // 17 characters: with its count byte, an even length
} // namespace

AiffEncoder::AiffEncoder (juce::OutputStream& stream, int numChannels, double rate, SampleDepth sampleDepth, juce::int64 numFrames)
    : out (stream), channels (numChannels), sampleRate (rate), depth (sampleDepth), frames (numFrames)
{
}

bool AiffEncoder::writeHeader()
{
    const bool isFloat = depth == SampleDepth::float32;
    const auto dataBytes = frames * channels * bytesPerSample (depth);
    const juce::int64 commBytes = isFloat ? 18 + 4 + 1 + (juce::int64) std::strlen (floatName) : 18;
    // Counts the form type, the optional 12-byte FVER chunk, the COMM header and body, the SSND
    // header, its offset and block-size fields, the audio and its pad byte; stereo 24-bit with
    // 1000 frames gives 4 + 8 + 18 + 16 + 6000 = 6046.
    const juce::int64 formBytes = 4 + (isFloat ? 12 : 0) + 8 + commBytes + 8 + 8 + dataBytes + (dataBytes & 1);
    if (formBytes > 0xffffffffll)
        return false;

    bool ok = writeId (out, "FORM") && out.writeIntBigEndian ((int) (juce::uint32) formBytes) && writeId (out, isFloat ? "AIFC" : "AIFF");
    if (isFloat)
        ok = ok && writeId (out, "FVER") && out.writeIntBigEndian (4) && out.writeIntBigEndian ((int) 0xA2805140u); // AIFF-C version 1
    ok = ok && writeId (out, "COMM") && out.writeIntBigEndian ((int) commBytes) && out.writeShortBigEndian ((short) channels)
         && out.writeIntBigEndian ((int) (juce::uint32) frames) && out.writeShortBigEndian ((short) (bytesPerSample (depth) * 8))
         && writeExtended (out, sampleRate);
    if (isFloat)
        ok = ok && writeId (out, "fl32") && out.writeByte ((char) std::strlen (floatName)) && out.write (floatName, std::strlen (floatName));
    return ok && writeId (out, "SSND") && out.writeIntBigEndian ((int) (juce::uint32) (8 + dataBytes)) && out.writeIntBigEndian (0)
           && out.writeIntBigEndian (0);
}

bool AiffEncoder::writeIntegers (const int32_t* const* channelData, int count)
{
    const int width = bytesPerSample (depth);
    std::vector<uint8_t> bytes ((size_t) (count * channels * width));
    auto* p = bytes.data();
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto v = (uint32_t) channelData[ch][i];
            // Keeps the low width bytes of each value, most significant first, so a 24-bit -1
            // (0xFFFFFFFF) becomes FF FF FF.
            for (int b = width - 1; b >= 0; --b)
                *p++ = (uint8_t) (v >> (8 * b));
        }
    return out.write (bytes.data(), bytes.size());
}

bool AiffEncoder::writeFloats (const float* const* channelData, int count)
{
    std::vector<uint8_t> bytes ((size_t) (count * channels * 4));
    auto* p = bytes.data();
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            uint32_t v;
            std::memcpy (&v, &channelData[ch][i], sizeof v);
            for (int b = 3; b >= 0; --b)
                *p++ = (uint8_t) (v >> (8 * b));
        }
    return out.write (bytes.data(), bytes.size());
}

bool AiffEncoder::finish()
{
    const auto dataBytes = frames * channels * bytesPerSample (depth);
    // An odd byte count arises only with 24-bit samples when both channels and frames are odd;
    // otherwise nothing is written.
    return (dataBytes & 1) == 0 || out.writeByte (0);
}
