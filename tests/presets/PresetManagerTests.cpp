#include "PresetTestSupport.h"
#include "presets/FactoryPresets.h"
#include "state/ModelFixed.h"
#include <thread>

using namespace kelvane::test;

namespace
{
// A processor whose manager reads an empty temporary folder, with a recorder on onStateChange.
struct ManagerFixture : ::testing::Test
{
    TempFolder folder;
    std::unique_ptr<OmbrixProcessor> proc = processorWithPresetFolder (folder.dir);
    QNPresetManager& manager = *proc->presetManager;
    std::vector<bool> published;

    void SetUp() override
    {
        manager.setOnStateChange ([this] (bool m) { published.push_back (m); });
    }
};
} // namespace

TEST_F (ManagerFixture, StartsWithTheFactoryPresetsAndInitCurrent)
{
    juce::StringArray factoryNames;
    for (const auto& row : kelvane::kFactoryPresets)
        factoryNames.add (row.name);
    const int count = kelvane::kNumFactoryPresets;

    EXPECT_EQ (manager.getPresetNames(), factoryNames);
    EXPECT_EQ (manager.getFactoryCount(), count);
    EXPECT_EQ (manager.getCurrentIndex(), 0);
    EXPECT_EQ (manager.getDisplayName(), "Init");
    EXPECT_FALSE (manager.isModified());
    EXPECT_TRUE (manager.isSlotAActive());
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE (manager.isFactoryPreset (i));
    EXPECT_FALSE (manager.isFactoryPreset (count));
    EXPECT_TRUE (manager.getPreset (count).name.isEmpty());
}

TEST (FactoryPresets, FaderHeatIsStoredAsAWholeTreeWithFloatWidenedValues)
{
    const auto text = kelvane::makeFactoryPresets()[2].stateXml;
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OmbrixParams");
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "2");
    EXPECT_EQ (xml->getStringAttribute ("model"), "MIXER");

    // One PARAM child per parameter and fixed value. Pinned on purpose: the order of release
    // 1.0.0's preset files, which new files keep for the values they held then.
    const juce::StringArray releasedOrder { "inputGain", "lowGain", "highGain", "tapeDrive", "wowFlutter", "wear",
                                            "bias", "blend", "outputLevel", "gainMode", "tapeIn", "speed",
                                            "tapeType", "dbxOn", "bypass", "autoGain" };
    ASSERT_EQ (xml->getNumChildElements(), kelvane::params::kCount + kelvane::kNumFixed);
    ASSERT_GE (xml->getNumChildElements(), releasedOrder.size());
    for (int i = 0; i < xml->getNumChildElements(); ++i)
        EXPECT_EQ (xml->getChildElement (i)->getTagName(), "PARAM");
    for (int i = 0; i < releasedOrder.size(); ++i)
        EXPECT_EQ (xml->getChildElement (i)->getStringAttribute ("id"), releasedOrder[i]);

    auto value = [&xml] (const char* id) { return paramChild (*xml, id)->getStringAttribute ("value"); };
    EXPECT_EQ (value ("gainMode"), "1.0");
    // JUCE writes a double in (0.1, 1) with 16 decimal places, trailing zeros dropped: enough for
    // the float to read back exactly.
    EXPECT_EQ (value ("lowGain"), "0.6499999761581421");
    EXPECT_EQ (value ("tapeDrive"), "0.300000011920929");
    EXPECT_EQ ((float) value ("lowGain").getDoubleValue(), 0.65f);
    EXPECT_EQ ((float) value ("tapeDrive").getDoubleValue(), 0.3f);
    EXPECT_EQ (value ("bypass"), "0.0");
    EXPECT_EQ (value ("speed"), "1.0");
    EXPECT_EQ (value ("autoGain"), "1.0");
}

// Every value given to the preset writer lands under its own id, from the named form and from the
// fifteen positional values alike. The positional order is pinned on purpose: callers outside this
// code base rely on it.
TEST (FactoryPresets, TheWriterPutsEveryValueUnderItsId)
{
    const kelvane::PresetValues named { .inputGain = 0.11f,
                                        .lowGain = 0.12f,
                                        .highGain = 0.13f,
                                        .tapeDrive = 0.14f,
                                        .wowFlutter = 0.15f,
                                        .wear = 0.16f,
                                        .bias = 0.17f,
                                        .blend = 0.18f,
                                        .outputLevel = 0.19f,
                                        .gainMode = 21,
                                        .tapeIn = 22,
                                        .speed = 23,
                                        .tapeType = 24,
                                        .dbxOn = 25,
                                        .autoGain = 26 };
    const auto positional = makePresetXML (0.11f, 0.12f, 0.13f, 0.14f, 0.15f, 0.16f, 0.17f, 0.18f, 0.19f, 21, 22, 23, 24, 25, 26);
    EXPECT_EQ (makePresetXML (named), positional);

    const auto xml = juce::parseXML (positional);
    ASSERT_NE (xml, nullptr);
    const struct
    {
        const char* id;
        float value;
    } expected[] = {
        { "inputGain", 0.11f }, { "lowGain", 0.12f }, { "highGain", 0.13f }, { "tapeDrive", 0.14f },
        { "wowFlutter", 0.15f }, { "wear", 0.16f }, { "bias", 0.17f }, { "blend", 0.18f },
        { "outputLevel", 0.19f }, { "gainMode", 21 }, { "tapeIn", 22 }, { "speed", 23 },
        { "tapeType", 24 }, { "dbxOn", 25 }, { "bypass", 0 }, { "autoGain", 26 },
    };
    for (const auto& e : expected)
    {
        const auto* child = xml->getChildByAttribute ("id", e.id);
        ASSERT_NE (child, nullptr) << e.id;
        EXPECT_EQ ((float) child->getDoubleAttribute ("value", -1.0), e.value) << e.id;
    }
}

TEST_F (ManagerFixture, InitHoldsTheParameterDefaults)
{
    for (const auto* id : kParameterIds)
        setParam (*proc, id, 0.9f);

    manager.selectPreset (0);

    for (const auto* id : kParameterIds)
    {
        auto* param = proc->apvts.getParameter (id);
        EXPECT_EQ (rawValue (*proc, id), param->convertFrom0to1 (param->getDefaultValue())) << id;
    }
}

TEST_F (ManagerFixture, LoadingIsNotAnEditButWatchedChangesAre)
{
    manager.selectPreset (1);

    EXPECT_EQ (rawValue (*proc, "autoGain"), 1.0f);
    EXPECT_FLOAT_EQ (rawValue (*proc, "inputGain"), 0.849f);
    EXPECT_FLOAT_EQ (rawValue (*proc, "outputLevel"), 0.762f);
    EXPECT_EQ (manager.getCurrentIndex(), 1);
    EXPECT_FALSE (manager.isModified());
    EXPECT_FALSE (manager.modifiedPending.load());
    EXPECT_EQ (published, std::vector<bool> { false });

    // Unwatched parameters never mark the preset modified.
    setParam (*proc, "bypass", 1.0f);
    setParam (*proc, "autoGain", 0.0f);
    manager.publishPendingFlags();
    EXPECT_FALSE (manager.isModified());

    // A watched one does, at once; the editor's timer publishes it to the display.
    setParam (*proc, "outputLevel", 0.5f);
    EXPECT_TRUE (manager.modifiedPending.load());
    EXPECT_TRUE (manager.isModified());
    EXPECT_EQ (published, std::vector<bool> { false });
    manager.publishPendingFlags();
    EXPECT_TRUE (manager.isModified());
    EXPECT_FALSE (manager.modifiedPending.load());
    EXPECT_EQ (manager.getDisplayName(), "Trim Crunch");
    EXPECT_EQ (published, (std::vector<bool> { false, true }));

    // Edits from another thread count too, even while this thread is loading a preset.
    struct Editor : juce::Thread
    {
        explicit Editor (OmbrixProcessor& p) : juce::Thread ("automation"), proc (p) {}
        void run() override { setParam (proc, "lowGain", 0.1f); }
        OmbrixProcessor& proc;
    } automation (*proc);
    manager.selectPreset (3);
    EXPECT_FALSE (manager.modifiedPending.load());
    automation.startThread();
    automation.waitForThreadToExit (5000);
    EXPECT_TRUE (manager.modifiedPending.load());
}

TEST_F (ManagerFixture, SelectionsOutOfRangeAndBadPresetTextsChangeNothing)
{
    setParam (*proc, "lowGain", 0.2f);
    manager.selectPreset (2);
    published.clear();
    setParam (*proc, "lowGain", 0.3f);

    for (int index : { 4, -1, 1000 })
        manager.selectPreset (index);

    manager.loadPreset ({ "broken", "<OmbrixParams><PARAM id=\"lowGain\"", false, {} });
    manager.loadPreset ({ "foreign", "<Other><PARAM id=\"lowGain\" value=\"0.9\"/></Other>", false, {} });

    EXPECT_EQ (manager.getCurrentIndex(), 2);
    EXPECT_EQ (rawValue (*proc, "lowGain"), 0.3f);
    EXPECT_TRUE (published.empty());
}

TEST_F (ManagerFixture, SelectsByNameExactlyFirstThenIgnoringCase)
{
    EXPECT_TRUE (manager.selectPresetByName ("desk only"));
    EXPECT_EQ (manager.getCurrentIndex(), 3);
    EXPECT_EQ (rawValue (*proc, "tapeIn"), 0.0f);

    setParam (*proc, "lowGain", 0.4f);
    ASSERT_TRUE (manager.saveCurrentAsUser ("Trim crunch")); // matches and replaces "Trim Crunch"
    setParam (*proc, "lowGain", 0.6f);
    ASSERT_TRUE (manager.saveCurrentAsUser ("Bright"));
    ASSERT_TRUE (manager.saveCurrentAsUser ("bright")); // same entry again

    EXPECT_TRUE (manager.selectPresetByName ("Trim Crunch"));
    EXPECT_EQ (manager.getCurrentIndex(), 1);
    EXPECT_FALSE (manager.selectPresetByName ("Nowhere"));
    EXPECT_EQ (manager.getCurrentIndex(), 1);
}

TEST_F (ManagerFixture, ABRemembersThenSwapsTheTwoSettings)
{
    setParam (*proc, "lowGain", 0.2f);
    manager.selectPreset (2);
    const auto lowA = rawValue (*proc, "lowGain");

    manager.toggleAB(); // A remembered, now on B with the same settings
    EXPECT_FALSE (manager.isSlotAActive());
    EXPECT_EQ (rawValue (*proc, "lowGain"), lowA);

    setParam (*proc, "lowGain", 0.9f);
    setParam (*proc, "gainMode", 0.0f);
    manager.publishPendingFlags();

    manager.toggleAB(); // back to A
    EXPECT_TRUE (manager.isSlotAActive());
    EXPECT_EQ (rawValue (*proc, "lowGain"), lowA);
    EXPECT_EQ (rawValue (*proc, "gainMode"), 1.0f);

    manager.toggleAB(); // B again, with its edit
    EXPECT_FALSE (manager.isSlotAActive());
    EXPECT_FLOAT_EQ (rawValue (*proc, "lowGain"), 0.9f);
    EXPECT_EQ (rawValue (*proc, "gainMode"), 0.0f);

    // The toggle never touches the preset identity, and applying a slot is not an edit.
    EXPECT_EQ (manager.getCurrentIndex(), 2);
    EXPECT_TRUE (manager.isModified());
    EXPECT_FALSE (manager.modifiedPending.load());
}

TEST_F (ManagerFixture, ARestoredHostStateIsPublishedWithItsModifiedFlag)
{
    OmbrixProcessor source;
    source.presetManager->selectPreset (3);
    const auto chunk = stateOf (source);

    setParam (*proc, "inputGain", 0.1f);
    restore (*proc, chunk);
    EXPECT_EQ (manager.getCurrentIndex(), 3);
    EXPECT_TRUE (published.empty()) << "nothing is published until the editor's timer runs";

    manager.publishPendingFlags();
    EXPECT_EQ (published, std::vector<bool> { false });
    manager.publishPendingFlags();
    EXPECT_EQ (published, std::vector<bool> { false });
}

// The modified flag is set by the edit itself, not by an editor: a host that automates a watched
// parameter with no editor ever opened, from its audio thread or any other, saves the state marked
// modified. The flag is an atomic the listener sets, so the state writer sees it at once.
TEST_F (ManagerFixture, AnEditWithNoEditorMarksTheSavedStateModified)
{
    struct Edit
    {
        const char* id;
        float value;
    };
    for (const auto [id, value] : { Edit { "inputGain", 0.803f }, Edit { "lowGain", 0.2f }, Edit { "gainMode", 1.0f },
                                    Edit { "tapeIn", 0.0f }, Edit { "outputLevel", 0.9f } })
    {
        SCOPED_TRACE (id);
        manager.selectPreset (0);
        auto xml = xmlOfChunk (stateOf (*proc));
        ASSERT_NE (xml, nullptr);
        EXPECT_FALSE (xml->getBoolAttribute ("presetDirty", true));

        std::thread automation ([this, id = id, value = value] { setParam (*proc, id, value); });
        automation.join();

        EXPECT_TRUE (manager.isModified());
        xml = xmlOfChunk (stateOf (*proc));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("presetName"), "Init");
        EXPECT_TRUE (xml->getBoolAttribute ("presetDirty", false));
    }
}
