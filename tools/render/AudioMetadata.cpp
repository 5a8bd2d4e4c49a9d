#include "tools/render/AudioMetadata.h"
#include <cstring>
#include <memory>

namespace
{
// Room for the longest coding history a file is likely to carry; libsndfile takes chunks below
// 16 KiB only.
constexpr size_t codingHistoryCapacity = 15 * 1024;
typedef SF_BROADCAST_INFO_VAR (codingHistoryCapacity) BroadcastChunk;

std::string fixedText (const char* text, size_t capacity) { return std::string (text, strnlen (text, capacity)); }

template <size_t N>
void copyText (char (&to)[N], const std::string& from)
{
    std::memset (to, 0, N);
    std::memcpy (to, from.data(), std::min (N, from.size()));
}

bool isFormat (int sndfileFormat, int container) { return (sndfileFormat & SF_FORMAT_TYPEMASK) == container; }
} // namespace

AudioMetadata readMetadata (SNDFILE* file)
{
    AudioMetadata metadata;

    auto chunk = std::make_unique<BroadcastChunk>();
    if (sf_command (file, SFC_GET_BROADCAST_INFO, chunk.get(), sizeof (BroadcastChunk)) == SF_TRUE)
    {
        BroadcastInfo info;
        info.description = fixedText (chunk->description, sizeof chunk->description);
        info.originator = fixedText (chunk->originator, sizeof chunk->originator);
        info.originatorReference = fixedText (chunk->originator_reference, sizeof chunk->originator_reference);
        info.originationDate = fixedText (chunk->origination_date, sizeof chunk->origination_date);
        info.originationTime = fixedText (chunk->origination_time, sizeof chunk->origination_time);
        info.timeReference = ((uint64_t) chunk->time_reference_high << 32) | chunk->time_reference_low;
        info.codingHistory = fixedText (chunk->coding_history, std::min<size_t> (chunk->coding_history_size, codingHistoryCapacity));
        if (chunk->version >= 1)
            info.umid = std::string (chunk->umid, sizeof chunk->umid);
        metadata.broadcast = info;
    }

    uint32_t cueCount = 0;
    if (sf_command (file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0 && cueCount <= 100000)
    {
        const size_t bytes = sizeof (uint32_t) + cueCount * sizeof (SF_CUE_POINT);
        std::vector<char> storage (bytes);
        if (sf_command (file, SFC_GET_CUE, storage.data(), (int) bytes) == SF_TRUE)
        {
            uint32_t count = 0;
            std::memcpy (&count, storage.data(), sizeof count);
            const auto* points = reinterpret_cast<const SF_CUE_POINT*> (storage.data() + sizeof (uint32_t));
            for (uint32_t i = 0; i < std::min (count, cueCount); ++i)
                metadata.cues.push_back ({ points[i].indx, points[i].sample_offset, fixedText (points[i].name, sizeof points[i].name) });
        }
    }

    if (const char* title = sf_get_string (file, SF_STR_TITLE))
        metadata.title = title;
    if (const char* artist = sf_get_string (file, SF_STR_ARTIST))
        metadata.artist = artist;
    return metadata;
}

void writeMetadata (SNDFILE* file, int sndfileFormat, const AudioMetadata& metadata, int64_t frames)
{
    const bool riff = isFormat (sndfileFormat, SF_FORMAT_WAV) || isFormat (sndfileFormat, SF_FORMAT_RF64);

    if (metadata.broadcast && riff)
    {
        const auto& info = *metadata.broadcast;
        auto chunk = std::make_unique<BroadcastChunk>();
        std::memset (chunk.get(), 0, sizeof (BroadcastChunk));
        copyText (chunk->description, info.description);
        copyText (chunk->originator, info.originator);
        copyText (chunk->originator_reference, info.originatorReference);
        copyText (chunk->origination_date, info.originationDate);
        copyText (chunk->origination_time, info.originationTime);
        chunk->time_reference_low = (uint32_t) info.timeReference;
        chunk->time_reference_high = (uint32_t) (info.timeReference >> 32);
        // Version 1 (with the UMID when the input had one); loudness values are not carried,
        // since the render changes the loudness.
        chunk->version = 1;
        if (info.umid.size() == sizeof chunk->umid)
            std::memcpy (chunk->umid, info.umid.data(), sizeof chunk->umid);
        const auto history = info.codingHistory.substr (0, codingHistoryCapacity - 1);
        std::memcpy (chunk->coding_history, history.data(), history.size());
        chunk->coding_history_size = (uint32_t) history.size();
        sf_command (file, SFC_SET_BROADCAST_INFO, chunk.get(), sizeof (BroadcastChunk));
    }

    if (! metadata.cues.empty() && (isFormat (sndfileFormat, SF_FORMAT_WAV) || isFormat (sndfileFormat, SF_FORMAT_AIFF)))
    {
        std::vector<SF_CUE_POINT> points;
        for (const auto& cue : metadata.cues)
        {
            if ((int64_t) cue.position >= frames)
                continue;
            SF_CUE_POINT point {};
            point.indx = cue.id;
            point.position = cue.position;
            point.fcc_chunk = 0x61746164; // 'data'
            point.sample_offset = cue.position;
            copyText (point.name, cue.name);
            points.push_back (point);
        }
        const size_t bytes = sizeof (uint32_t) + points.size() * sizeof (SF_CUE_POINT);
        std::vector<char> storage (bytes);
        const auto count = (uint32_t) points.size();
        std::memcpy (storage.data(), &count, sizeof count);
        if (! points.empty())
            std::memcpy (storage.data() + sizeof count, points.data(), points.size() * sizeof (SF_CUE_POINT));
        if (count > 0)
            sf_command (file, SFC_SET_CUE, storage.data(), (int) bytes);
    }

    // Where libsndfile has no place for a string it refuses it; that is the "not held" case.
    if (! metadata.title.empty())
        sf_set_string (file, SF_STR_TITLE, metadata.title.c_str());
    if (! metadata.artist.empty())
        sf_set_string (file, SF_STR_ARTIST, metadata.artist.c_str());
}
