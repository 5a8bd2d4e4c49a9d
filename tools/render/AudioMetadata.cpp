#include "tools/render/AudioMetadata.h"
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace
{
// Room for the longest coding history a file is likely to carry; libsndfile takes chunks below
// 16 KiB only.
constexpr size_t codingHistoryCapacity = 15 * 1024;
typedef SF_BROADCAST_INFO_VAR (codingHistoryCapacity) BroadcastChunk;

// The most cue points read from a file, and the most bytes read of a chunk that libsndfile
// skipped: enough for any real file, and a bound on what a hostile one makes the tool allocate.
constexpr uint32_t mostCues = 100000;
constexpr size_t largestChunkRead = 4 * 1024 * 1024;

// The broadcast chunk's fixed part: the fields up to the coding history.
constexpr size_t broadcastFixedBytes = 602;

std::string fixedText (const char* text, size_t capacity) { return std::string (text, strnlen (text, capacity)); }

// Copies at most N - 1 bytes, so the field always ends with a zero byte.
template <size_t N>
void copyText (char (&to)[N], const std::string& from)
{
    std::memset (to, 0, N);
    std::memcpy (to, from.data(), std::min (N - 1, from.size()));
}

// The same for the broadcast chunk's fixed-width fields, which need no terminator.
template <size_t N>
void copyField (char (&to)[N], const std::string& from)
{
    std::memset (to, 0, N);
    std::memcpy (to, from.data(), std::min (N, from.size()));
}

int containerOf (int sndfileFormat) { return sndfileFormat & SF_FORMAT_TYPEMASK; }

uint32_t littleEndian (const std::vector<char>& data, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int b = bytes - 1; b >= 0; --b)
        value = (value << 8) | (uint8_t) data[at + (size_t) b];
    return value;
}

uint32_t bigEndian (const std::vector<char>& data, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int b = 0; b < bytes; ++b)
        value = (value << 8) | (uint8_t) data[at + (size_t) b];
    return value;
}

std::string textAt (const std::vector<char>& data, size_t at, size_t length)
{
    if (at >= data.size())
        return {};
    return fixedText (data.data() + at, std::min (length, data.size() - at));
}

// The data of every chunk with this four-letter id, each read up to `limit` bytes. Only WAV and
// AIFF files list their chunks; other formats give none.
std::vector<std::vector<char>> chunksWithId (SNDFILE* file, const char* id, size_t limit)
{
    std::vector<std::vector<char>> chunks;
    SF_CHUNK_INFO wanted {};
    std::memcpy (wanted.id, id, 4);
    wanted.id_size = 4;
    for (auto* it = sf_get_chunk_iterator (file, &wanted); it != nullptr; it = sf_next_chunk_iterator (it))
    {
        SF_CHUNK_INFO chunk {};
        if (sf_get_chunk_size (it, &chunk) != SF_ERR_NO_ERROR)
            continue;
        std::vector<char> data (std::min<size_t> (chunk.datalen, limit));
        chunk.datalen = (unsigned) data.size();
        chunk.data = data.data();
        if (! data.empty() && sf_get_chunk_data (it, &chunk) != SF_ERR_NO_ERROR)
            continue;
        chunks.push_back (std::move (data));
    }
    return chunks;
}

// Calls `visit` with each sub-chunk of a RIFF LIST chunk (after its four-letter type).
void forEachSubchunk (const std::vector<char>& list, const std::function<void (const std::string&, const std::vector<char>&)>& visit)
{
    for (size_t at = 4; at + 8 <= list.size();)
    {
        const std::string id (list.data() + at, 4);
        const size_t length = littleEndian (list, at + 4, 4);
        const size_t begin = at + 8, end = begin + std::min (length, list.size() - begin);
        visit (id, std::vector<char> (list.begin() + (std::ptrdiff_t) begin, list.begin() + (std::ptrdiff_t) end));
        at = begin + length + (length & 1);
    }
}

BroadcastInfo parseBroadcastChunk (const std::vector<char>& data)
{
    BroadcastInfo info;
    info.description = textAt (data, 0, 256);
    info.originator = textAt (data, 256, 32);
    info.originatorReference = textAt (data, 288, 32);
    info.originationDate = textAt (data, 320, 10);
    info.originationTime = textAt (data, 330, 8);
    info.timeReference = ((uint64_t) littleEndian (data, 342, 4) << 32) | littleEndian (data, 338, 4);
    if (littleEndian (data, 346, 2) >= 1)
        info.umid = std::string (data.data() + 348, 64);
    info.codingHistory = textAt (data, broadcastFixedBytes, data.size() - broadcastFixedBytes);
    return info;
}

// A WAV file's chunks, for what libsndfile skipped: the broadcast chunk, the cue points, their
// labels, and the title and artist tags.
void completeFromWaveChunks (SNDFILE* file, AudioMetadata& metadata)
{
    if (! metadata.broadcast)
    {
        const auto chunks = chunksWithId (file, "bext", largestChunkRead);
        if (! chunks.empty() && chunks.back().size() >= broadcastFixedBytes)
            metadata.broadcast = parseBroadcastChunk (chunks.back());
    }

    if (const auto chunks = chunksWithId (file, "cue ", 4 + 24 * (size_t) mostCues); ! chunks.empty() && chunks.back().size() >= 4)
    {
        const auto& data = chunks.back();
        const auto count = std::min<size_t> ({ littleEndian (data, 0, 4), (data.size() - 4) / 24, mostCues });
        if (count > metadata.cues.size())
        {
            metadata.cues.clear();
            for (size_t i = 0; i < count; ++i)
            {
                const size_t at = 4 + 24 * i;
                metadata.cues.push_back ({ (int32_t) littleEndian (data, at, 4), littleEndian (data, at + 20, 4), {} });
            }
        }
    }

    std::map<int32_t, std::string> labels;
    std::string title, artist;
    for (const auto& list : chunksWithId (file, "LIST", largestChunkRead))
    {
        if (list.size() < 4)
            continue;
        const std::string type (list.data(), 4);
        forEachSubchunk (list, [&] (const std::string& id, const std::vector<char>& body) {
            if (type == "adtl" && id == "labl" && body.size() >= 4)
                labels.emplace ((int32_t) littleEndian (body, 0, 4), textAt (body, 4, body.size() - 4));
            else if (type == "INFO" && id == "INAM")
                title = textAt (body, 0, body.size());
            else if (type == "INFO" && id == "IART")
                artist = textAt (body, 0, body.size());
        });
    }
    for (auto& cue : metadata.cues)
        if (cue.name.empty())
            if (const auto label = labels.find (cue.id); label != labels.end())
                cue.name = label->second;
    if (metadata.title.empty())
        metadata.title = title;
    if (metadata.artist.empty())
        metadata.artist = artist;
}

// An AIFF file's markers past what libsndfile reads, and its name and author tags.
void completeFromAiffChunks (SNDFILE* file, AudioMetadata& metadata)
{
    if (const auto chunks = chunksWithId (file, "MARK", largestChunkRead); ! chunks.empty() && chunks.back().size() >= 2)
    {
        const auto& data = chunks.back();
        std::vector<CuePoint> cues;
        const size_t count = std::min<size_t> (bigEndian (data, 0, 2), mostCues);
        for (size_t i = 0, at = 2; i < count && at + 7 <= data.size(); ++i)
        {
            const size_t length = (uint8_t) data[at + 6];
            cues.push_back ({ (int32_t) bigEndian (data, at, 2), bigEndian (data, at + 2, 4), textAt (data, at + 7, length) });
            at += 6 + ((1 + length + 1) & ~(size_t) 1);
        }
        if (cues.size() > metadata.cues.size())
            metadata.cues = std::move (cues);
    }
    if (metadata.title.empty())
        if (const auto chunks = chunksWithId (file, "NAME", largestChunkRead); ! chunks.empty())
            metadata.title = textAt (chunks.back(), 0, chunks.back().size());
    if (metadata.artist.empty())
        if (const auto chunks = chunksWithId (file, "AUTH", largestChunkRead); ! chunks.empty())
            metadata.artist = textAt (chunks.back(), 0, chunks.back().size());
}

// The labels of named cue points as a RIFF "LIST" chunk of type "adtl". libsndfile stores a chunk
// it is given rounded up to four bytes, and its reader takes the padding for the start of a
// further label and reads on past the list (the file then has no data chunk for it), so every
// label's text is padded with zero bytes to a multiple of four.
std::vector<char> labelList (const std::vector<CuePoint>& cues)
{
    std::vector<char> data { 'a', 'd', 't', 'l' };
    const auto put32 = [&data] (uint32_t v) {
        for (int b = 0; b < 4; ++b)
            data.push_back ((char) ((v >> (8 * b)) & 0xffu));
    };
    for (const auto& cue : cues)
    {
        if (cue.name.empty())
            continue;
        const auto text = (cue.name.size() + 1 + 3) & ~(size_t) 3;
        data.insert (data.end(), { 'l', 'a', 'b', 'l' });
        put32 ((uint32_t) (4 + text));
        put32 ((uint32_t) cue.id);
        data.insert (data.end(), cue.name.begin(), cue.name.end());
        data.insert (data.end(), text - cue.name.size(), 0);
    }
    return data;
}
} // namespace

std::string codingHistoryLines (const std::string& text)
{
    // As libsndfile converts it: CR LF and LF CR stay one line end, a lone CR or LF becomes CR LF,
    // and the text ends at its first zero byte.
    std::string lines;
    for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i)
    {
        const char c = text[i];
        if (c != '\r' && c != '\n')
        {
            lines += c;
            continue;
        }
        lines += "\r\n";
        if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
            ++i;
    }
    if (! lines.empty() && lines.back() != '\n')
        lines += "\r\n";
    return lines;
}

AudioMetadata readMetadataThroughLibsndfile (SNDFILE* file)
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
    if (sf_command (file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0 && cueCount <= mostCues)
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

AudioMetadata readMetadata (SNDFILE* file)
{
    auto metadata = readMetadataThroughLibsndfile (file);
    // Reading a chunk seeks, which a stream (a pipe) cannot.
    SF_INFO info {};
    if (sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info) != 0 || ! info.seekable)
        return metadata;
    const int container = containerOf (info.format);
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX)
        completeFromWaveChunks (file, metadata);
    else if (container == SF_FORMAT_AIFF)
        completeFromAiffChunks (file, metadata);
    return metadata;
}

AudioMetadata writeMetadata (SNDFILE* file, int sndfileFormat, const AudioMetadata& metadata)
{
    AudioMetadata given;
    const int container = containerOf (sndfileFormat);

    if (metadata.broadcast && (container == SF_FORMAT_WAV || container == SF_FORMAT_RF64))
    {
        auto info = *metadata.broadcast;
        auto chunk = std::make_unique<BroadcastChunk>();
        std::memset (chunk.get(), 0, sizeof (BroadcastChunk));
        copyField (chunk->description, info.description);
        copyField (chunk->originator, info.originator);
        copyField (chunk->originator_reference, info.originatorReference);
        copyField (chunk->origination_date, info.originationDate);
        copyField (chunk->origination_time, info.originationTime);
        chunk->time_reference_low = (uint32_t) info.timeReference;
        chunk->time_reference_high = (uint32_t) (info.timeReference >> 32);
        // Version 1 (with the UMID when the input had one); loudness values are not carried,
        // since the render changes the loudness.
        chunk->version = 1;
        if (info.umid.size() == sizeof chunk->umid)
            std::memcpy (chunk->umid, info.umid.data(), sizeof chunk->umid);
        else
            info.umid.clear();
        info.codingHistory = codingHistoryLines (info.codingHistory);
        if (info.codingHistory.size() >= codingHistoryCapacity)
            info.codingHistory = codingHistoryLines (info.codingHistory.substr (0, codingHistoryCapacity - 3));
        std::memcpy (chunk->coding_history, info.codingHistory.data(), info.codingHistory.size());
        chunk->coding_history_size = (uint32_t) info.codingHistory.size();
        if (sf_command (file, SFC_SET_BROADCAST_INFO, chunk.get(), sizeof (BroadcastChunk)) == SF_TRUE)
        {
            // As the fields read back: each up to its width or first zero byte.
            info.description = fixedText (chunk->description, sizeof chunk->description);
            info.originator = fixedText (chunk->originator, sizeof chunk->originator);
            info.originatorReference = fixedText (chunk->originator_reference, sizeof chunk->originator_reference);
            info.originationDate = fixedText (chunk->origination_date, sizeof chunk->origination_date);
            info.originationTime = fixedText (chunk->origination_time, sizeof chunk->origination_time);
            given.broadcast = info;
        }
    }

    if (! metadata.cues.empty() && (container == SF_FORMAT_WAV || container == SF_FORMAT_AIFF))
    {
        std::vector<char> storage (sizeof (uint32_t) + metadata.cues.size() * sizeof (SF_CUE_POINT));
        const auto count = (uint32_t) metadata.cues.size();
        std::memcpy (storage.data(), &count, sizeof count);
        auto cues = metadata.cues;
        for (size_t i = 0; i < cues.size(); ++i)
        {
            SF_CUE_POINT point {};
            point.indx = cues[i].id;
            point.position = cues[i].position;
            point.fcc_chunk = 0x61746164; // 'data'
            point.sample_offset = cues[i].position;
            copyText (point.name, cues[i].name);
            cues[i].name = fixedText (point.name, sizeof point.name);
            std::memcpy (storage.data() + sizeof count + i * sizeof (SF_CUE_POINT), &point, sizeof point);
        }
        if (sf_command (file, SFC_SET_CUE, storage.data(), (int) storage.size()) == SF_TRUE)
        {
            // AIFF keeps the names in its markers; WAV keeps them as labels in a list of its own.
            bool named = container == SF_FORMAT_AIFF;
            if (container == SF_FORMAT_WAV && std::any_of (cues.begin(), cues.end(), [] (const CuePoint& c) { return ! c.name.empty(); }))
            {
                auto list = labelList (cues);
                SF_CHUNK_INFO chunk {};
                std::memcpy (chunk.id, "LIST", 4);
                chunk.id_size = 4;
                chunk.datalen = (unsigned) list.size();
                chunk.data = list.data();
                named = sf_set_chunk (file, &chunk) == SF_ERR_NO_ERROR;
            }
            if (! named)
                for (auto& cue : cues)
                    cue.name.clear();
            given.cues = std::move (cues);
        }
    }

    // Where libsndfile has no place for a string it refuses it; that is the "not held" case.
    if (! metadata.title.empty() && sf_set_string (file, SF_STR_TITLE, metadata.title.c_str()) == 0)
        given.title = metadata.title;
    if (! metadata.artist.empty() && sf_set_string (file, SF_STR_ARTIST, metadata.artist.c_str()) == 0)
        given.artist = metadata.artist;
    return given;
}
