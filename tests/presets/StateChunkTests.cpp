/*
 * Tests the host state chunk: the envelope and XML a processor writes, how a restore applies each
 * attribute, and which inputs are refused. Rejection must leave everything unchanged. Each test
 * builds a chunk from a processor's saved state or from text wrapped by the support helpers. It
 * restores the chunk into a target whose settings differ from the source's, then reads the
 * target's parameters and preset manager. Tests of refused input take an Observed snapshot before
 * the restore and compare it after. Several tests also ask decodeStateChunk directly, so the
 * decoder and the processor's restore must agree on what is rejected.
 */
#include "PresetTestSupport.h"
#include "state/ModelFixed.h"
#include "state/StateChunk.h"
#include "state/StateXml.h"
#include "support/StateLimitCases.h"
#include <functional>

using namespace kelvane::test;

namespace
{
// Everything a restore may change, as one comparable value: the chunk the processor would write
// (parameters, scale, seed, fixed values, preset identity) plus the two request flags.
struct Observed
{
    // The full written chunk, so any change a restore makes to the saved state shows up as a byte
    // difference.
    juce::MemoryBlock chunk;
    bool reseedRequested;
    bool stateRestored;

    // All three parts must match; tests check it with EXPECT_TRUE, so a failure reports only the
    // case name from SCOPED_TRACE.
    bool operator== (const Observed& other) const
    {
        return chunk == other.chunk && reseedRequested == other.reseedRequested && stateRestored == other.stateRestored;
    }
};

Observed observe (OmbrixProcessor& p)
{
    return { stateOf (p), p.reseedRequested.load(), p.presetManager->stateRestored.load() };
}

// A source state with some settings away from the defaults.
juce::MemoryBlock editedSourceChunk()
{
    // Each value sits away from what the targets below use. inputGain 0.25 differs from its
    // default 0.5, so a case can tell "took the source value" from "fell back to the default".
    // editorScale 0.6 is the top of the accepted range.
    OmbrixProcessor source;
    setParam (source, "inputGain", 0.25f);
    setParam (source, "lowGain", 0.8f);
    setParam (source, "gainMode", 1.0f);
    setParam (source, "autoGain", 1.0f);
    source.editorScale = 0.6f;
    return stateOf (source);
}
} // namespace

TEST (StateChunk, FreshInstanceWritesTheEnvelopeAndReadsBackAsInit)
{
    OmbrixProcessor fresh;
    const auto chunk = stateOf (fresh);
    auto* bytes = static_cast<const juce::uint8*> (chunk.getData());

    ASSERT_GT (chunk.getSize(), 9u);
    // The first four bytes are the magic 0x21324356 that chunkOfBytes writes, stored least
    // significant byte first.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The stored length excludes the 4-byte magic, the 4-byte length and the trailing zero byte. A
    // 200-byte chunk therefore stores 191.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    // The XML starts right after the 8-byte header. The trailing zero ends the C string read here.
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // The chunk's XML is written on a single line, unlike the preset files, which use CRLF after
    // the declaration.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = xmlOfChunk (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OmbrixParams");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Init");
    EXPECT_FALSE (xml->getBoolAttribute ("presetDirty", true));
    EXPECT_EQ (xml->getIntAttribute ("noiseSeed"), (int) fresh.noiseSeed.load());
    // A fresh instance's scale is written as a float widened to double, with the float's rounding
    // error visible in the text.
    EXPECT_EQ (xml->getStringAttribute ("editorScale"), "0.449999988079071");
    for (const auto& fixed : kelvane::kFixed)
        EXPECT_EQ ((float) paramChild (*xml, fixed.id)->getDoubleAttribute ("value"), fixed.value) << fixed.id;

    // The target is moved away from Init and given a changed outputLevel, so the restore has to
    // overwrite both to pass.
    OmbrixProcessor target;
    setParam (target, "outputLevel", 0.2f);
    target.presetManager->selectPreset (3);
    restore (target, chunk);

    for (const auto* id : kParameterIds)
        EXPECT_EQ (rawValue (target, id), rawValue (fresh, id)) << id;
    EXPECT_EQ (target.presetManager->getCurrentIndex(), 0);
    EXPECT_EQ (target.presetManager->getDisplayName(), "Init");
    EXPECT_FALSE (target.presetManager->isModified());
    EXPECT_FALSE (target.presetManager->modifiedPending.load());
    EXPECT_TRUE (target.presetManager->stateRestored.load());
    EXPECT_EQ (target.noiseSeed.load(), fresh.noiseSeed.load());
    // A reseed is requested even though the restored seed equals the current one.
    EXPECT_TRUE (target.reseedRequested.load());
    // The preset identity attributes are read into the manager and not kept as properties of the
    // parameter tree.
    EXPECT_FALSE (target.apvts.state.hasProperty ("presetName"));
    EXPECT_FALSE (target.apvts.state.hasProperty ("presetDirty"));
}

// Restores of a valid chunk whose XML one case changes, each checked on a target processor whose
// scale, inputGain and preset differ from the source's.
TEST (StateChunk, AcceptedChunksApplyAsTheStateRulesSay)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
        std::function<void (OmbrixProcessor&)> check;
    };

    // Writes the attribute as raw text, so a case can store strings that are not numbers, such as
    // "nan" or "0.7dB".
    auto setParamText = [] (const char* id, const char* text) {
        return [id, text] (juce::XmlElement& xml) { paramChild (xml, id)->setAttribute ("value", text); };
    };
    // 0.5 is inputGain's default. It differs from both the source's 0.25 and the target's 0.9.
    auto inputGainTakesItsDefault = [] (OmbrixProcessor& p) { EXPECT_EQ (rawValue (p, "inputGain"), 0.5f); };

    const Case cases[] = {
        { "lower-case root tag",
          [] (juce::XmlElement& xml) { xml.setTagName ("ombrixparams"); },
          [] (OmbrixProcessor& p) {
              // A root tag that differs only in case is still accepted. The source's inputGain
              // applies, and the tree keeps the canonical tag.
              EXPECT_EQ (rawValue (p, "inputGain"), 0.25f);
              EXPECT_EQ (p.apvts.state.getType().toString(), "OmbrixParams");
          } },
        { "editorScale 1.0 clamps to 0.6",
          [] (juce::XmlElement& xml) { xml.setAttribute ("editorScale", 1.0); },
          [] (OmbrixProcessor& p) { EXPECT_EQ (p.editorScale.load(), 0.6f); } },
        { "editorScale 0.1 clamps to 0.3375",
          [] (juce::XmlElement& xml) { xml.setAttribute ("editorScale", 0.1); },
          [] (OmbrixProcessor& p) { EXPECT_EQ (p.editorScale.load(), 0.3375f); } },
        { "no editorScale keeps the current scale",
          [] (juce::XmlElement& xml) { xml.removeAttribute ("editorScale"); },
          [] (OmbrixProcessor& p) { EXPECT_EQ (p.editorScale.load(), 0.5f); } },
        { "editorScale nan keeps the current scale",
          [] (juce::XmlElement& xml) { xml.setAttribute ("editorScale", "nan"); },
          [] (OmbrixProcessor& p) { EXPECT_EQ (p.editorScale.load(), 0.5f); } },
        { "no noiseSeed sets the golden seed and asks for a reseed",
          [] (juce::XmlElement& xml) { xml.removeAttribute ("noiseSeed"); },
          [] (OmbrixProcessor& p) {
              // Written back, the seed appears as a signed int: 0x9E3779B1 is 2654435761, and
              // 2654435761 − 2^32 = −1640531535.
              EXPECT_EQ (p.noiseSeed.load(), 0x9E3779B1u);
              EXPECT_TRUE (p.reseedRequested.load());
              EXPECT_EQ (xmlOfChunk (stateOf (p))->getStringAttribute ("noiseSeed"), "-1640531535");
          } },
        { "Fader Heat without presetDirty is selected and modified",
          [] (juce::XmlElement& xml) {
              xml.setAttribute ("presetName", "Fader Heat");
              xml.removeAttribute ("presetDirty");
          },
          [] (OmbrixProcessor& p) {
              EXPECT_EQ (p.presetManager->getCurrentIndex(), 2);
              EXPECT_TRUE (p.presetManager->isModified());
              // A matching name only selects the entry. The restored lowGain 0.8 stays, and the
              // preset's own values are not applied.
              EXPECT_EQ (rawValue (p, "lowGain"), 0.8f) << "the identity selects, it does not load";
          } },
        { "a clean known name is selected unmodified",
          [] (juce::XmlElement& xml) { xml.setAttribute ("presetName", "Desk Only"); xml.setAttribute ("presetDirty", false); },
          [] (OmbrixProcessor& p) {
              EXPECT_EQ (p.presetManager->getCurrentIndex(), 3);
              EXPECT_FALSE (p.presetManager->isModified());
          } },
        { "names match case-sensitively",
          [] (juce::XmlElement& xml) { xml.setAttribute ("presetName", "fader heat"); xml.setAttribute ("presetDirty", false); },
          [] (OmbrixProcessor& p) {
              // "fader heat" fails the exact, case-sensitive match. The manager drops to index −1
              // and shows the stored text as the name. It is marked modified even though
              // presetDirty says false.
              EXPECT_EQ (p.presetManager->getCurrentIndex(), -1);
              EXPECT_EQ (p.presetManager->getDisplayName(), "fader heat");
              EXPECT_TRUE (p.presetManager->isModified());
          } },
        { "an unknown name is kept as fallback and marked modified",
          [] (juce::XmlElement& xml) { xml.setAttribute ("presetName", "My Thing"); xml.setAttribute ("presetDirty", false); },
          [] (OmbrixProcessor& p) {
              EXPECT_EQ (p.presetManager->getCurrentIndex(), -1);
              EXPECT_EQ (p.presetManager->getFallbackName(), "My Thing");
              EXPECT_EQ (p.presetManager->getDisplayName(), "My Thing");
              EXPECT_TRUE (p.presetManager->isModified());
              // The fallback name survives a save, so the next restore sees it again.
              EXPECT_EQ (xmlOfChunk (stateOf (p))->getStringAttribute ("presetName"), "My Thing");
          } },
        { "no presetName shows Init, modified",
          [] (juce::XmlElement& xml) { xml.removeAttribute ("presetName"); xml.setAttribute ("presetDirty", false); },
          [] (OmbrixProcessor& p) {
              // With no name at all, the display still reads "Init", but no entry is selected.
              EXPECT_EQ (p.presetManager->getCurrentIndex(), -1);
              EXPECT_EQ (p.presetManager->getDisplayName(), "Init");
              EXPECT_TRUE (p.presetManager->isModified());
          } },
        { "gainMode 0.7 realigns to exactly 1",
          setParamText ("gainMode", "0.7"),
          [] (OmbrixProcessor& p) {
              EXPECT_EQ (rawValue (p, "gainMode"), 1.0f);
              // Snapping sets the host-facing normalized value too, not only the raw value.
              EXPECT_EQ (p.apvts.getParameter ("gainMode")->getValue(), 1.0f);
          } },
        { "tapeIn 0.3 realigns to exactly 0",
          setParamText ("tapeIn", "0.3"),
          [] (OmbrixProcessor& p) { EXPECT_EQ (rawValue (p, "tapeIn"), 0.0f); } },
        { "LEGACY model and other fixed values load as the model",
          [] (juce::XmlElement& xml) {
              // A LEGACY model at version 1, with each fixed value moved to the other side of 0.5.
              // The check then proves that every fixed value is rewritten, both in the tree and in
              // the processor's atomics.
              xml.setAttribute ("model", "LEGACY");
              xml.setAttribute ("stateVersion", 1);
              for (const auto& fixed : kelvane::kFixed)
                  if (auto* child = paramChild (xml, fixed.id))
                      child->setAttribute ("value", fixed.value >= 0.5f ? 0.0 : 0.9);
          },
          [] (OmbrixProcessor& p) {
              EXPECT_EQ (p.apvts.state.getProperty ("model").toString(), "MIXER");
              EXPECT_EQ ((int) p.apvts.state.getProperty ("stateVersion"), 2);
              for (const auto& fixed : kelvane::kFixed)
              {
                  auto child = p.apvts.state.getChildWithProperty ("id", fixed.id);
                  EXPECT_EQ ((double) child.getProperty ("value"), (double) fixed.value) << fixed.id;
                  EXPECT_EQ (p.kelvaneFixedPtr (fixed.id)->load(), fixed.value) << fixed.id;
              }
          } },
        { "a missing PARAM child takes the default",
          [] (juce::XmlElement& xml) { xml.removeChildElement (paramChild (xml, "inputGain"), true); },
          inputGainTakesItsDefault },
        { "value nan takes the default", setParamText ("inputGain", "nan"), inputGainTakesItsDefault },
        { "value inf takes the default", setParamText ("inputGain", "-inf"), inputGainTakesItsDefault },
        { "value 1e999 takes the default", setParamText ("inputGain", "1e999"), inputGainTakesItsDefault },
        { "text value takes the default", setParamText ("inputGain", "loud"), inputGainTakesItsDefault },
        { "number with a unit takes the default", setParamText ("inputGain", "0.7dB"), inputGainTakesItsDefault },
        { "out-of-range values clamp",
          [] (juce::XmlElement& xml) {
              // " -2.5e0 " has surrounding spaces and an exponent and is still read as a number,
              // clamped to 0. "7" clamps to 1. By contrast, "0.7dB" above falls back to the
              // default.
              paramChild (xml, "inputGain")->setAttribute ("value", "7");
              paramChild (xml, "lowGain")->setAttribute ("value", " -2.5e0 ");
          },
          [] (OmbrixProcessor& p) {
              EXPECT_EQ (rawValue (p, "inputGain"), 1.0f);
              EXPECT_EQ (rawValue (p, "lowGain"), 0.0f);
          } },
        { "text content is ignored",
          [] (juce::XmlElement& xml) { xml.addTextElement ("stray text"); },
          [] (OmbrixProcessor& p) { EXPECT_EQ (rawValue (p, "inputGain"), 0.25f); } },
        { "a foreign child with a parameter id and value nan gives the default",
          [] (juce::XmlElement& xml) {
              // With this non-PARAM child present, inputGain ends at its default instead of the
              // source's 0.25.
              auto* junk = xml.createNewChildElement ("JUNK");
              junk->setAttribute ("id", "inputGain");
              junk->setAttribute ("value", "nan");
          },
          inputGainTakesItsDefault },
    };

    // Built once and re-parsed for each case, so one case's edit never leaks into the next.
    const auto source = editedSourceChunk();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto xml = xmlOfChunk (source);
        ASSERT_NE (xml, nullptr);
        c.edit (*xml);

        // Scale, inputGain and preset all differ from the source. Clearing reseedRequested lets
        // the check below show that this restore set it.
        OmbrixProcessor target;
        target.editorScale = 0.5f;
        setParam (target, "inputGain", 0.9f);
        target.presetManager->selectPreset (1);
        target.reseedRequested = false;

        restore (target, chunkOfXml (*xml));

        EXPECT_TRUE (target.presetManager->stateRestored.load());
        // Applying a restored state never counts as a pending edit.
        EXPECT_FALSE (target.presetManager->modifiedPending.load());
        EXPECT_TRUE (target.reseedRequested.load());
        c.check (target);
    }
}

TEST (StateChunk, MalformedChunksChangeNothing)
{
    const auto valid = editedSourceChunk();
    const auto validText = xmlOfChunk (valid)->toString (juce::XmlElement::TextFormat().singleLine());

    // Overwrites only the second 32-bit word, the length field, keeping it little-endian like the
    // writer does.
    auto withLength = [&valid] (juce::uint32 length) {
        auto chunk = valid;
        static_cast<juce::uint32*> (chunk.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return chunk;
    };
    // Builds depth-level nesting of empty elements inside a valid root. 100000 levels is far past
    // the element limit.
    auto nested = [] (int depth) {
        return chunkOfText ("<OmbrixParams>" + juce::String::repeatedString ("<a>", depth)
                            + juce::String::repeatedString ("</a>", depth) + "</OmbrixParams>");
    };
    // Keeps the first size bytes, which cuts off the end of the XML and the zero byte.
    auto truncated = [&valid] (size_t size) { return juce::MemoryBlock (valid.getData(), size); };

    // Declares an entity that would expand into a PARAM setting inputGain. The chunk must be
    // refused rather than expanded.
    juce::String entities ("<?xml version=\"1.0\"?><!DOCTYPE OmbrixParams [<!ENTITY a \"<PARAM id='inputGain' value='1'/>\">]>"
                           "<OmbrixParams>&a;</OmbrixParams>");
    // 3 << 20 is 3145728 'x' characters, so this padded copy of a valid state is over three
    // megabytes of text.
    juce::String huge (validText.replace ("<OmbrixParams ", "<OmbrixParams pad=\"" + juce::String::repeatedString ("x", 3 << 20) + "\" "));

    struct Case
    {
        const char* what;
        juce::MemoryBlock chunk;
    };
    auto otherMagic = valid;
    // 0xFF and 0xFE never occur in UTF-8. sizeof − 1 drops the terminator because chunkOfBytes
    // appends its own zero byte.
    const char badUtf8[] = "<OmbrixParams presetName=\"\xff\xfe\"/>";
    static_cast<char*> (otherMagic.getData())[0] = 'W';

    // "Above the bytes present" stores size − 7, two more than the true size − 9: a 200-byte chunk
    // would claim 193 bytes where 191 are there. Truncating at size − 2 removes the zero byte and
    // the last character of the XML.
    const Case cases[] = {
        { "empty", {} },
        { "8 bytes", truncated (8) },
        { "other magic", otherMagic },
        { "stored length zero", withLength (0) },
        { "stored length above the bytes present", withLength ((juce::uint32) valid.getSize() - 7) },
        { "stored length far above the bytes present", withLength (0xFFFFFFF0u) },
        { "truncated in the middle of the XML", truncated (valid.getSize() / 2) },
        { "truncated just before the zero byte", truncated (valid.getSize() - 2) },
        { "other root tag", chunkOfText (validText.replace ("OmbrixParams", "OtherParams")) },
        { "not XML", chunkOfText ("this is not xml at all") },
        { "unclosed XML", chunkOfText ("<OmbrixParams><PARAM id=\"inputGain\" value=\"1\">") },
        { "invalid UTF-8", chunkOfBytes (badUtf8, sizeof (badUtf8) - 1) },
        { "several megabytes", chunkOfText (huge) },
        { "deeply nested", nested (100000) },
        { "entity expansion", chunkOfText (entities) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OmbrixProcessor target;
        // A changed lowGain and a selected preset give a partial apply something visible to
        // change.
        setParam (target, "lowGain", 0.3f);
        target.presetManager->selectPreset (2);
        const auto before = observe (target);

        target.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());

        // The decoder rejects the same chunk, so the unchanged state is not the result of some
        // later step happening to undo the restore.
        EXPECT_EQ (kelvane::decodeStateChunk (c.chunk.getData(), (int) c.chunk.getSize()), nullptr);
        EXPECT_TRUE (observe (target) == before);

    }
}

// Hosts may restore state on a worker thread with a small stack: the most deeply nested chunk
// that is still parsed must fit comfortably, and so must the deepest one accepted, whose saved forms
// are written and parsed once more to judge them (the save adds the fifteen parameters and fixed
// values this chunk lacks).
TEST (StateChunk, RestoresOnAWorkerThreadWithASmallStack)
{
    struct Case
    {
        int depth;
        bool accepted;
    };
    // The text holds depth + 2 elements: the root, one PARAM and the n chain. That is exactly
    // kMaxStateXmlElements in the first case and fifteen fewer in the second. A save adds fifteen
    // values, bringing the second case up to the limit.
    const Case cases[] = { { kelvane::kMaxStateXmlElements - 2, false }, { kelvane::kMaxStateXmlElements - 17, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        juce::String text ("<OmbrixParams presetName=\"Desk Only\" presetDirty=\"0\"><PARAM id=\"inputGain\" value=\"0.125\"/>");
        for (int i = 0; i < c.depth; ++i) text << "<n>";
        for (int i = 0; i < c.depth; ++i) text << "</n>";
        const auto chunk = chunkOfText (text + "</OmbrixParams>");

        OmbrixProcessor target;

        // AddressSanitizer pads every stack frame with guard zones, several times its normal size.
       #if defined(__SANITIZE_ADDRESS__)
        constexpr size_t stackBytes = 8 * 128 * 1024;
       #elif defined(__has_feature)
        #if __has_feature(address_sanitizer)
        constexpr size_t stackBytes = 8 * 128 * 1024;
        #else
        // 128 KiB is the small stack given to the worker thread, and eight times that under
        // AddressSanitizer.
        constexpr size_t stackBytes = 128 * 1024;
        #endif
       #else
        constexpr size_t stackBytes = 128 * 1024;
       #endif

        struct Restorer : juce::Thread
        {
            // The thread holds references only. Both the target and the chunk outlive it, because
            // the test waits for the thread to exit before leaving the loop body.
            Restorer (OmbrixProcessor& p, const juce::MemoryBlock& ch, size_t stack) : juce::Thread ("restore", stack), proc (p), chunk (ch) {}
            void run() override { restore (proc, chunk); }
            OmbrixProcessor& proc;
            const juce::MemoryBlock& chunk;
        } restorer (target, chunk, stackBytes);

        ASSERT_TRUE (restorer.startThread());
        ASSERT_TRUE (restorer.waitForThreadToExit (10000));
        // An accepted chunk shows its marker 0.125 and selects Desk Only at index 3. A refused one
        // leaves the defaults: 0.5 and Init at index 0.
        EXPECT_EQ (rawValue (target, "inputGain"), c.accepted ? 0.125f : 0.5f);
        EXPECT_EQ (target.presetManager->getCurrentIndex(), c.accepted ? 3 : 0);
    }
}

// Thousands of mutated chunks: none crashes; a chunk the decoder rejects changes nothing; an
// accepted one leaves every parameter a valid knob position and every switch exactly 0 or 1.
TEST (StateChunk, MutatedChunksNeverCrashAndRejectedOnesChangeNothing)
{
    const auto base = editedSourceChunk();
    const auto baseText = xmlOfChunk (base)->toString (juce::XmlElement::TextFormat().singleLine());
    // A fixed seed makes every run produce the same 4000 chunks, so a failing round number can be
    // reproduced.
    juce::Random rng (0x5EED);

    // Random small documents: root tags in several spellings, unknown ids, and values that are not
    // finite numbers. They sometimes include comments, CDATA, references and an undefined entity.
    auto randomXml = [&rng] {
        const char* const tags[] = { "OmbrixParams", "ombrixPARAMS", "PARAM", "x" };
        const char* const ids[] = { "inputGain", "gainMode", "bypass", "tapeDrive", "", "nope" };
        const char* const values[] = { "0.5", "nan", "-inf", "1e308", "abc", "", "2", "-0", "0x1", "1e-400" };
        juce::String text ("<");
        text << tags[rng.nextInt (4)];
        if (rng.nextBool()) text << " editorScale=\"" << values[rng.nextInt (10)] << "\"";
        if (rng.nextBool()) text << " noiseSeed=\"" << values[rng.nextInt (10)] << "\"";
        if (rng.nextBool()) text << " presetName=\"" << (rng.nextBool() ? "Init" : "Zz") << "\"";
        text << ">";
        for (int i = rng.nextInt (20); --i >= 0;)
            text << "<PARAM id=\"" << ids[rng.nextInt (6)] << "\" value=\"" << values[rng.nextInt (10)] << "\"/>";
        if (rng.nextInt (4) == 0) text << "<!-- c --><![CDATA[<x>]]>&amp;&#60;&bogus;";
        // Two rounds in three close the root, so a third stay unclosed. A PARAM or x root closed
        // this way is mismatched.
        if (rng.nextInt (3) > 0) text << "</OmbrixParams>";
        return text;
    };

    auto mutate = [&] (int round) -> juce::MemoryBlock {
        // The round number picks the strategy, so each of the five kinds of mutation gets 800 of
        // the 4000 rounds.
        switch (round % 5)
        {
            case 0: // bit flips anywhere
            {
                auto chunk = base;
                auto* bytes = static_cast<juce::uint8*> (chunk.getData());
                // Flips between one and eight single bits anywhere, the header included.
                for (int i = 1 + rng.nextInt (8); --i >= 0;)
                    bytes[rng.nextInt ((int) chunk.getSize())] ^= (juce::uint8) (1 << rng.nextInt (8));
                return chunk;
            }
            case 1: // truncation
                // Keeps 0 to size − 1 bytes, so the chunk is always cut somewhere.
                return juce::MemoryBlock (base.getData(), (size_t) rng.nextInt ((int) base.getSize()));
            case 2: // length-field lies
            {
                auto chunk = base;
                // Puts a random value into the length field while the bytes stay intact.
                static_cast<juce::uint32*> (chunk.getData())[1] = (juce::uint32) rng.nextInt();
                return chunk;
            }
            case 3: // characters of the XML text replaced
            {
                auto text = baseText;
                const char* const swaps[] = { "<", ">", "\"", "/", "&", "=", " ", "n", "0", "." };
                for (int i = 1 + rng.nextInt (4); --i >= 0;)
                {
                    const int at = rng.nextInt (text.length());
                    text = text.replaceSection (at, 1, swaps[rng.nextInt (10)]);
                }
                return chunkOfText (text);
            }
            default:
                return chunkOfText (randomXml());
        }
    };

    // One target is reused, so an accepted round becomes the state that later rounds must leave
    // untouched when they are rejected.
    OmbrixProcessor target;
    int accepted = 0;

    for (int round = 0; round < 4000; ++round)
    {
        const auto chunk = mutate (round);
        // Both flags are cleared each round, so a rejected restore that raised either of them
        // fails the comparison.
        target.reseedRequested = false;
        target.presetManager->stateRestored = false;
        const auto before = observe (target);
        const bool decodes = kelvane::decodeStateChunk (chunk.getData(), (int) chunk.getSize()) != nullptr;

        const bool restored = target.restoreState (chunk.getData(), (int) chunk.getSize());
        // A restore may refuse more than the decoder does, because of its save limits. It must
        // never accept a chunk the decoder rejects.
        ASSERT_TRUE (decodes || ! restored) << "round " << round;

        if (! restored)
        {
            ASSERT_TRUE (observe (target) == before) << "round " << round;
            continue;
        }

        ++accepted;
        for (const auto* id : kParameterIds)
        {
            const float v = rawValue (target, id);
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "round " << round << " " << id << " " << v;
        }
        // Switch-like parameters, listed by snapsOnLoad in the parameter table, must land exactly
        // on 0 or 1 after any accepted restore.
        for (const auto* id : snappingIds())
            ASSERT_TRUE (rawValue (target, id) == 0.0f || rawValue (target, id) == 1.0f) << "round " << round;
        const float scale = target.editorScale.load();
        // The editor scale stays within the same clamp range the accepted-chunk cases show, 0.3375
        // to 0.6.
        ASSERT_TRUE (scale >= 0.3375f && scale <= 0.6f) << "round " << round;
        ASSERT_EQ (target.apvts.state.getProperty ("model").toString(), "MIXER");
    }

    // Requires between 10% and 90% of the 4000 rounds to be accepted, so both outcomes keep being
    // exercised.
    EXPECT_GT (accepted, 400) << "the mutations should also reach the accepting paths";
    EXPECT_LT (accepted, 3600) << "the mutations should also reach the rejecting paths";
}

// The host may save and restore on its own thread while the editor reads and changes the preset
// state on the message thread.
TEST (StateChunk, HostThreadRestoresWhileTheMessageThreadUsesThePresets)
{
    OmbrixProcessor p;
    const auto chunkA = editedSourceChunk();
    auto xmlB = xmlOfChunk (chunkA);
    // An unknown name, so alternate restores go through the fallback-name path as well as the path
    // that selects the Init entry.
    xmlB->setAttribute ("presetName", "Unsaved Idea");
    const auto chunkB = chunkOfXml (*xmlB);

    struct HostThread : juce::Thread
    {
        HostThread (OmbrixProcessor& proc, const juce::MemoryBlock& a, const juce::MemoryBlock& b)
            : juce::Thread ("host"), p (proc), chunkA (a), chunkB (b) {}
        void run() override
        {
            for (int i = 0; i < 300 && ! threadShouldExit(); ++i)
            {
                // Odd rounds restore chunkA and even rounds chunkB, switching between a known and
                // an unknown preset identity.
                restore (p, (i & 1) ? chunkA : chunkB);
                juce::MemoryBlock out;
                p.getStateInformation (out);
                // Every state written during the interleaving must still parse. The counter is
                // atomic because the main thread reads it.
                if (xmlOfChunk (out) == nullptr)
                    failures++;
            }
        }
        OmbrixProcessor& p;
        const juce::MemoryBlock &chunkA, &chunkB;
        std::atomic<int> failures { 0 };
    } host (p, chunkA, chunkB);

    int callbacks = 0;
    p.presetManager->setOnStateChange ([&callbacks] (bool) { ++callbacks; });

    host.startThread();
    // The message thread keeps changing the selection, the A/B slot and the published flags for as
    // long as the host thread runs.
    for (int i = 0; host.isThreadRunning(); ++i)
    {
        p.presetManager->selectPreset (i % 4);
        p.presetManager->toggleAB();
        p.presetManager->publishPendingFlags();
        EXPECT_TRUE (p.presetManager->getDisplayName().isNotEmpty());
        // Restores never add entries to the preset list, even when they bring in an unknown name.
        EXPECT_EQ (p.presetManager->getNumPresets(), 4);
    }

    EXPECT_EQ (host.failures.load(), 0);
    EXPECT_GT (callbacks, 0);
}

// What the processor accepts it saves and reads back whole, as a host chunk and as a user preset:
// a chunk whose saved form would pass the readers' limits (the parameters the save adds, the
// escaping of its texts, the longest preset name) is refused whole and changes nothing.
TEST (StateChunk, WhatIsAcceptedSavesAndReloadsWhole)
{
    TempFolder temp;

    for (const auto& c : stateLimitCases())
    {
        SCOPED_TRACE (c.what);
        auto p = processorWithPresetFolder (temp.dir);
        const auto before = stateOf (*p);
        const bool accepted = p->restoreState (c.chunk.getData(), (int) c.chunk.getSize());

        // Some limit cases allow either outcome. Whatever happens, a refusal must leave the saved
        // state byte-identical.
        if (c.outcome != StateLimitCase::Outcome::either)
        {
            EXPECT_EQ (accepted, c.outcome == StateLimitCase::Outcome::accepted);
        }

        if (! accepted)
        {
            EXPECT_EQ (stateOf (*p), before);
            continue;
        }

        // The marker value shows that an accepted chunk really was applied, not silently replaced
        // by defaults.
        EXPECT_FLOAT_EQ (rawValue (*p, "inputGain"), kMarkerInputGain);
        const auto saved = stateOf (*p);
        OmbrixProcessor again;
        // The saved form must restore into a fresh processor and save back to the same bytes.
        ASSERT_TRUE (again.restoreState (saved.getData(), (int) saved.getSize()));
        EXPECT_EQ (stateOf (again), saved);

        // Saved as a user preset, it is listed by the next instance and loads there.
        ASSERT_TRUE (p->presetManager->saveCurrentAsUser ("Limit"));
        // A new instance reading the same folder must list the preset saved above and load it with
        // the marker value.
        auto next = processorWithPresetFolder (temp.dir);
        const int index = next->presetManager->getPresetNames().indexOf ("Limit");
        ASSERT_GE (index, 0);
        EXPECT_TRUE (next->presetManager->selectPreset (index));
        EXPECT_FLOAT_EQ (rawValue (*next, "inputGain"), kMarkerInputGain);
    }
}
