#pragma once

#include "qn/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qn
{

// The text of a guided tour, filled by the owner. Controls are named by target names, which the
// overlay turns into screen areas through its resolveTarget callback.
struct TourContent
{
    struct Item
    {
        juce::String target; // target name of the control the item explains
        juce::String label;
        juce::String text;
    };

    struct Step
    {
        juce::String title;
        juce::String body; // may be empty
        std::vector<Item> items;
        juce::StringArray spotlights; // targets cut out without a mark
    };

    juce::String brandFirst;  // first word of the intro heading
    juce::String brandSecond; // second word, drawn in the accent colour
    juce::String subtitle;
    juce::String introText;
    juce::StringArray introPoints;
    juce::StringArray introTargets;
    std::vector<Step> steps;
    juce::String footnote;
    juce::String manualUrl;
    juce::String siteUrl;
};

// A guided tour laid over the editor panel: it dims everything, cuts spotlight holes around the
// controls the current step explains, draws numbered marks on them and shows a card with the
// explanation. Step 0 is an introduction; steps 1 ... n are the content's steps. The card's
// buttons and the arrow keys move through the steps; escape, the close button and "DONE" hide it.
// The owner shows it with setVisible (true), gives it the keyboard focus and calls rebuild().
class TourOverlay : public juce::Component
{
public:
    // A numbered mark on a control; an empty area means the item's target was not found.
    struct Mark
    {
        juce::Rectangle<float> area;
        juce::Point<float> badge; // centre of the number badge
        bool round = false;       // an ellipse rather than a rounded rectangle
    };

    // The explanation card. It lays its texts out once per step (buildOnce) and scrolls them
    // with the mouse wheel when the overlay is too short for them; the footer never scrolls.
    class Card : public juce::Component
    {
    public:
        struct Row
        {
            juce::String number; // 1-based, decimal
            juce::String label;  // upper case
            juce::TextLayout layout;
            int y = 0; // content coordinates
            int height = 0;
        };

        explicit Card (TourOverlay& ownerToUse);
        ~Card() override;

        // Lays the texts of owner.step out at `width` and returns the card height they need.
        int buildOnce (const TourOverlay& owner, int width);

        // One attributed string in one font and colour, line spacing 3, left, wrapped by word.
        static juce::TextLayout layoutText (const juce::String& text, juce::Font font, juce::Colour colour, float width);

        // The label of the second link: the host name of the site address in capitals, then "↗".
        static juce::String siteLinkLabel (const juce::String& siteUrl);

        // Places the footer buttons for the current card size (card coordinates).
        void updateFooterAreas();

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

        TourOverlay& owner;
        bool compact = false;
        bool isIntro = true;
        juce::String title;
        juce::TextLayout bodyLayout;
        bool hasBody = false;
        std::vector<Row> rows;
        juce::TextLayout introLayout, footnoteLayout;
        std::vector<juce::TextLayout> pointLayouts;
        juce::String nextPreview;
        int contentHeight = 0;
        int scrollY = 0;
        juce::Rectangle<int> closeArea, manualLinkArea, siteLinkArea; // content coordinates
        int linkHover = 0;                                            // 0 none, 1 manual, 2 site
        int navHover = 0;                                             // 0 none, 1 back, 2 next
        juce::Rectangle<int> backArea, nextArea;                      // card coordinates

    private:
        void placeIntroLinks();
        void paintIntro (juce::Graphics&, int width);
        void paintStep (juce::Graphics&, int width);
        void paintFooter (juce::Graphics&, int width, int height);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Card)
    };

    TourOverlay();
    ~TourOverlay() override;

    // Bounds of the named control in the overlay's parent's coordinates; empty when unknown.
    std::function<juce::Rectangle<int> (const juce::String&)> resolveTarget;
    // Called after the step changed through the keys or the card, and after the tour closed itself.
    std::function<void()> onTourChanged;
    // Opens a link of the intro card: the system's default browser unless the owner replaces it.
    std::function<void (const juce::URL&)> openUrl = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

    juce::SharedResourcePointer<fonts::Holder> fontHolder;
    TourContent content;
    juce::Colour accentColour { 0xFFC8A96E };
    int step = 0; // 0: intro; k: content.steps[k - 1]
    int hotMark = -1;
    std::vector<juce::Rectangle<float>> spotlights; // overlay coordinates
    std::vector<Mark> marks;                        // one per item of the current step
    Card card { *this };

    // Number of content steps (n): the tour has n + 1 steps, the intro included.
    int getNumContentSteps() const noexcept { return static_cast<int> (content.steps.size()); }

    // Recomputes spotlights, marks and the card for the current step and places the card.
    void rebuild();
    // Highlights mark `index` (-1: none) and the card row with the same index.
    void setHot (int index);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    friend class Card;

    void computeSpotlightsAndMarks();
    void placeCard();
    // Moves to `newStep` (clamped) when it differs and the overlay is visible.
    void goToStep (int newStep);
    // Hides the overlay when visible and reports it.
    void close();
    juce::Rectangle<int> resolveInOverlay (const juce::String& target) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TourOverlay)
};

} // namespace qn
