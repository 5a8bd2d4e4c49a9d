// Inputs the fuzz targets once found to break the state rules, kept as plain tests.
#include "PresetTestSupport.h"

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
