#include "tools/render/AudioFileWriting.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include "tools/render/AiffEncoder.h"
#include "tools/render/AudioFileReading.h"
#include "tools/render/PartialFiles.h"
#include "tools/render/TpdfDither.h"
#include <cerrno>
#include <cstdio>
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <unistd.h>
#endif

namespace
{
constexpr int chunkFrames = 4096;
constexpr int flacCompressionLevel = 5; // libFLAC's own default

// Integer samples of one chunk, one array per channel, quantised frame by frame so the dither
// sequence does not depend on the chunk size.
struct IntegerChunk
{
    IntegerChunk (int channels) : data ((size_t) channels, std::vector<int32_t> (chunkFrames)) {}

    void fill (const juce::AudioBuffer<float>& audio, int start, int count, TpdfQuantiser& quantiser)
    {
        for (int i = 0; i < count; ++i)
            for (size_t ch = 0; ch < data.size(); ++ch)
                data[ch][(size_t) i] = quantiser.quantise (audio.getSample ((int) ch, start + i));
        pointers.clear();
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    // JUCE's integer writers take samples left-justified in 32 bits.
    void leftJustify (int count, int bits)
    {
        for (auto& channel : data)
            for (int i = 0; i < count; ++i)
                channel[(size_t) i] = (int32_t) ((uint32_t) channel[(size_t) i] << (32 - bits));
    }

    std::vector<std::vector<int32_t>> data;
    std::vector<const int32_t*> pointers;
};

bool encodeWithJuce (juce::AudioFormat& codec, std::unique_ptr<juce::FileOutputStream> stream,
                     const juce::AudioBuffer<float>& audio, double sampleRate, const OutputFormat& format)
{
    const int bits = bitsOf (format.depth);
    const int quality = format.kind == AudioFileKind::flac ? flacCompressionLevel : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        codec.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now

    // A 32-bit WAV writer stores IEEE floats.
    if (format.depth == SampleDepth::float32)
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

    TpdfQuantiser quantiser (format.ditherSeed, bits);
    IntegerChunk chunk (audio.getNumChannels());
    for (int start = 0; start < audio.getNumSamples(); start += chunkFrames)
    {
        const int count = std::min (chunkFrames, audio.getNumSamples() - start);
        chunk.fill (audio, start, count, quantiser);
        chunk.leftJustify (count, bits);
        if (! writer->write (reinterpret_cast<const int**> (chunk.pointers.data()), count))
            return false;
    }
    return true;
}

bool encodeAiff (std::unique_ptr<juce::FileOutputStream> stream, const juce::AudioBuffer<float>& audio, double sampleRate,
                 const OutputFormat& format)
{
    const int channels = audio.getNumChannels();
    AiffEncoder encoder (*stream, channels, sampleRate, format.depth, audio.getNumSamples());
    if (! encoder.writeHeader())
        return false;

    if (format.depth == SampleDepth::float32)
    {
        std::vector<const float*> pointers ((size_t) channels);
        for (int start = 0; start < audio.getNumSamples(); start += chunkFrames)
        {
            for (int ch = 0; ch < channels; ++ch)
                pointers[(size_t) ch] = audio.getReadPointer (ch, start);
            if (! encoder.writeFloats (pointers.data(), std::min (chunkFrames, audio.getNumSamples() - start)))
                return false;
        }
    }
    else
    {
        TpdfQuantiser quantiser (format.ditherSeed, bitsOf (format.depth));
        IntegerChunk chunk (channels);
        for (int start = 0; start < audio.getNumSamples(); start += chunkFrames)
        {
            const int count = std::min (chunkFrames, audio.getNumSamples() - start);
            chunk.fill (audio, start, count, quantiser);
            if (! encoder.writeIntegers (chunk.pointers.data(), count))
                return false;
        }
    }
    stream->flush();
    return encoder.finish() && stream->getStatus().wasOk();
}

bool encode (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, const OutputFormat& format)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    switch (format.kind)
    {
        case AudioFileKind::wav:
        {
            juce::WavAudioFormat wav;
            return encodeWithJuce (wav, std::move (stream), audio, sampleRate, format);
        }
        case AudioFileKind::flac:
        {
            juce::FlacAudioFormat flac;
            return encodeWithJuce (flac, std::move (stream), audio, sampleRate, format);
        }
        case AudioFileKind::aiff:
            return encodeAiff (std::move (stream), audio, sampleRate, format);
    }
    return false;
}

// Gives the finished temporary file the target's name in one step.
juce::String commit (const juce::File& temporary, const juce::File& target, bool replaceExisting)
{
    const auto from = temporary.getFullPathName(), to = target.getFullPathName();
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    if (! replaceExisting)
    {
        // A hard link fails when the name is taken, so a file that appeared meanwhile is kept.
        if (::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
        {
            ::unlink (from.toRawUTF8());
            return {};
        }
        if (errno == EEXIST)
            return to + " exists (--overwrite replaces it)";
        // Folders without hard links: check, then rename.
    }
    if (! replaceExisting && target.exists())
        return to + " exists (--overwrite replaces it)";
    if (std::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
        return "cannot replace " + to;
    return {};
#else
    if (target.exists() && ! replaceExisting)
        return to + " exists (--overwrite replaces it)";
    if (! temporary.moveFileTo (target))
        return "cannot replace " + to;
    return {};
#endif
}
} // namespace

juce::String writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                             const OutputFormat& format, bool replaceExisting)
{
    if (! kindHoldsDepth (format.kind, format.depth))
        return kindName (format.kind) + " cannot hold " + depthName (format.depth) + " samples: " + target.getFullPathName();
    if (target.isDirectory())
        return "output path is a folder: " + target.getFullPathName();
    if (! replaceExisting && target.exists())
        return target.getFullPathName() + " exists (--overwrite replaces it)";

    const auto temporaryFile = target.getSiblingFile ("." + target.getFileName() + ".partial-"
                                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    juce::TemporaryFile temporary (target, temporaryFile); // removes the file on every way out
    partial_files::Listing listing (temporaryFile);

    if (! encode (temporaryFile, audio, sampleRate, format))
        return "cannot write " + target.getFullPathName();

    // The file must read back whole before it takes the target's name.
    const auto check = probeAudioFile (temporaryFile);
    if (check.error.isNotEmpty() || check.channels != audio.getNumChannels() || check.length != audio.getNumSamples())
        return "write failed (incomplete file): " + target.getFullPathName();

    return commit (temporaryFile, target, replaceExisting);
}
