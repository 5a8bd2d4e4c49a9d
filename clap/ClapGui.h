#pragma once
#include <clap/ext/gui.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// The editor embedded in the host's X11 window (CLAP's gui extension). Every call arrives on the
// host's main thread and runs on JUCE's message thread (the same thread when the host drives
// JUCE's loop). The window's size is the editor's: the host cannot resize it, and a size the
// editor picks itself (the strip's S, M and L) is asked of the host.
namespace kelvane::clap
{
class ClapEventLoop;

class ClapGui
{
public:
    ClapGui (juce::AudioProcessor& processor, ClapEventLoop& loop, const clap_host_t& host);
    ~ClapGui();

    static bool isApiSupported (const char* api, bool isFloating);

    bool create();
    bool getSize (uint32_t& width, uint32_t& height);
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clap_window_t& window);
    bool show();
    bool hide();

private:
    class EditorWindow;

    juce::AudioProcessor& processor;
    ClapEventLoop& loop;
    const clap_host_t& host;
    std::unique_ptr<EditorWindow> window;
};
} // namespace kelvane::clap
