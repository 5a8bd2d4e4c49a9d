// Inputs the fuzz targets once found to break the state rules, kept as plain tests.
#include "PresetTestSupport.h"
#include "state/StateXml.h"
#include <cstring>

using namespace kelvane::test;

// An element that repeats its "value" attribute is read by its first one only: a later repeat can
// neither sneak a non-number past the check nor survive into the written state, so the state the
// processor writes restores to itself.
TEST (StateChunkRegression, RepeatedAttributesAreReadByTheirFirstOccurrence)
{
    struct Case
    {
        const char* xml;
        float expectedHighGain;
    };
    const Case cases[] = {
        { "<OmbrixParams><PARAM id=\"highGain\" value=\"1Gain\" value=\"e999\"/></OmbrixParams>", 0.5f },
        { "<OmbrixParams><PARAM id=\"highGain\" value=\"0.25\" value=\"nan\"/></OmbrixParams>", 0.25f },
        { "<OmbrixParams><PARAM id=\"highGain\" value=\"inf\" value=\"0.75\"/></OmbrixParams>", 0.5f },
        { "<OmbrixParams><PARAM id=\"highGain\" id=\"lowGain\" value=\"0.125\"/></OmbrixParams>", 0.125f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        OmbrixProcessor p;
        restore (p, chunkOfText (c.xml));
        EXPECT_EQ (rawValue (p, "highGain"), c.expectedHighGain);

        const auto written = stateOf (p);
        EXPECT_FALSE (written.toString().contains ("e999"));
        EXPECT_FALSE (written.toString().contains ("nan"));
        restore (p, written);
        EXPECT_EQ (stateOf (p), written);
    }
}

// Byte sequences that are not UTF-8 (a lead byte without its continuation bytes, stray
// continuation bytes, overlong and out-of-range leads) are rejected before any parsing, in chunks
// and in preset files alike; valid multi-byte text still reads.
TEST (StateChunkRegression, BrokenUtf8IsRejectedAndValidUtf8Reads)
{
    const auto valid = juce::String::fromUTF8 ("<OmbrixParams x=\"\u00dcn\u00efc\u00f6d\u00e9 \u2713 \U0001F3B5\"/>");
    EXPECT_EQ (kelvane::textFromBytes (valid.toRawUTF8(), valid.getNumBytesAsUTF8()), valid);

    const char* const broken[] = {
        "<?xm\xdd\"\xdd\xdd?>", "<a\xdd", "<a\xe2\x9c", "<a\x80", "<a\xc0\xaf", "<a\xf5\x80\x80\x80", "<a\xff",
    };
    for (const auto* bytes : broken)
        EXPECT_TRUE (kelvane::textFromBytes (bytes, std::strlen (bytes)).isEmpty()) << bytes;
}

// A processing instruction inside an element once sent the XML parser into an endless loop; such
// texts are refused before parsing, while a leading declaration is still accepted.
TEST (StateChunkRegression, ProcessingInstructionsAfterTheDeclarationAreRefused)
{
    const char* const refused[] = {
        "<OmbrixParams>\r\n  <PARAM i`=\"highGain\" va<?xml version=\"1.0\"?>\r\nlue=blen\r\n<O",
        "<OmbrixParams><?pi data?><PARAM id=\"lowGain\" value=\"0.1\"/></OmbrixParams>",
        "<?xml version=\"1.0\"?><OmbrixParams/><?tail?>",
    };
    for (const auto* text : refused)
        EXPECT_EQ (kelvane::parseParameterTreeXml (text), nullptr) << text;

    EXPECT_NE (kelvane::parseParameterTreeXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<OmbrixParams/>"), nullptr);
    EXPECT_NE (kelvane::parseParameterTreeXml ("  <OmbrixParams/>"), nullptr);
}

// A hexadecimal character reference left open at the end of the text ("&#x" and no ";"), and an
// "&" that is no reference at all ("&<O>...", which the parser reads as markup of its own), made the
// XML parser read past the end of the text. Every malformed or undefined reference is refused
// before parsing, in element text and in attribute values; well-formed ones still read.
TEST (StateChunkRegression, MalformedReferencesAreRefused)
{
    const char* const refused[] = {
        "<Oc><P@tI tI n\"vI tI n\"val&#xml v5\r?&al&#x",
        "<OmbrixParams>&#x",
        "<OmbrixParams>&#x41",
        "<OmbrixParams a=\"&#x41",
        "<OmbrixParams a=\"&#65",
        "<OmbrixParams>&#x4g;</OmbrixParams>",
        "<OmbrixParams>&#;</OmbrixParams>",
        "<OmbrixParams>&#x123456789;</OmbrixParams>",
        "<O>&<O>&#x0;",
        "<OmbrixParams>&<OmbrixParams/>;</OmbrixParams>",
        "<OmbrixParams>&nbsp;</OmbrixParams>",
        "<OmbrixParams a=\"&amp\"/>",
        "<OmbrixParams>&</OmbrixParams>",
    };
    for (const auto* text : refused)
        EXPECT_EQ (kelvane::parseParameterTreeXml (juce::String::fromUTF8 (text)), nullptr) << text;

    const auto element = kelvane::parseParameterTreeXml (
        "<OmbrixParams a=\"&#x41;&#66;\" b=\"&amp;&lt;&gt;&quot;&apos;\">&#x43;</OmbrixParams>");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("a"), "AB");
    EXPECT_EQ (element->getStringAttribute ("b"), "&<>\"'");
}

// A value whose exponent has many digits ("0.7E1888...") overflowed the int in which JUCE's number
// reader collects the exponent (found by fuzzing preset files and state chunks). Such a value is
// not a number the state accepts; ordinary exponents still are.
TEST (StateChunkRegression, NumbersWithOverlongExponentsAreRefused)
{
    for (const char* text : { "0.735E118888888888888888", "1e2222222222", "1e-99999", "5e00000100000" })
        EXPECT_FALSE (kelvane::isFiniteNumber (juce::var (juce::String (text)))) << text;
    for (const char* text : { "0.735", "1e-05", "7.5E+2", "1e0000308", "-0.5e-3" })
        EXPECT_TRUE (kelvane::isFiniteNumber (juce::var (juce::String (text)))) << text;
}
