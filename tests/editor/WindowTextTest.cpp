#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/UiText.h"
#include "editor/WindowSize.h"
#include "editor/transform/TransformPanel.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/transform/TransformPanelTestAccess.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

// Every text of the window, read whole at every UI scale: the window is painted into a context that
// records where each glyph lands, which clip it is drawn under and which text it belongs to.
namespace
{
    using namespace tesseran;

    /** One glyph as drawn: its ink in window coordinates, the clip it was drawn under and its baseline. */
    struct DrawnGlyph
    {
        juce::Rectangle<float> ink, clip;
        float baseline = 0.0f, height = 0.0f, horizontalScale = 1.0f;
        int text = 0; // glyphs drawn one after another on one baseline in one font form one text
    };

    /** A software renderer that also keeps every glyph it draws. Only translations and plain
        transforms are followed, which is all a window of components uses. */
    class GlyphRecorder : public juce::LowLevelGraphicsContext
    {
    public:
        explicit GlyphRecorder (juce::Image& image) : inner (image) {}

        std::vector<DrawnGlyph> glyphs;

        bool isVectorDevice() const override { return false; }
        void setOrigin (juce::Point<int> o) override { transform = juce::AffineTransform::translation (o).followedBy (transform); inner.setOrigin (o); endText(); }
        void addTransform (const juce::AffineTransform& t) override { transform = t.followedBy (transform); inner.addTransform (t); endText(); }
        float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
        bool clipToRectangle (const juce::Rectangle<int>& r) override { endText(); return inner.clipToRectangle (r); }
        bool clipToRectangleList (const juce::RectangleList<int>& r) override { endText(); return inner.clipToRectangleList (r); }
        void excludeClipRectangle (const juce::Rectangle<int>& r) override { endText(); inner.excludeClipRectangle (r); }
        void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { endText(); inner.clipToPath (p, t); }
        void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { endText(); inner.clipToImageAlpha (i, t); }
        bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return inner.clipRegionIntersects (r); }
        juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
        bool isClipEmpty() const override { return inner.isClipEmpty(); }
        void saveState() override { stack.push_back (transform); inner.saveState(); endText(); }
        void restoreState() override { transform = stack.back(); stack.pop_back(); inner.restoreState(); endText(); }
        void beginTransparencyLayer (float opacity) override { inner.beginTransparencyLayer (opacity); endText(); }
        void endTransparencyLayer() override { inner.endTransparencyLayer(); endText(); }
        void setFill (const juce::FillType& f) override { inner.setFill (f); }
        void setOpacity (float o) override { inner.setOpacity (o); }
        void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality (q); }
        void fillRect (const juce::Rectangle<int>& r, bool replace) override { endText(); inner.fillRect (r, replace); }
        void fillRect (const juce::Rectangle<float>& r) override { endText(); inner.fillRect (r); }
        void fillRectList (const juce::RectangleList<float>& r) override { endText(); inner.fillRectList (r); }
        void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { endText(); inner.fillPath (p, t); }
        void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { endText(); inner.drawImage (i, t); }
        void drawLine (const juce::Line<float>& l) override { endText(); inner.drawLine (l); }
        void setFont (const juce::Font& f) override { inner.setFont (f); }
        const juce::Font& getFont() override { return inner.getFont(); }

        void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
        {
            const auto& font = inner.getFont();
            juce::Path outline;

            if (auto typeface = font.getTypefacePtr())
                typeface->getOutlineForGlyph (glyphNumber, outline);

            const auto toWindow = juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                                      .followedBy (t).followedBy (transform);
            const auto baseline = juce::Point<float> (t.getTranslationX(), t.getTranslationY()).transformedBy (transform).y;
            const auto fontKey = font.toString() + juce::String (font.getHorizontalScale());

            if (! inText || baseline != lastBaseline || fontKey != lastFont)
                ++texts;

            inText = true;
            lastBaseline = baseline;
            lastFont = fontKey;
            glyphs.push_back ({ outline.getBoundsTransformed (toWindow), inner.getClipBounds().toFloat().transformedBy (transform),
                                baseline, font.getHeight(), font.getHorizontalScale(), texts });
            inner.drawGlyph (glyphNumber, t);
        }

    private:
        void endText() { inText = false; }

        juce::LowLevelGraphicsSoftwareRenderer inner;
        juce::AffineTransform transform;
        std::vector<juce::AffineTransform> stack;
        bool inText = false;
        float lastBaseline = 0.0f;
        juce::String lastFont;
        int texts = 0;
    };

    std::vector<DrawnGlyph> recordGlyphs (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true);
        GlyphRecorder recorder (image);
        juce::Graphics g (recorder);
        component.paintEntireComponent (g, false);
        return recorder.glyphs;
    }

    int countPrintedCharacters (const juce::String& text)
    {
        int count = 0;

        for (auto c : text)
            count += juce::CharacterFunctions::isWhitespace (c) ? 0 : 1;

        return count;
    }

    /** The texts the window's own components carry: labels (also a combo box's) and buttons. */
    void forEachShownText (juce::Component& root, const std::function<void (juce::Component&, const juce::String&)>& visit)
    {
        for (auto* child : root.getChildren())
        {
            // The window is not on the desktop here: what is visible inside it is what it shows.
            if (! child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
                continue;

            if (auto* label = dynamic_cast<juce::Label*> (child))
                visit (*label, label->getText());
            else if (auto* button = dynamic_cast<juce::Button*> (child))
                visit (*button, button->getButtonText());

            forEachShownText (*child, visit);
        }
    }

    juce::String describe (const juce::Component& component)
    {
        auto name = component.getTitle().isNotEmpty() ? component.getTitle() : component.getName();

        for (auto* parent = component.getParentComponent(); parent != nullptr && name.isEmpty(); parent = parent->getParentComponent())
            name = parent->getTitle();

        return name + " at " + component.getScreenBounds().toString();
    }

    void setEngine (TesseranAudioProcessor& processor, int engine)
    {
        auto* parameter = processor.getValueTreeState().getParameter (pid::globalEngine);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) engine));
    }
} // namespace

TEST (WindowText, EveryTextIsWholeOnOneLineInsideItsBoxAtEveryScaleAndEngine)
{
    TesseranAudioProcessor processor (false);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto* transform = tesseran::test::findDescendant<tesseran::ui::TransformPanel> (*editor);
    ASSERT_NE (transform, nullptr);

    for (const auto engine : { 0, 1, 2, 3 })
    {
        setEngine (processor, engine);

        // The transform panel shows the engine's controls once its timer has seen the engine.
        ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([transform, engine] { return TransformPanelTestAccess (*transform).shownEngine() == engine; }))
            << "the transform panel never showed engine " << engine;

        for (const auto scale : { 0.7f, 0.75f, 1.0f, 1.5f, 2.0f })
        {
            const auto size = tesseran::ui::scaledEditorSize (scale);
            editor->setSize (size.x, size.y);

            const auto where = "engine " + juce::String (engine) + " at " + juce::String (scale);

            // Each label and button draws every letter of its text, all on one line.
            int shownTexts = 0;

            forEachShownText (*editor, [&] (juce::Component& component, const juce::String& text)
            {
                ++shownTexts;
                const auto glyphs = recordGlyphs (component);
                // A second line lies a line's height below the first; texts of two fonts side by side
                // stand a fraction of a pixel apart.
                const auto onOneLine = std::all_of (glyphs.begin(), glyphs.end(), [&] (const auto& glyph)
                                                    { return std::abs (glyph.baseline - glyphs.front().baseline) < 4.0f; });

                EXPECT_EQ ((int) glyphs.size(), countPrintedCharacters (text)) << '"' << text << "\" of " << describe (component) << ", " << where;
                EXPECT_TRUE (onOneLine) << '"' << text << "\" wraps in " << describe (component) << ", " << where;
            });

            EXPECT_GT (shownTexts, 40) << where;

            // Across the whole window: no glyph runs out of the box it is drawn in, and no text runs
            // into another.
            const auto glyphs = recordGlyphs (*editor);
            ASSERT_FALSE (glyphs.empty());

            std::map<int, juce::Rectangle<float>> texts;

            for (const auto& glyph : glyphs)
            {
                if (glyph.ink.isEmpty())
                    continue;

                EXPECT_TRUE (glyph.clip.expanded (1.0f).contains (glyph.ink))
                    << "a glyph at " << glyph.ink.toString() << " is cut by " << glyph.clip.toString() << ", " << where;

                // A text too long for its box is first made smaller, down to the smallest height, and
                // only then narrower: never squeezed at its full height.
                if (glyph.horizontalScale < 1.0f)
                {
                    EXPECT_LE (glyph.height, tesseran::ui::smallestTextHeight + 0.01f)
                        << "a glyph at " << glyph.ink.toString() << " is squeezed at " << glyph.height << " px, " << where;
                }
                texts[glyph.text] = texts[glyph.text].isEmpty() ? glyph.ink : texts[glyph.text].getUnion (glyph.ink);
            }

            for (auto a = texts.begin(); a != texts.end(); ++a)
                for (auto b = std::next (a); b != texts.end(); ++b)
                    EXPECT_FALSE (a->second.reduced (0.5f).intersects (b->second.reduced (0.5f)))
                        << "texts at " << a->second.toString() << " and " << b->second.toString() << " overlap, " << where;
        }
    }
}
