/*
 * Builds WAV inputs byte by byte with chunks an output format may not hold in full (3000 cue
 * points, labels, broadcast chunks with long coding histories, an INFO list), and FLAC inputs
 * tagged through libsndfile, renders each with the tool into WAV, AIFF, CAF and FLAC, and reads
 * every output back through libsndfile. The helpers nest: `block` collects what a lambda writes,
 * `chunk` wraps such a body with id, size and pad byte, and `wav` puts the fmt chunk, the caller's
 * chunks and the data chunk into one RIFF form. `readBack` gathers frames, broadcast info, cue
 * points, title and artist into a ReadBack. `keptCount` and `isUtf8Prefix` then check the tool's
 * one-line note and the shortened title against it.
 */
#include "support/ToolRunner.h"
#include "tools/RenderTestFiles.h"
#include <cstring>
#include <memory>
#include <optional>

using namespace kelvane::test;

// Metadata past what a format (as libsndfile writes and reads it) holds: what fits is kept, the
// most important first, the rest is shortened with one line saying so, and every output reads
// back through libsndfile with what the line says it kept.
namespace
{
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;

// JUCE's writeInt writes four little-endian bytes; the cast to int keeps the bit pattern, so
// values above INT_MAX come out as the same bytes.
void put32 (juce::MemoryOutputStream& out, uint32_t v) { out.writeInt ((int) v); }

// The size field counts the body without its pad byte; the pad keeps the next chunk on an even
// offset, e.g. a labl body of 4 id bytes plus "Chorus" and its NUL is 11 bytes, written as 12.
void chunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body)
{
    out.write (id, 4);
    put32 (out, (uint32_t) body.getSize());
    out.write (body.getData(), body.getSize());
    if (body.getSize() % 2 != 0)
        out.writeByte (0);
}

// Lets a chunk's body be built whole before `chunk` needs its size.
juce::MemoryBlock block (const std::function<void (juce::MemoryOutputStream&)>& write)
{
    juce::MemoryOutputStream out;
    write (out);
    return out.getMemoryBlock();
}

// A 48 kHz stereo 16-bit WAV of `frames` frames with these chunks before its audio.
juce::MemoryBlock wav (int frames, const std::function<void (juce::MemoryOutputStream&)>& chunks)
{
    // The body is built first because the RIFF size field counts everything after it: "WAVE" and
    // every chunk.
    const auto body = block ([&] (auto& out) {
        out.write ("WAVE", 4);
        // PCM (format 1), 2 channels, 48000 Hz, byte rate 48000 * 4 = 192000, block align 4 (2
        // channels of 2 bytes), 16 bits.
        chunk (out, "fmt ", block ([] (auto& o) {
                   o.writeShort (1);
                   o.writeShort (2);
                   put32 (o, 48000);
                   put32 (o, 48000 * 4);
                   o.writeShort (4);
                   o.writeShort (16);
               }));
        // The caller's chunks sit between fmt and data, so a reader must get past them to reach
        // the audio.
        chunks (out);
        const auto material = sixteenBitMaterial (2, frames);
        // Interleaved left/right shorts scaled by 32767 and rounded; 48000 frames make 192000
        // bytes, even, so no pad.
        chunk (out, "data", block ([&] (auto& o) {
                   for (int i = 0; i < frames; ++i)
                       for (int ch = 0; ch < 2; ++ch)
                           o.writeShort ((short) std::lround (material.getSample (ch, i) * 32767.0));
               }));
    });
    return block ([&] (auto& out) {
        out.write ("RIFF", 4);
        put32 (out, (uint32_t) body.getSize());
        out << body;
    });
}

// After the 4-byte count, each point takes 24 bytes: id i + 1, position i * 10, "data", chunk
// start 0, block start 0, sample offset i * 10; 3000 points make a 72004-byte body. The ids
// 1..count are the ones labelList refers to.
void cueChunk (juce::MemoryOutputStream& out, int count)
{
    chunk (out, "cue ", block ([count] (auto& o) {
               put32 (o, (uint32_t) count);
               for (int i = 0; i < count; ++i)
               {
                   put32 (o, (uint32_t) i + 1);
                   put32 (o, (uint32_t) i * 10);
                   o.write ("data", 4);
                   put32 (o, 0);
                   put32 (o, 0);
                   put32 (o, (uint32_t) i * 10);
               }
           }));
}

// Each labl holds a cue id and its NUL-ended text, naming the cue point with that id; ids absent
// from the list leave those points unnamed.
void labelList (juce::MemoryOutputStream& out, const std::vector<std::pair<int, std::string>>& labels)
{
    chunk (out, "LIST", block ([&] (auto& o) {
               o.write ("adtl", 4);
               for (const auto& [id, text] : labels)
                   chunk (o, "labl", block ([&] (auto& l) {
                              put32 (l, (uint32_t) id);
                              l.write (text.c_str(), text.size() + 1);
                          }));
           }));
}

// The fixed 602 bytes: description at 0, originator at 256, date and time at 320 (written as one
// 18-byte run), the 64-bit time reference little-endian at 338, version 1 at 346, the rest zero;
// the coding history follows with no terminator.
void broadcastChunk (juce::MemoryOutputStream& out, uint64_t timeReference, const std::string& history)
{
    chunk (out, "bext", block ([&] (auto& o) {
               char fixed[602] {};
               std::strcpy (fixed, "Take 3, bass DI");
               std::strcpy (fixed + 256, "Studio B");
               std::memcpy (fixed + 320, "2026-03-0110:11:12", 18);
               for (int b = 0; b < 8; ++b)
                   fixed[338 + b] = (char) ((timeReference >> (8 * b)) & 0xff);
               fixed[346] = 1;
               o.write (fixed, sizeof fixed);
               o.write (history.data(), history.size());
           }));
}

// Title and artist go in as NUL-ended INAM and IART chunks, padded by `chunk` when their size is
// odd.
void infoList (juce::MemoryOutputStream& out, const std::string& title, const std::string& artist)
{
    chunk (out, "LIST", block ([&] (auto& o) {
               o.write ("INFO", 4);
               chunk (o, "INAM", juce::MemoryBlock (title.c_str(), title.size() + 1));
               chunk (o, "IART", juce::MemoryBlock (artist.c_str(), artist.size() + 1));
           }));
}

// Coding history lines, CR LF ended, `bytes` long in all.
std::string historyOf (size_t bytes)
{
    // Numbered lines are added until the text reaches `bytes`, then the text is cut to exactly
    // that, so the last line can lose its CR LF; the first line,
    // "A=PCM,F=48000,W=24,M=stereo,T=take 0\r\n", is 38 bytes.
    std::string text;
    for (int n = 0; text.size() < bytes; ++n)
        text += "A=PCM,F=48000,W=24,M=stereo,T=take " + std::to_string (n) + "\r\n";
    return text.substr (0, bytes);
}

// A title of `bytes` bytes of two-byte characters (an odd count ends with one ASCII byte).
std::string titleOf (size_t bytes)
{
    // 6001 gives 3000 pairs and a "t", 16384 gives 8192 pairs, 3000 gives 1500 pairs; a cut at an
    // odd byte inside the pairs would split a character, which isUtf8Prefix catches.
    std::string text;
    while (text.size() + 2 <= bytes)
        text += "\xc3\xa9"; // é
    if (text.size() < bytes)
        text += "t";
    return text;
}

// Room for a 16384-byte coding history on read; the struct is large, and readBack makes it with
// make_unique rather than on the stack.
typedef SF_BROADCAST_INFO_VAR (16384) BroadcastChunk;

// When `opened` is false, sf_open failed and every other field keeps its default.
struct ReadBack
{
    bool opened = false;
    int64_t frames = 0;
    std::optional<BroadcastChunk> broadcast;
    std::vector<SF_CUE_POINT> cues;
    std::string title, artist;
};

ReadBack readBack (const juce::File& file)
{
    ReadBack result;
    SF_INFO info {};
    SNDFILE* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (in == nullptr)
        return result;
    result.opened = true;
    result.frames = info.frames;
    auto bext = std::make_unique<BroadcastChunk>();
    // The broadcast chunk is kept only when libsndfile reports one; otherwise `broadcast` stays
    // empty.
    if (sf_command (in, SFC_GET_BROADCAST_INFO, bext.get(), sizeof (BroadcastChunk)) == SF_TRUE)
        result.broadcast = *bext;
    uint32_t count = 0;
    // The count is asked for first so the buffer can hold the SF_CUES layout: a 4-byte count
    // followed by `count` points, read from offset 4; no points leaves `cues` empty.
    if (sf_command (in, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0)
    {
        std::vector<char> storage (sizeof (uint32_t) + count * sizeof (SF_CUE_POINT));
        if (sf_command (in, SFC_GET_CUE, storage.data(), (int) storage.size()) == SF_TRUE)
            result.cues.assign (reinterpret_cast<const SF_CUE_POINT*> (storage.data() + 4),
                                reinterpret_cast<const SF_CUE_POINT*> (storage.data() + 4) + count);
    }
    // A string the file lacks comes back as null and leaves the field empty.
    if (const char* t = sf_get_string (in, SF_STR_TITLE))
        result.title = t;
    if (const char* a = sf_get_string (in, SF_STR_ARTIST))
        result.artist = a;
    sf_close (in);
    return result;
}

// True when `part` is the start of `whole` and the byte after it is not a continuation byte
// (10xxxxxx), i.e. the cut falls between characters: for C3 A9 C3 A9, a part of C3 A9 passes, C3
// A9 C3 fails because A9 follows.
bool isUtf8Prefix (const std::string& part, const std::string& whole)
{
    return whole.compare (0, part.size(), part) == 0 && (part.size() == whole.size() || ((uint8_t) whole[part.size()] & 0xc0u) != 0x80u);
}

// The number before " of " in the tool's line for `what` ("2500 of 3000 cue points"), or -1.
int keptCount (const juce::String& output, const juce::String& what)
{
    // Traced on "... 2500 of 3000 cue points": `before` ends "2500 of 3000", the last " of "
    // splits off "... 2500", and the word after its last space gives 2500; no `what` or no " of "
    // gives -1.
    const auto at = output.indexOf (what);
    if (at < 0)
        return -1;
    const auto before = output.substring (0, at).trimEnd();             // "... 2500 of 3000"
    const auto ofAt = before.lastIndexOf (" of ");
    return ofAt < 0 ? -1 : before.substring (0, ofAt).fromLastOccurrenceOf (" ", false, false).getIntValue();
}
} // namespace

// Inputs that hold more than some output format can (3000 cue points, a 60 kB or a 9600-byte
// coding history, a 6 KB or a 16 KB title, a WAV tag libsndfile skips) into WAV, AIFF, CAF and
// FLAC: each output opens, holds what fits of it and what the tool's one line says it kept.
TEST (RenderMetadata, WhatAFormatCannotHoldIsShortenedAndReadsBack)
{
    ScratchFolder scratch;
    constexpr int frames = 48000;
    // 48000 * 3600 * 5 + 123 = 864000123 samples: five hours plus 123 samples at 48 kHz.
    constexpr uint64_t timeReference = 48000ull * 3600 * 5 + 123;
    const auto longHistory = historyOf (60000), history9600 = historyOf (9600);
    const auto title6k = titleOf (6001), title16k = titleOf (16384), title3k = titleOf (3000);

    struct Input
    {
        const char* name;
        // An empty `wavBytes` selects the FLAC branch below, which writes `title` and `artist`
        // with 48000 silent frames.
        juce::MemoryBlock wavBytes; // empty: a FLAC written with libsndfile, tagged with `title`
        std::string title, artist, history;
        int cues = 0;
    };
    const Input inputs[] = {
        { "cues3000.wav", wav (frames, [] (auto& out) { cueChunk (out, 3000); labelList (out, { { 1, "Verse" }, { 2, "Chorus" }, { 3000, "Last" } }); }), "", "", "", 3000 },
        { "bext60k.wav", wav (frames, [&] (auto& out) { broadcastChunk (out, timeReference, longHistory); }), "", "", longHistory, 0 },
        { "bext9600.wav", wav (frames, [&] (auto& out) { broadcastChunk (out, timeReference, history9600); }), "", "", history9600, 0 },
        { "title3k.wav", wav (frames, [&] (auto& out) { infoList (out, title3k, "The Band"); }), title3k, "The Band", "", 0 },
        { "title6k.flac", {}, title6k, "The Band", "", 0 },
        { "title16k.flac", {}, title16k, "The Band", "", 0 },
    };

    for (const auto& input : inputs)
    {
        const auto in = scratch.file (input.name);
        if (input.wavBytes.getSize() > 0)
            ASSERT_TRUE (in.replaceWithData (input.wavBytes.getData(), input.wavBytes.getSize()));
        else
        {
            SF_INFO info {};
            info.samplerate = 48000;
            info.channels = 2;
            info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            SNDFILE* file = sf_open (in.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
            ASSERT_NE (file, nullptr);
            sf_set_string (file, SF_STR_TITLE, input.title.c_str());
            sf_set_string (file, SF_STR_ARTIST, input.artist.c_str());
            std::vector<short> silence (2 * frames, 0);
            sf_writef_short (file, silence.data(), frames);
            sf_close (file);
        }

        // Each input is rendered separately into each of the four formats.
        for (const auto* extension : { ".wav", ".aiff", ".caf", ".flac" })
        {
            const auto out = scratch.file (juce::String ("out-") + input.name + extension);
            const auto label = juce::String (input.name) + " -> " + extension;
            const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName() });
            ASSERT_EQ (result.exitCode, 0) << label << ": " << result.output;
            // The tool may print at most one line; `note` is that line, or empty when nothing was
            // shortened.
            const auto lines = juce::StringArray::fromLines (result.output.trim());
            EXPECT_LE (lines.size(), 1) << label << ": " << result.output;
            const auto note = result.output.trim();

            const auto back = readBack (out);
            ASSERT_TRUE (back.opened) << label;
            EXPECT_EQ (back.frames, frames) << label;

            // Cue points: WAV and AIFF, the first of the input's, with their names.
            const bool isWav = juce::String (extension) == ".wav";
            // Only WAV and AIFF must carry cue points; for CAF and FLAC the else branch expects
            // none.
            const bool cueFormat = isWav || juce::String (extension) == ".aiff";
            bool cut = false;
            if (input.cues > 0 && cueFormat)
            {
                ASSERT_FALSE (back.cues.empty()) << label;
                // Fewer points than the input means shortened, and then the note must give the
                // kept count; unshortened, no "cue points" entry may appear (-1).
                cut = back.cues.size() < (size_t) input.cues;
                EXPECT_EQ (keptCount (note, "cue points"), cut ? (int) back.cues.size() : -1) << label << ": " << note;
                // Offsets i * 10 prove the kept points are the input's first ones, in order.
                for (size_t i = 0; i < back.cues.size(); ++i)
                    EXPECT_EQ (back.cues[i].sample_offset, i * 10) << label;
                // The names come after the positions: where the header has no room left for
                // them (WAV: 2500 points fill it), the line says so.
                const auto namesKept = keptCount (note, "cue names");
                // No names entry means every name fit, so the first two labels must read back;
                // otherwise the count of named points must equal the number in the note.
                if (namesKept < 0)
                {
                    EXPECT_STREQ (back.cues[0].name, "Verse") << label;
                    EXPECT_STREQ (back.cues[1].name, "Chorus") << label;
                }
                else
                    EXPECT_EQ (std::count_if (back.cues.begin(), back.cues.end(), [] (const SF_CUE_POINT& c) { return c.name[0] != 0; }), namesKept)
                        << label << ": " << note;
            }
            else
                EXPECT_TRUE (back.cues.empty()) << label;

            // The broadcast chunk: WAV, its time reference and fields whole, the coding history's
            // first lines (libsndfile adds a line of its own after them).
            if (! input.history.empty() && isWav)
            {
                ASSERT_TRUE (back.broadcast.has_value()) << label << ": " << note;
                const auto& bext = *back.broadcast;
                // The 64-bit reference is split into high and low 32-bit halves; rejoined, it must
                // equal the value written.
                EXPECT_EQ (((uint64_t) bext.time_reference_high << 32) | bext.time_reference_low, timeReference) << label;
                EXPECT_STREQ (bext.description, "Take 3, bass DI") << label;
                EXPECT_STREQ (bext.originator, "Studio B") << label;
                // strnlen bounds the read to the history's size, as a full field need not end with
                // a NUL.
                const std::string kept (bext.coding_history, strnlen (bext.coding_history, bext.coding_history_size));
                ASSERT_GE (kept.size(), 2u) << label;
                // Searching from size - 3 skips the CR LF that ends the kept text, so `ours` runs
                // through the end of the line before libsndfile's own last line.
                const auto lastLine = kept.rfind ("\r\n", kept.size() - 3);
                const auto ours = lastLine == std::string::npos ? std::string() : kept.substr (0, lastLine + 2);
                EXPECT_EQ (input.history.compare (0, ours.size(), ours), 0) << label;
                // A shortened history still keeps over 4000 bytes, and the note names its kept
                // size exactly when it was shortened.
                EXPECT_GT (ours.size(), 4000u) << label << ": most of what fits is kept";
                cut = cut || ours.size() < input.history.size();
                EXPECT_EQ (ours.size() < input.history.size(), note.contains ("coding history " + juce::String (ours.size()) + " of "))
                    << label << ": " << note;
            }
            else
                EXPECT_FALSE (back.broadcast.has_value()) << label;

            // Tags: the title's first whole characters, the artist whole.
            if (! input.title.empty())
            {
                // The title must be non-empty, a prefix ending on a character boundary, and the
                // note must give its kept byte count only when it is shorter.
                EXPECT_FALSE (back.title.empty()) << label;
                EXPECT_TRUE (isUtf8Prefix (back.title, input.title)) << label;
                EXPECT_EQ (back.artist, input.artist) << label;
                cut = cut || back.title.size() < input.title.size();
                EXPECT_EQ (back.title.size() < input.title.size(), note.contains ("title " + juce::String (back.title.size()) + " of "))
                    << label << ": " << note;
            }
            // The note appears exactly when something was shortened, and starts with the tool's
            // name and the output path.
            EXPECT_EQ (note.isNotEmpty(), cut) << label << ": " << note;
            EXPECT_TRUE (note.isEmpty() || note.startsWith ("kelvane-render: " + out.getFullPathName() + " keeps what ")) << label << ": " << note;
        }
    }
}

// Cue names go from input to output in WAV (as labels) and AIFF (in the markers), through any
// chain of the two.
TEST (RenderMetadata, CueNamesAreCarriedToWavAndAiff)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.aiff");
    const char* names[] = { "Verse", "Chorus", "A name of some length, with spaces, digits 0123456789 and \xc3\xa9" };
    {
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open (in.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (file, nullptr);
        // Three points at 1000, 4000 and 7000, each with position and sample offset equal and a
        // name, the last with spaces, digits and a two-byte character.
        SF_CUES_VAR (3) cues {};
        cues.cue_count = 3;
        for (uint32_t i = 0; i < 3; ++i)
        {
            cues.cue_points[i].indx = (int32_t) i + 1;
            cues.cue_points[i].position = cues.cue_points[i].sample_offset = 1000 + 3000 * i;
            std::strcpy (cues.cue_points[i].name, names[i]);
        }
        ASSERT_EQ (sf_command (file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
        std::vector<short> silence (2 * 20000, 0);
        sf_writef_short (file, silence.data(), 20000);
        sf_close (file);
    }

    // A label longer than a cue name holds (libsndfile's field: 255 bytes; an AIFF marker name as
    // it reads back: 253) is cut, with a line saying so.
    const std::string longName (300, 'x');
    // Two cues, the second labelled with 300 bytes, more than either format's name field keeps.
    const auto labelled = scratch.file ("labelled.wav");
    const auto bytes = wav (20000, [&] (auto& out) {
        cueChunk (out, 2);
        labelList (out, { { 1, "Intro" }, { 2, longName } });
    });
    ASSERT_TRUE (labelled.replaceWithData (bytes.getData(), bytes.getSize()));
    for (const auto& [name, kept] : { std::pair { "long.wav", 255 }, std::pair { "long.aiff", 253 } })
    {
        const auto out = scratch.file (name);
        const auto result = runTool ({ renderTool, labelled.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << name << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("1 cue names cut to " + juce::String (kept) + " bytes")) << name << ": " << result.output;
        const auto back = readBack (out);
        ASSERT_EQ (back.cues.size(), 2u) << name;
        EXPECT_STREQ (back.cues[0].name, "Intro") << name;
        // Bounded by the field's size, so the read stays inside it even if no NUL ends the name;
        // it must equal the first 255 (WAV) or 253 (AIFF) bytes.
        EXPECT_EQ (std::string (back.cues[1].name, strnlen (back.cues[1].name, sizeof back.cues[1].name)), longName.substr (0, (size_t) kept)) << name;
    }

    // Each output becomes the next input (AIFF to WAV to AIFF to WAV to WAV); every hop must keep
    // all three offsets and names and print nothing.
    auto previous = in;
    for (const auto* name : { "a.wav", "b.aiff", "c.wav", "d.wav" })
    {
        const auto out = scratch.file (name);
        const auto result = runTool ({ renderTool, previous.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << name << ": " << result.output;
        EXPECT_TRUE (result.output.isEmpty()) << name << ": " << result.output;
        const auto back = readBack (out);
        ASSERT_EQ (back.cues.size(), 3u) << name;
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (back.cues[i].sample_offset, 1000 + 3000 * i) << name;
            EXPECT_STREQ (back.cues[i].name, names[i]) << name;
        }
        previous = out;
    }
}
