#include "tools/render/MetadataFitting.h"
#include "tools/render/SndfileIo.h"
#include <algorithm>
#include <functional>

namespace
{
// Enough frames that every format writes a whole stream around them.
constexpr sf_count_t trialFrames = 64;

std::string utf8Prefix (const std::string& text, size_t bytes)
{
    if (bytes >= text.size())
        return text;
    while (bytes > 0 && ((uint8_t) text[bytes] & 0xc0u) == 0x80u)
        --bytes; // not inside a character
    return text.substr (0, bytes);
}

// The history's first lines within `bytes`, or the first bytes of its first line.
std::string historyPrefix (const std::string& lines, size_t bytes)
{
    if (bytes >= lines.size())
        return lines;
    const auto cut = utf8Prefix (lines, bytes);
    if (const auto end = cut.rfind ("\r\n"); end != std::string::npos)
        return cut.substr (0, end + 2);
    return cut;
}

bool sameBroadcast (const BroadcastInfo& read, const BroadcastInfo& given)
{
    // libsndfile adds a line of its own to the coding history.
    return read.description == given.description && read.originator == given.originator
           && read.originatorReference == given.originatorReference && read.originationDate == given.originationDate
           && read.originationTime == given.originationTime && read.timeReference == given.timeReference
           && (given.umid.empty() || read.umid == given.umid) && read.codingHistory.compare (0, given.codingHistory.size(), given.codingHistory) == 0;
}

bool sameCues (const std::vector<CuePoint>& read, const std::vector<CuePoint>& given)
{
    return std::equal (read.begin(), read.end(), given.begin(), given.end(),
                       [] (const CuePoint& a, const CuePoint& b) { return a.id == b.id && a.position == b.position && a.name == b.name; });
}

struct Trial
{
    bool opened = false; // false: the format or rate cannot be written at all
    bool readBack = false;
    AudioMetadata given; // what libsndfile took of what was offered
};

// Writes a short file with this metadata to memory and reads it back through libsndfile.
Trial writeAndReadBack (int sndfileFormat, int channels, int sampleRate, const AudioMetadata& metadata)
{
    Trial trial;
    MemoryIo memory;
    auto io = MemoryIo::callbacks();
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat;
    SNDFILE* out = sf_open_virtual (&io, SFM_WRITE, &info, &memory);
    if (out == nullptr)
        return trial;
    trial.opened = true;
    sf_command (out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    trial.given = writeMetadata (out, sndfileFormat, metadata);
    const std::vector<float> silence ((size_t) trialFrames * (size_t) channels, 0.0f);
    const bool written = sf_writef_float (out, silence.data(), trialFrames) == trialFrames;
    const bool closed = sf_close (out) == 0;

    memory.position = 0;
    SF_INFO back {};
    SNDFILE* in = sf_open_virtual (&io, SFM_READ, &back, &memory);
    if (in == nullptr)
        return trial;
    const auto read = readMetadataThroughLibsndfile (in);
    sf_close (in);
    trial.readBack = written && closed && back.channels == channels && back.frames > 0 && read.title == trial.given.title
                     && read.artist == trial.given.artist && read.broadcast.has_value() == trial.given.broadcast.has_value()
                     && (! read.broadcast || sameBroadcast (*read.broadcast, *trial.given.broadcast)) && sameCues (read.cues, trial.given.cues);
    return trial;
}

// The largest n in 0...most for which fits(n) holds, fits(0) being known to hold and fits
// growing false with n.
size_t largest (size_t most, const std::function<bool (size_t)>& fits)
{
    if (most == 0 || fits (most))
        return most;
    size_t holds = 0, fails = most;
    while (fails - holds > 1)
    {
        const auto middle = holds + (fails - holds) / 2;
        (fits (middle) ? holds : fails) = middle;
    }
    return holds;
}

std::string bytesKept (const char* what, size_t kept, size_t all)
{
    return std::string (what) + " " + std::to_string (kept) + " of " + std::to_string (all) + " bytes";
}
} // namespace

FittedMetadata fitMetadata (int sndfileFormat, int channels, int sampleRate, const AudioMetadata& wanted, int64_t frames)
{
    FittedMetadata result;
    auto all = wanted;
    std::erase_if (all.cues, [frames] (const CuePoint& cue) { return (int64_t) cue.position >= frames; });
    if (all.broadcast)
        all.broadcast->codingHistory = codingHistoryLines (all.broadcast->codingHistory);

    // libsndfile's cue name field holds 255 bytes, and it reads back an AIFF marker name of at
    // most 253.
    const size_t longestName = (sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? 253 : 255;
    size_t shortenedNames = 0;
    for (auto& cue : all.cues)
        if (cue.name.size() > longestName)
        {
            cue.name = utf8Prefix (cue.name, longestName);
            ++shortenedNames;
        }

    const auto whole = writeAndReadBack (sndfileFormat, channels, sampleRate, all);
    if (! whole.opened)
    {
        result.metadata = all; // the output itself will say why it cannot be written
        return result;
    }
    // What the format has a place for at all; the rest is left out, as it always was. (The coding
    // history handed over may already be cut to libsndfile's largest chunk; the whole one is
    // what is measured against.)
    const auto history = all.broadcast ? all.broadcast->codingHistory : std::string();
    all = whole.given;
    if (shortenedNames > 0 && ! all.cues.empty())
        result.cuts.push_back (std::to_string (shortenedNames) + " cue names cut to " + std::to_string (longestName) + " bytes");
    if (whole.readBack)
    {
        result.metadata = all;
        return result;
    }
    if (all.broadcast)
        all.broadcast->codingHistory = history;

    const auto fits = [&] (const AudioMetadata& candidate) { return writeAndReadBack (sndfileFormat, channels, sampleRate, candidate).readBack; };
    // A short file that does not read back even bare says nothing about the metadata.
    if (! fits ({}))
    {
        result.metadata = all;
        return result;
    }

    // The broadcast chunk's fixed fields: the time reference places the audio.
    AudioMetadata kept;
    kept.broadcast = all.broadcast;
    if (kept.broadcast)
    {
        kept.broadcast->codingHistory.clear();
        if (! fits (kept))
        {
            kept.broadcast.reset();
            result.cuts.push_back ("no broadcast chunk");
        }
    }

    // The cue positions.
    auto unnamed = all.cues;
    for (auto& cue : unnamed)
        cue.name.clear();
    const auto cueCount = largest (unnamed.size(), [&] (size_t n) {
        auto candidate = kept;
        candidate.cues.assign (unnamed.begin(), unnamed.begin() + (std::ptrdiff_t) n);
        return fits (candidate);
    });
    kept.cues.assign (unnamed.begin(), unnamed.begin() + (std::ptrdiff_t) cueCount);
    if (cueCount < unnamed.size())
        result.cuts.push_back (std::to_string (cueCount) + " of " + std::to_string (unnamed.size()) + " cue points");

    // The tags, the shorter first: where they share one limit, a short one is kept whole and
    // the long one shortened.
    std::pair<std::string AudioMetadata::*, const char*> tags[] = { { &AudioMetadata::title, "title" }, { &AudioMetadata::artist, "artist" } };
    if (all.artist.size() < all.title.size())
        std::swap (tags[0], tags[1]);
    for (auto [text, label] : tags)
    {
        const auto& full = all.*text;
        const auto length = largest (full.size(), [&] (size_t n) {
            auto candidate = kept;
            candidate.*text = utf8Prefix (full, n);
            return fits (candidate);
        });
        kept.*text = utf8Prefix (full, length);
        if ((kept.*text).size() < full.size())
            result.cuts.push_back (bytesKept (label, (kept.*text).size(), full.size()));
    }

    // The cue names, in order.
    const auto named = largest (cueCount, [&] (size_t n) {
        auto candidate = kept;
        for (size_t i = 0; i < n; ++i)
            candidate.cues[i].name = all.cues[i].name;
        return fits (candidate);
    });
    for (size_t i = 0; i < named; ++i)
        kept.cues[i].name = all.cues[i].name;
    const auto namesWanted = (size_t) std::count_if (all.cues.begin(), all.cues.begin() + (std::ptrdiff_t) cueCount,
                                                     [] (const CuePoint& cue) { return ! cue.name.empty(); });
    const auto namesKept = (size_t) std::count_if (kept.cues.begin(), kept.cues.end(), [] (const CuePoint& cue) { return ! cue.name.empty(); });
    if (namesKept < namesWanted)
        result.cuts.push_back (std::to_string (namesKept) + " of " + std::to_string (namesWanted) + " cue names");

    // The coding history, whole lines where it has them.
    if (kept.broadcast && ! all.broadcast->codingHistory.empty())
    {
        const auto& full = all.broadcast->codingHistory;
        const auto length = largest (full.size(), [&] (size_t n) {
            auto candidate = kept;
            candidate.broadcast->codingHistory = historyPrefix (full, n);
            return fits (candidate);
        });
        kept.broadcast->codingHistory = historyPrefix (full, length);
        if (kept.broadcast->codingHistory.size() < full.size())
            result.cuts.push_back (bytesKept ("coding history", kept.broadcast->codingHistory.size(), full.size()));
    }

    result.metadata = kept;
    return result;
}
