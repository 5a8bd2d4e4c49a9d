/*
 * Maps the render tool's output kinds and sample depths to and from their command-line names,
 * extensions and display labels. It also checks a chosen kind against depth, rate and size limits,
 * returning a message or an empty string. The kind lookups all read one table, kinds, with one row
 * per AudioFileKind. sndfileFormatFor and compressionLevelFor then turn the chosen OutputFormat
 * into libsndfile's format code and compression level.
 */
#include "tools/render/AudioFileFormat.h"
#include <sndfile.h>
#include <algorithm>
#include <cctype>

namespace
{
struct KindRow
{
    AudioFileKind kind;
    const char* name; // for --format
    const char* label;
    const char* extension;
    bool lossy;
};

constexpr KindRow kinds[] = {
    { AudioFileKind::wav, "wav", "WAV", ".wav", false },
    { AudioFileKind::w64, "w64", "Wave64", ".w64", false },
    { AudioFileKind::aiff, "aiff", "AIFF", ".aiff", false },
    { AudioFileKind::caf, "caf", "CAF", ".caf", false },
    { AudioFileKind::flac, "flac", "FLAC", ".flac", false },
    { AudioFileKind::ogg, "ogg", "Ogg Vorbis", ".ogg", true },
    { AudioFileKind::opus, "opus", "Opus", ".opus", true },
    { AudioFileKind::mp3, "mp3", "MP3", ".mp3", true },
};

const KindRow& rowOf (AudioFileKind kind)
{
    // Each of the eight AudioFileKind values has a row in kinds, so the search always finds one.
    return *std::find_if (std::begin (kinds), std::end (kinds), [kind] (const KindRow& r) { return r.kind == kind; });
}

std::string lowerCase (std::string text)
{
    for (auto& c : text)
        c = (char) std::tolower ((unsigned char) c);
    return text;
}

int bytesOf (SampleDepth depth) { return bitsOf (depth) / 8; }
} // namespace

std::optional<AudioFileKind> kindForExtension (const std::string& extensionWithDot)
{
    const auto ext = lowerCase (extensionWithDot);
    // The table holds one extension per kind, so the short AIFF spelling is matched here, after
    // the case is folded: ".AIF" works too.
    if (ext == ".aif")
        return AudioFileKind::aiff;
    for (const auto& row : kinds)
        if (ext == row.extension)
            return row.kind;
    return std::nullopt;
}

std::optional<AudioFileKind> kindForName (const std::string& name)
{
    // Unlike extensions, names are matched case-sensitively: "WAV" is not found.
    for (const auto& row : kinds)
        if (name == row.name)
            return row.kind;
    return std::nullopt;
}

std::string kindName (AudioFileKind kind) { return rowOf (kind).label; }
std::string extensionFor (AudioFileKind kind) { return rowOf (kind).extension; }
bool isLossy (AudioFileKind kind) { return rowOf (kind).lossy; }

std::string kindNamesForHelp()
{
    std::string text;
    // The separator depends on position: none before the first name, " or " before the last, and
    // ", " otherwise.
    for (size_t i = 0; i < std::size (kinds); ++i)
        text += (i == 0 ? "" : i + 1 == std::size (kinds) ? " or "
                                                          : ", ")
                + std::string (kinds[i].name);
    return text;
}

std::optional<SampleDepth> depthForName (const std::string& name)
{
    if (name == "16")
        return SampleDepth::int16;
    if (name == "24")
        return SampleDepth::int24;
    if (name == "32f")
        return SampleDepth::float32;
    return std::nullopt;
}

int bitsOf (SampleDepth depth)
{
    return depth == SampleDepth::int16 ? 16 : depth == SampleDepth::int24 ? 24
                                                                          : 32;
}

SampleDepth defaultDepth (AudioFileKind kind)
{
    // Every kind but FLAC, the lossy ones included, defaults to float.
    return kind == AudioFileKind::flac ? SampleDepth::int24 : SampleDepth::float32;
}

std::string depthRefusal (AudioFileKind kind, SampleDepth depth)
{
    // Lossy kinds are refused whatever the depth; an empty string means the depth stands.
    if (isLossy (kind))
        return kindName (kind) + " has no sample depth: leave out --bits (--quality sets the size)";
    if (kind == AudioFileKind::flac && depth == SampleDepth::float32)
        return "FLAC holds integer samples only: use --bits 16 or 24";
    return {};
}

std::string rateRefusal (AudioFileKind kind, double sampleRate)
{
    // The rate is truncated for the message: 44100.5 reads as 44100 Hz.
    const auto asked = std::to_string ((long long) sampleRate) + " Hz (use another format)";
    // Comparison is exact: a rate must equal a listed value, so 44100.5 fails for MP3.
    const auto oneOf = [sampleRate] (std::initializer_list<double> rates) {
        return std::find (rates.begin(), rates.end(), sampleRate) != rates.end();
    };
    switch (kind)
    {
        case AudioFileKind::opus:
            if (! oneOf ({ 8000.0, 12000.0, 16000.0, 24000.0, 48000.0 }))
                return "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz only, not " + asked;
            break;
        case AudioFileKind::mp3:
            if (! oneOf ({ 8000.0, 11025.0, 12000.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0 }))
                return "MP3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz only, not " + asked;
            break;
        case AudioFileKind::ogg:
            // libvorbis has no encoder set-up above 200 kHz: the first write fails.
            if (sampleRate > 200000.0)
                return "Ogg Vorbis takes at most 200000 Hz, not " + asked;
            break;
        case AudioFileKind::flac:
            // libFLAC takes rates up to 655350 Hz.
            if (sampleRate > 655350.0)
                return "FLAC takes at most 655350 Hz, not " + asked;
            break;
        // WAV, Wave64, AIFF and CAF have no rate limit here.
        default:
            break;
    }
    return {};
}

std::string sizeRefusal (AudioFileKind kind, SampleDepth depth, int channels, int64_t frames)
{
    // AIFF's chunk sizes are 32-bit; keep room for the header.
    const auto bytes = (long double) frames * channels * bytesOf (depth);
    // The product is computed in long double so it cannot overflow. With 8 bytes per frame (stereo
    // float), the limit of 4294901759 bytes is passed after 536862719 frames, about 3 hours 6
    // minutes at 48000 Hz.
    if (kind == AudioFileKind::aiff && bytes > 4294967295.0L - 65536.0L)
        return "AIFF holds at most 4 GiB of audio and this render needs "
               + std::to_string ((long long) (bytes / (1024.0L * 1024.0L))) + " MiB: use .wav, .w64 or .caf";
    return {};
}

int sndfileFormatFor (const OutputFormat& format, int channels, int64_t frames)
{
    const int subtype = format.depth == SampleDepth::int16 ? SF_FORMAT_PCM_16 : format.depth == SampleDepth::int24 ? SF_FORMAT_PCM_24
                                                                                                                   : SF_FORMAT_FLOAT;
    switch (format.kind)
    {
        case AudioFileKind::wav:
        {
            // A RIFF size is 32-bit: past it the file is RF64, which every current reader takes.
            const auto bytes = (long double) frames * channels * bytesOf (format.depth);
            // This is the same threshold as the AIFF refusal, so a WAV of a size AIFF refuses
            // becomes RF64.
            return (bytes > 4294967295.0L - 65536.0L ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtype;
        }
        case AudioFileKind::w64:
            return SF_FORMAT_W64 | subtype;
        case AudioFileKind::aiff:
            return SF_FORMAT_AIFF | subtype;
        case AudioFileKind::caf:
            return SF_FORMAT_CAF | subtype;
        case AudioFileKind::flac:
            return SF_FORMAT_FLAC | subtype;
        // Lossy codes carry no subtype, so format.depth is ignored for them.
        case AudioFileKind::ogg:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case AudioFileKind::opus:
            return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case AudioFileKind::mp3:
            return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return 0;
}

double compressionLevelFor (int quality)
{
    // Quality is clamped to 0...10 and inverted: 7 gives 0.3, 12 gives 0.0 and -3 gives 1.0.
    return 1.0 - std::clamp (quality, 0, 10) / 10.0;
}
