#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The audio file kinds the render tool writes and the sample depths it writes them in. An output
// file's kind follows its extension; the depth follows --bits, else the kind's default. Lossy
// kinds take float samples and a --quality instead of a depth.
enum class AudioFileKind {
    wav, // RF64 when the audio passes 4 GiB
    w64,
    aiff,
    caf,
    flac,
    ogg, // Vorbis
    opus,
    mp3
};

enum class SampleDepth {
    int16,
    int24,
    float32
};

// ".wav", ".w64", ".aif"/".aiff", ".caf", ".flac", ".ogg", ".opus", ".mp3" in any letter case.
std::optional<AudioFileKind> kindForExtension (const std::string& extensionWithDot);
// The names --format accepts: "wav", "w64", "aiff", "caf", "flac", "ogg", "opus", "mp3".
std::optional<AudioFileKind> kindForName (const std::string& name);
std::string kindName (AudioFileKind kind);     // "WAV", "Ogg Vorbis", ...
std::string extensionFor (AudioFileKind kind); // the extension a batch output gets for --format
bool isLossy (AudioFileKind kind);
// "wav, w64, aiff, caf, flac, ogg, opus or mp3"
std::string kindNamesForHelp();

// The names --bits accepts: "16", "24", "32f".
std::optional<SampleDepth> depthForName (const std::string& name);
int bitsOf (SampleDepth depth);

// 32-bit float for WAV, W64, AIFF and CAF, 24-bit for FLAC (integers only); lossy kinds are fed
// float samples.
SampleDepth defaultDepth (AudioFileKind kind);
// Why `depth` was asked of `kind` in vain (from --bits), or empty.
std::string depthRefusal (AudioFileKind kind, SampleDepth depth);
// Why `kind` cannot take audio at this rate, or empty: Opus takes 8, 12, 16, 24 and 48 kHz, MP3 the
// MPEG rates from 8 to 48 kHz, Ogg Vorbis up to 200 kHz and FLAC up to 655350 Hz.
std::string rateRefusal (AudioFileKind kind, double sampleRate);
// Why `kind` cannot hold this much audio (AIFF's sizes are 32-bit), or empty.
std::string sizeRefusal (AudioFileKind kind, SampleDepth depth, int channels, int64_t frames);

constexpr int kDefaultQuality = 7;

// What to write: the kind, the depth, the seed of the dither below float, the lossy quality.
struct OutputFormat
{
    AudioFileKind kind = AudioFileKind::wav;
    SampleDepth depth = SampleDepth::float32;
    uint32_t ditherSeed = 0;
    int quality = kDefaultQuality; // 0 (smallest) ... 10 (best), lossy kinds only
};

// The libsndfile format code for writing `format` with this much audio (a WAV past 4 GiB becomes
// RF64).
int sndfileFormatFor (const OutputFormat& format, int channels, int64_t frames);
// libsndfile's compression level (0 best ... 1 smallest) for a --quality of 0 ... 10.
double compressionLevelFor (int quality);
