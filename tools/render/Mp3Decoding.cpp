/*
 * Decodes MPEG audio through libmpg123 from a caller's ReadAt callback rather than from a file
 * descriptor. open() puts the file's size and a read position in the decoder's Source, gives
 * readSource and seekSource to the library with that Source as their opaque pointer, and fixes the
 * output to 32-bit float at the stream's first rate and channel count. read() then pulls
 * interleaved frames and treats any later change of rate or channels as an error. The free
 * functions look at raw bytes without the library: afterTags skips ID3v2 tags, isFrameHeader
 * checks a header's fixed fields, and hasStatedFrameCount looks for a frame count in the first
 * frame.
 */
#include "tools/render/Mp3Decoding.h"
#include <mpg123.h>
#include <algorithm>
#include <cstring>
#include <sys/types.h>

namespace
{
mpg123_ssize_t readSource (void* opaque, void* buffer, size_t count)
{
    auto& source = *static_cast<Mp3Decoder::Source*> (opaque);
    // The inner min keeps the subtraction from wrapping when a seek has moved the position past
    // the end; such a read returns 0, which the library takes as the end of the stream.
    const auto n = (size_t) std::min<uint64_t> (count, source.size - std::min (source.position, source.size));
    // A failed read returns -1 without moving the position, so the library sees an error rather
    // than an early end.
    if (n > 0 && ! source.readAt (source.position, buffer, n))
        return -1;
    source.position += n;
    return (mpg123_ssize_t) n;
}

off_t seekSource (void* opaque, off_t offset, int whence)
{
    auto& source = *static_cast<Mp3Decoder::Source*> (opaque);
    // The base is worked out before whence is checked, but an unknown whence still returns -1
    // before the position changes. A seek past the end is accepted; later reads there return 0.
    const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t) source.position
                                                                  : (int64_t) source.size;
    const auto target = base + (int64_t) offset;
    if (whence < SEEK_SET || whence > SEEK_END || target < 0)
        return -1;
    source.position = (uint64_t) target;
    return (off_t) target;
}

uint32_t bigEndian (const unsigned char* bytes)
{
    return (uint32_t) bytes[0] << 24 | (uint32_t) bytes[1] << 16 | (uint32_t) bytes[2] << 8 | bytes[3];
}

// An MPEG audio frame header: sync, a version and layer that exist, a bit rate and a sample rate.
bool isFrameHeader (const unsigned char* h)
{
    return h[0] == 0xff && (h[1] & 0xe0) == 0xe0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0 && (h[2] >> 4) != 15
           && ((h[2] >> 2) & 3) != 3;
}

// Where the audio starts: after the ID3v2 tags, possibly more than one.
uint64_t afterTags (const ReadAt& readAt, uint64_t fileSize)
{
    uint64_t at = 0;
    unsigned char head[10];
    for (int tags = 0; tags < 16 && at <= fileSize && fileSize - at >= 10 && readAt (at, head, 10) && std::memcmp (head, "ID3", 3) == 0; ++tags)
    {
        // An ID3v2 size is syncsafe, with 7 bits in each of four bytes. For example, size bytes 00
        // 00 02 01 give 2<<7 | 1 = 257, so the tag takes 10 + 257 = 267 bytes.
        const uint64_t size = (uint64_t) (head[6] & 0x7f) << 21 | (uint64_t) (head[7] & 0x7f) << 14 | (uint64_t) (head[8] & 0x7f) << 7 | (head[9] & 0x7f);
        // Flag 0x10 means a 10-byte footer follows the tag. The loop stops after 16 tags, at the
        // first block that does not start with "ID3", or when fewer than 10 bytes remain.
        at += 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
    }
    return at;
}

std::string fixedText (const char* text, size_t capacity) { return std::string (text, strnlen (text, capacity)); }
} // namespace

bool looksLikeMpegAudio (const ReadAt& readAt, uint64_t fileSize)
{
    const auto at = afterTags (readAt, fileSize);
    unsigned char header[4];
    // The offset can land past the end after a tag that claims more than the file holds; the first
    // two checks reject that before reading.
    return at <= fileSize && fileSize - at >= sizeof header && readAt (at, header, sizeof header) && isFrameHeader (header);
}

bool hasStatedFrameCount (const ReadAt& readAt, uint64_t fileSize)
{
    // The first frame, and in it the tag after the side information, whose size depends on the
    // version and the channel mode; VBRI sits at a fixed place.
    const auto at = afterTags (readAt, fileSize);
    unsigned char frame[64];
    if (at > fileSize || fileSize - at < sizeof frame || ! readAt (at, frame, sizeof frame) || ! isFrameHeader (frame))
        return false;
    // The layer III side information sits between the header and the tag: 32 bytes for MPEG-1
    // stereo, 17 for MPEG-1 mono, 17 for MPEG-2/2.5 stereo and 9 for MPEG-2/2.5 mono. So an MPEG-1
    // stereo layer III frame has its tag at byte 36, and any other layer has it right after the
    // 4-byte header.
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3, mono = (frame[3] >> 6) == 3;
    const bool layer3 = ((frame[1] >> 1) & 3) == 1;
    const size_t side = ! layer3 ? 0 : mpeg1 ? (mono ? 17 : 32)
                                             : (mono ? 9 : 17);
    const auto* xing = frame + 4 + side;
    if (std::memcmp (xing, "Xing", 4) == 0 || std::memcmp (xing, "Info", 4) == 0)
        return (bigEndian (xing + 4) & 1) != 0 && bigEndian (xing + 8) > 0;
    const auto* vbri = frame + 36;
    return std::memcmp (vbri, "VBRI", 4) == 0 && bigEndian (vbri + 14) > 0;
}

std::unique_ptr<Mp3Decoder> Mp3Decoder::open (const ReadAt& readAt, uint64_t fileSize, std::string& error)
{
    // The decoder lives on the heap, so &decoder->source, which the library keeps as its opaque
    // pointer, stays valid for the handle's whole life.
    std::unique_ptr<Mp3Decoder> decoder (new Mp3Decoder());
    decoder->source = { readAt, fileSize, 0 };
    // Once per process: it set up shared tables in the library's older versions, and a loop's
    // reopening happens on the rendering threads.
    static const int initialised = mpg123_init();
    // When init fails, handle stays null and the error comes from that init status.
    int status = initialised;
    auto* handle = status == MPG123_OK ? mpg123_new (nullptr, &status) : nullptr;
    if (handle == nullptr)
    {
        error = mpg123_plain_strerror (status);
        return nullptr;
    }
    // The handle is stored before any later failure, so returning null still closes and deletes it
    // through the destructor.
    decoder->handle = handle;
    // Float samples at the stream's own rate, the encoder's delay and padding trimmed, nothing
    // printed; parts joined one after another are decoded on, not ended at the first one's count.
    mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET, 0.0);
    int encoding = 0;
    if (mpg123_replace_reader_handle (handle, readSource, seekSource, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, &decoder->source) != MPG123_OK
        || mpg123_getformat (handle, &decoder->rate, &decoder->channelCount, &encoding) != MPG123_OK)
    {
        error = mpg123_strerror (handle);
        return nullptr;
    }
    // The output is fixed to the format found at open, so a stream that later changes rate or
    // channels reports MPG123_NEW_FORMAT in read().
    mpg123_format_none (handle);
    mpg123_format (handle, decoder->rate, decoder->channelCount, MPG123_ENC_FLOAT_32);
    decoder->stated = hasStatedFrameCount (readAt, fileSize);
    // mpg123_length returns a negative value when it cannot tell, and this is clamped to 0.
    decoder->length = std::max<int64_t> (0, (int64_t) mpg123_length (handle));
    return decoder;
}

void Mp3Decoder::readTags (AudioMetadata& metadata) const
{
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3 (handle, &v1, &v2) != MPG123_OK)
        return;
    // Copies at most fill bytes, stopping at the first NUL. A missing string gives an empty one.
    const auto text = [] (const mpg123_string* s) { return s != nullptr && s->p != nullptr ? std::string (s->p, strnlen (s->p, s->fill)) : std::string(); };
    if (v2 != nullptr)
    {
        metadata.title = text (v2->title);
        metadata.artist = text (v2->artist);
    }
    // Version 1 only fills a field that version 2 left empty. Its fixed-size fields need not end
    // in a NUL, so strnlen caps them at their size.
    if (v1 != nullptr && metadata.title.empty())
        metadata.title = fixedText (v1->title, sizeof v1->title);
    if (v1 != nullptr && metadata.artist.empty())
        metadata.artist = fixedText (v1->artist, sizeof v1->artist);
}

Mp3Decoder::~Mp3Decoder()
{
    if (handle != nullptr)
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }
}

int64_t Mp3Decoder::read (float* interleaved, int64_t count, std::string& error)
{
    const auto bytesPerFrame = sizeof (float) * (size_t) channelCount;
    auto* out = reinterpret_cast<unsigned char*> (interleaved);
    size_t total = 0;
    // count is in frames and wanted is in bytes. For example, 512 stereo frames ask for 512 × 2 ×
    // 4 = 4096 bytes.
    const auto wanted = (size_t) count * bytesPerFrame;
    while (total < wanted)
    {
        size_t done = 0;
        const int status = mpg123_read (handle, out + total, wanted - total, &done);
        total += done;
        if (status == MPG123_DONE)
            break;
        if (status == MPG123_NEW_FORMAT)
        {
            long newRate = 0;
            int newChannels = 0, encoding = 0;
            mpg123_getformat (handle, &newRate, &newChannels, &encoding);
            // A new format with the same rate and channels is accepted and decoding goes on.
            if (newRate != rate || newChannels != channelCount)
            {
                error = "the stream changes its sample rate or channel count";
                break;
            }
            continue;
        }
        if (status != MPG123_OK)
        {
            error = mpg123_strerror (handle);
            break;
        }
        // An OK status with no bytes ends the loop instead of spinning.
        if (done == 0)
            break;
    }
    return (int64_t) (total / bytesPerFrame);
}
