// The state extension: the same chunk as the other formats, carried through streams that move a
// few bytes at a time, and refused whole when it is not a chunk.
#include "ClapTestSupport.h"
#include "clap/ClapParamIds.h"
#include "presets/QNPresetManager.h"
#include "support/ProcessIo.h"
#include "support/StateLimitCases.h"

using namespace kelvane::claptest;
using kelvane::clap::paramIdFor;

namespace
{
std::vector<std::vector<float>> render (Instance& i, const std::vector<std::vector<float>>& input)
{
    auto output = input;
    for (uint32_t start = 0; start < output[0].size(); start += 256)
    {
        float* ch[2] = { output[0].data() + start, output[1].data() + start };
        i.process (ch, 256);
    }
    return output;
}

std::vector<double> valuesOf (Instance& i)
{
    std::vector<double> values;
    for (uint32_t n = 0; n < i.params->count (i.plugin); ++n)
    {
        clap_param_info_t info {};
        i.params->get_info (i.plugin, n, &info);
        values.push_back (i.value (info.id));
    }
    return values;
}
} // namespace

TEST (ClapState, SavesTheProcessorsChunk)
{
    Instance i;
    Reference reference;
    bool ok = false;
    const auto saved = i.save (SIZE_MAX, &ok);
    ASSERT_TRUE (ok);
    ASSERT_GT (saved.size(), 9u);
    // The envelope of the other formats: "VC2!", the text length, the text and a zero byte.
    EXPECT_EQ (std::string (saved.begin(), saved.begin() + 4), "VC2!");
    const uint32_t length = saved[4] | (saved[5] << 8) | (saved[6] << 16) | ((uint32_t) saved[7] << 24);
    EXPECT_EQ (length, saved.size() - 9);
    EXPECT_EQ (saved.back(), 0);

    // The VST3's chunk loads here and this one loads there: the state moves between formats.
    reference.set ("lowGain", 0.125f);
    ASSERT_TRUE (i.load (reference.chunk()));
    EXPECT_FLOAT_EQ ((float) i.value (paramIdFor ("lowGain")), 0.125f);
    i.flush ({ { 0, paramIdFor ("highGain"), 0.75 } });
    const auto back = i.save();
    reference.processor.setStateInformation (back.data(), (int) back.size());
    EXPECT_FLOAT_EQ (reference.processor.apvts.getRawParameterValue ("highGain")->load(), 0.75f);
    EXPECT_GE (i.rescans, 1);
    // Restored values reach the host by the rescan; they are not sent back as edits.
    i.flush ({});
    EXPECT_TRUE (i.outputEvents.empty());
}

TEST (ClapState, SaveInOneInstanceLoadInAnotherSoundsTheSame)
{
    Instance a;
    a.flush ({ { 0, paramIdFor ("inputGain"), 0.9 }, { 0, paramIdFor ("gainMode"), 1.0 }, { 0, paramIdFor ("outputLevel"), 0.6 } });
    // Streams that move one byte, or seven, at a time.
    for (const size_t perCall : { (size_t) 1, (size_t) 7, SIZE_MAX })
    {
        bool ok = false;
        const auto saved = a.save (perCall, &ok);
        ASSERT_TRUE (ok);
        Instance b;
        ASSERT_TRUE (b.load (saved, perCall)) << perCall;
        EXPECT_EQ (valuesOf (b), valuesOf (a));
        EXPECT_EQ (b.save(), saved);

        ASSERT_TRUE (a.activate (48000.0, 256));
        ASSERT_TRUE (b.activate (48000.0, 256));
        const auto input = testSignal<float> (4096, 48000.0);
        EXPECT_TRUE (sameSamples (render (a, input), render (b, input))) << perCall;
        a.deactivate();
        b.deactivate();
    }
}

TEST (ClapState, BadStreamsAreRefusedAndChangeNothing)
{
    Instance i;
    i.flush ({ { 0, paramIdFor ("lowGain"), 0.2 } });
    const auto before = i.save();
    const auto values = valuesOf (i);

    Reference reference;
    reference.set ("lowGain", 0.9f);
    const auto other = reference.chunk();

    std::vector<uint8_t> garbage (600);
    for (size_t n = 0; n < garbage.size(); ++n)
        garbage[n] = (uint8_t) (n * 131 + 7);
    auto wrongMagic = other;
    wrongMagic[0] ^= 0x01;
    auto zeroLength = other;
    zeroLength[4] = zeroLength[5] = zeroLength[6] = zeroLength[7] = 0;
    // Another root element: well-formed XML, but not a parameter tree.
    auto wrongRoot = other;
    const std::string root = "OmbrixParams";
    const auto at = std::search (wrongRoot.begin(), wrongRoot.end(), root.begin(), root.end());
    ASSERT_NE (at, wrongRoot.end());
    *at = 'X';
    const std::vector<uint8_t> truncated (other.begin(), other.end() - 40);
    const std::vector<uint8_t> headerOnly (other.begin(), other.begin() + 8);

    struct Case
    {
        const char* what;
        const std::vector<uint8_t>& bytes;
        int64_t failAt;
    };
    const std::vector<uint8_t> empty;
    const Case cases[] = { { "garbage", garbage, -1 },       { "truncated", truncated, -1 },  { "header only", headerOnly, -1 },
                           { "empty", empty, -1 },           { "wrong magic", wrongMagic, -1 }, { "zero length", zeroLength, -1 },
                           { "wrong root", wrongRoot, -1 },        { "read error", other, 100 } };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (i.load (c.bytes, 13, c.failAt)) << c.what;
        EXPECT_EQ (i.save(), before) << c.what;
        EXPECT_EQ (valuesOf (i), values) << c.what;
    }
    EXPECT_EQ (i.rescans, 0);
    // The same chunk whole is accepted.
    EXPECT_TRUE (i.load (other, 13));
}

TEST (ClapState, FailingOutputStreamReportsFailure)
{
    Instance i;
    auto* state = i.state;
    const clap_ostream_t refusing { nullptr, [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t { return -1; } };
    EXPECT_FALSE (state->save (i.plugin, &refusing));
    const clap_ostream_t stalled { nullptr, [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t { return 0; } };
    EXPECT_FALSE (state->save (i.plugin, &stalled));
}

// What the CLAP accepts it saves and loads back whole; a state whose saved form would pass the
// readers' limits is refused whole and changes nothing.
TEST (ClapState, WhatIsAcceptedSavesAndReloadsWhole)
{
    using kelvane::test::StateLimitCase;
    for (const auto& c : kelvane::test::stateLimitCases())
    {
        SCOPED_TRACE (c.what.toStdString());
        Instance i;
        const auto before = i.save();
        const auto* data = static_cast<const uint8_t*> (c.chunk.getData());
        const bool accepted = i.load ({ data, data + c.chunk.getSize() });

        if (c.outcome != StateLimitCase::Outcome::either)
        {
            EXPECT_EQ (accepted, c.outcome == StateLimitCase::Outcome::accepted);
        }

        if (! accepted)
        {
            EXPECT_EQ (i.save(), before);
            continue;
        }

        EXPECT_FLOAT_EQ ((float) i.value (paramIdFor ("inputGain")), kelvane::test::kMarkerInputGain);
        bool ok = false;
        const auto saved = i.save (SIZE_MAX, &ok);
        ASSERT_TRUE (ok);
        Instance again;
        ASSERT_TRUE (again.load (saved));
        EXPECT_EQ (again.save(), saved);
    }
}

// A host automating a parameter with no editor ever created saves the preset marked modified,
// whether the change comes in the audio callback or through a flush on the main thread.
TEST (ClapState, AutomationWithoutAnEditorMarksThePresetModified)
{
    const auto presetOf = [] (const std::vector<uint8_t>& saved) {
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), (int) saved.size());
        return xml == nullptr ? std::string ("(no state)")
                              : (xml->getStringAttribute ("presetName") + " " + xml->getStringAttribute ("presetDirty")).toStdString();
    };

    for (const bool inProcess : { true, false })
    {
        SCOPED_TRACE (inProcess ? "in process" : "by a flush");
        Instance i;
        EXPECT_EQ (presetOf (i.save()), "Init 0");
        const std::vector<ParamChange> automation { { 100, paramIdFor ("inputGain"), 0.803 } };
        if (inProcess)
        {
            ASSERT_TRUE (i.activate (48000.0, 256));
            auto input = testSignal<float> (256, 48000.0);
            float* channels[2] = { input[0].data(), input[1].data() };
            i.process (channels, 256, automation);
            i.deactivate();
        }
        else
        {
            i.flush (automation);
        }
        EXPECT_FLOAT_EQ ((float) i.value (paramIdFor ("inputGain")), 0.803f);
        EXPECT_EQ (presetOf (i.save()), "Init 1");
    }
}

// An instance lists the user's presets by name: creating one reads the start of each preset file,
// not the files themselves (counted in bytes read by the process, not timed).
TEST (ClapState, CreatingAnInstanceReadsOnlyTheStartOfEachPresetFile)
{
    {
        Instance warmUp; // the bundle loaded and everything read once per process read already
    }
    const auto folder = QNPresetManager::getUserPresetsDir();
    ASSERT_TRUE (folder.createDirectory());
    constexpr int fileCount = 20, fileSize = 1000000;
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    } cleanup { folder };
    for (int n = 0; n < fileCount; ++n)
        ASSERT_TRUE (folder.getChildFile ("Big " + juce::String (n) + ".qnpreset")
                         .replaceWithText ("<OmbrixParams pad=\"" + juce::String::repeatedString ("p", fileSize) + "\"/>"));

    const auto before = kelvane::test::bytesReadSoFar();
    if (! before.has_value())
        GTEST_SKIP() << "this kernel does not count the bytes a process reads";
    Instance i;
    ASSERT_NE (i.plugin, nullptr);
    const auto read = *kelvane::test::bytesReadSoFar() - *before;
    EXPECT_LT (read, fileCount * 1024 + 256 * 1024) << "creating the instance read " << read << " bytes";
}
