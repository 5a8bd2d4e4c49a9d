/*
 * Embeds the processor's editor in an X11 window that the host supplies. ClapGui owns one
 * EditorWindow, a top-level component that wraps the editor. Every operation on that window,
 * including creating and destroying it, runs through the event loop's runOnMessageThread, and each
 * result comes back through a captured local. Until create succeeds, window is null and getSize,
 * setParent, show and hide all report failure. Size flows one way: the editor sets it,
 * EditorWindow copies it and asks the host to follow.
 */
#include "clap/ClapGui.h"
#include "clap/ClapEventLoop.h"
#include <cstring>

namespace kelvane::clap
{
// The top-level component placed in the host's window: it holds the editor at its own size and
// asks the host to follow when the editor changes it.
class ClapGui::EditorWindow final : public juce::Component
{
public:
    EditorWindow (juce::AudioProcessor& p, const clap_host_t& h) : processor (p), host (h)
    {
        // The host's gui extension is looked up only to forward resize requests; without it, size
        // changes stay inside the plug-in.
        if (host.get_extension != nullptr)
            hostGui = static_cast<const clap_host_gui_t*> (host.get_extension (&host, CLAP_EXT_GUI));
        // The window takes ownership of the editor. When createEditorIfNeeded yields null, the
        // window stays empty and hasEditor reports it.
        editor.reset (processor.createEditorIfNeeded());
        if (editor != nullptr)
        {
            setOpaque (true);
            addAndMakeVisible (*editor);
            setSize (editor->getWidth(), editor->getHeight());
        }
    }

    ~EditorWindow() override
    {
        if (editor != nullptr)
        {
            // The processor is told before deletion that its active editor is going away. The
            // editor is then detached from this window and destroyed.
            processor.editorBeingDeleted (editor.get());
            removeChildComponent (editor.get());
            editor.reset();
        }
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    void childBoundsChanged (juce::Component* child) override
    {
        // Only resizes of the editor itself are followed; other children are ignored.
        if (child != editor.get() || editor == nullptr)
            return;
        const int w = editor->getWidth(), h = editor->getHeight();
        // Our own setSize triggers no further change to the editor. An unchanged size therefore
        // ends here with no host request.
        if (w == getWidth() && h == getHeight())
            return;
        setSize (w, h);
        if (hostGui != nullptr && hostGui->request_resize != nullptr)
            hostGui->request_resize (&host, (uint32_t) w, (uint32_t) h);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    juce::AudioProcessor& processor;
    const clap_host_t& host;
    const clap_host_gui_t* hostGui = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

ClapGui::ClapGui (juce::AudioProcessor& p, ClapEventLoop& l, const clap_host_t& h) : processor (p), loop (l), host (h) {}

ClapGui::~ClapGui()
{
    // Components are destroyed on the message thread. When create never succeeded there is nothing
    // to destroy.
    if (window != nullptr)
        loop.runOnMessageThread ([this] { window.reset(); });
}

bool ClapGui::isApiSupported (const char* api, bool isFloating)
{
    // Only embedded X11 windows are accepted; floating windows and other window APIs are refused.
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool ClapGui::create()
{
    bool created = false;
    loop.runOnMessageThread ([this, &created] {
        window = std::make_unique<EditorWindow> (processor, host);
        // A window without an editor is discarded, so window stays null and every later call
        // fails.
        created = window->hasEditor();
        if (! created)
            window.reset();
    });
    return created;
}

bool ClapGui::getSize (uint32_t& width, uint32_t& height)
{
    bool known = false;
    loop.runOnMessageThread ([&] {
        if (window == nullptr)
            return;
        width = (uint32_t) window->getWidth();
        height = (uint32_t) window->getHeight();
        known = true;
    });
    return known;
}

bool ClapGui::setSize (uint32_t width, uint32_t height)
{
    uint32_t w = 0, h = 0;
    // The host cannot choose the size. The call succeeds only when the requested size is the one
    // the window already has: 800 by 600 against an 800 by 600 window gives true, 900 by 600 gives
    // false.
    return getSize (w, h) && w == width && h == height;
}

bool ClapGui::setParent (const clap_window_t& parent)
{
    // Another API or a zero X11 handle is refused before the message thread is involved.
    if (parent.api == nullptr || std::strcmp (parent.api, CLAP_WINDOW_API_X11) != 0 || parent.x11 == 0)
        return false;
    bool attached = false;
    loop.runOnMessageThread ([&] {
        if (window == nullptr)
            return;
        // The window is hidden and removed from any earlier desktop peer. It is then re-added with
        // the host's window handle as its native parent, so a second setParent moves it.
        window->setVisible (false);
        window->removeFromDesktop();
        window->addToDesktop (0, (void*) (uintptr_t) parent.x11);
        // The result reflects whether a peer was actually created.
        attached = window->isOnDesktop();
    });
    return attached;
}

bool ClapGui::show()
{
    bool shown = false;
    loop.runOnMessageThread ([&] {
        if (window == nullptr)
            return;
        window->setVisible (true);
        shown = true;
    });
    return shown;
}

bool ClapGui::hide()
{
    bool hidden = false;
    loop.runOnMessageThread ([&] {
        if (window == nullptr)
            return;
        window->setVisible (false);
        hidden = true;
    });
    return hidden;
}
} // namespace kelvane::clap
