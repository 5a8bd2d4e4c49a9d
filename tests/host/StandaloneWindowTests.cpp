#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <dlfcn.h>

// The standalone application's window, built in-process exactly as the application builds it, on a
// machine where no audio device exists: it must hold the product's editor, run without a device,
// and open the audio-device panel from the notice it shows about the muted input.

namespace
{
template <typename Type>
Type* findDescendant (juce::Component& parent, std::function<bool (Type&)> accept = {})
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<Type*> (child); match != nullptr && (! accept || accept (*match)))
            return match;
        if (auto* deeper = findDescendant<Type> (*child, accept))
            return deeper;
    }
    return nullptr;
}

juce::Component* findTopLevel (const juce::String& name)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == name)
            return c;
    return nullptr;
}

// A JUCE application installs a quiet X error handler when it starts; a test process is no such
// application. Without a window manager some of the window-manager properties a document window
// asks about do not exist on the display, and Xlib's default handler would end the process over
// that, so install the same kind of handler here. (libX11 is the library JUCE itself loads.)
void ignoreXErrorsLikeAnApplication()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    static void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);
    if (x11 != nullptr)
        if (auto setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }
} // namespace

TEST (StandaloneWindow, RunsWithoutAudioDeviceShowsTheEditorAndOpensTheDevicePanel)
{
    // An empty ALSA configuration: no sound card and not even ALSA's default device exist.
    juce::TemporaryFile emptyAlsaConfig (".conf");
    ASSERT_TRUE (emptyAlsaConfig.getFile().create());
    ::setenv ("ALSA_CONFIG_PATH", emptyAlsaConfig.getFile().getFullPathName().toRawUTF8(), 1);

    ignoreXErrorsLikeAnApplication();
    auto window = std::make_unique<juce::StandaloneFilterWindow> (
        "QN Kelvane", juce::Colours::black, new juce::PropertySet(), true);
    window->setVisible (true);
    pump (500);

    EXPECT_EQ (window->getDeviceManager().getCurrentAudioDevice(), nullptr);

    auto* processor = dynamic_cast<OmbrixProcessor*> (window->getAudioProcessor());
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    auto* editor = dynamic_cast<OmbrixEditor*> (processor->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (window->isParentOf (editor));
    EXPECT_EQ (editor->getBounds().getWidth(), 511);
    EXPECT_EQ (editor->getBounds().getHeight(), 428);

    // A stereo input and output could feed back through the speakers, so the window starts with the
    // input muted and a notice whose button opens the audio-device panel.
    auto* settingsButton = findDescendant<juce::TextButton> (
        *window, [] (juce::TextButton& b) { return b.getButtonText() == "Settings..."; });
    ASSERT_NE (settingsButton, nullptr);
    EXPECT_TRUE (settingsButton->isShowing());
    settingsButton->triggerClick();
    pump (500);

    auto* panel = findTopLevel ("Audio/MIDI Settings");
    ASSERT_NE (panel, nullptr) << "the audio-device panel did not open";
    EXPECT_NE (findDescendant<juce::AudioDeviceSelectorComponent> (*panel), nullptr);
    EXPECT_EQ (window->getDeviceManager().getCurrentAudioDevice(), nullptr);

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump (300);
    EXPECT_EQ (findTopLevel ("Audio/MIDI Settings"), nullptr);

    // The processor still runs its editor timer and survives the window's teardown.
    window.reset();
    pump (100);
}
