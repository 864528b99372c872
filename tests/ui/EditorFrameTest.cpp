#include "PanelTestSupport.h"
#include "app_support/JuceTestEnvironment.h"
#include "app_support/ProcessorHarness.h"
#include "app_support/Snapshot.h"
#include "app_support/SoxAudioFiles.h"
#include "ui/FontCompat.h"
#include "ui/OrvAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

namespace theme = orv::app::theme;

class EditorFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvAudioProcessor>();
        editor.reset(dynamic_cast<OrvAudioProcessorEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    std::unique_ptr<OrvAudioProcessor> processor;
    std::unique_ptr<OrvAudioProcessorEditor> editor;
};

using Bounds = juce::Rectangle<int>;

TEST_F(EditorFrame, PanelsTileTheWindowAtTheThreeReferenceSizes)
{
    struct Case
    {
        int w, h;
        Bounds header, effectChain, manifoldView, motion, manifoldPanel, output;
    };
    const Case cases[] = {
        { 1320, 840, { 14, 0, 1292, 58 }, { 14, 58, 426, 768 }, { 452, 58, 532, 495 }, { 452, 565, 532, 261 },
          { 996, 58, 310, 268 }, { 996, 338, 310, 488 } },
        { 1120, 720, { 14, 0, 1092, 58 }, { 14, 58, 360, 648 }, { 386, 58, 446, 406 }, { 386, 476, 446, 230 },
          { 844, 58, 262, 268 }, { 844, 338, 262, 368 } },
        { 2600, 1700, { 14, 0, 2572, 58 }, { 14, 58, 849, 1628 }, { 875, 58, 1082, 1316 }, { 875, 1386, 1082, 300 },
          { 1969, 58, 617, 268 }, { 1969, 338, 617, 1348 } },
    };
    for (const auto& c : cases)
    {
        editor->setSize(c.w, c.h);
        const auto size = juce::String(c.w) + "x" + juce::String(c.h);
        EXPECT_EQ(editor->header.getBounds(), c.header) << size;
        EXPECT_EQ(editor->effectChain.getBounds(), c.effectChain) << size;
        EXPECT_EQ(editor->manifoldView.getBounds(), c.manifoldView) << size;
        EXPECT_EQ(editor->motionPanel.getBounds(), c.motion) << size;
        EXPECT_EQ(editor->manifoldPanel.getBounds(), c.manifoldPanel) << size;
        EXPECT_EQ(editor->outputPanel.getBounds(), c.output) << size;

        const auto image = orv::test::saveSnapshot(*editor, "editor-" + size);
        // Background in the outer margin and between the columns; panel fill and frame inside.
        EXPECT_EQ(image.getPixelAt(5, c.h / 2).getARGB(), theme::background.getARGB()) << size;
        EXPECT_EQ(image.getPixelAt(c.effectChain.getRight() + 6, c.h / 2).getARGB(), theme::background.getARGB()) << size;
        EXPECT_EQ(image.getPixelAt(c.manifoldPanel.getCentreX(), c.manifoldPanel.getY()).getARGB(), theme::outline.getARGB())
            << size;
        EXPECT_EQ(image.getPixelAt(c.output.getCentreX(), c.output.getBottom() - 3).getARGB(), theme::panel.getARGB()) << size;
    }
    EXPECT_EQ(editor->getConstrainer()->getMinimumWidth(), 1120);
    EXPECT_EQ(editor->getConstrainer()->getMaximumHeight(), 1700);
}

TEST_F(EditorFrame, SixPanelsAreAddedInOrderBesideTheTooltipWindow)
{
    // JUCE keeps the always-on-top tooltip window above the panels in the child list.
    EXPECT_EQ(editor->tooltipWindow.getParentComponent(), editor.get());
    const juce::Component* panels[] = { &editor->header, &editor->effectChain, &editor->manifoldView,
                                        &editor->motionPanel, &editor->manifoldPanel, &editor->outputPanel };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(editor->getChildComponent(i), panels[i]) << i;
    EXPECT_EQ(&editor->header.getLookAndFeel(), &editor->lookAndFeel);
}

TEST_F(EditorFrame, DragHintFollowsTheRegisteredFormats)
{
    const juce::StringArray textOnly { "/tmp/notes.txt" };
    const juce::StringArray mixed { "/tmp/notes.txt", "/tmp/loop.wav" };
    EXPECT_FALSE(editor->isInterestedInFileDrag(textOnly));
    EXPECT_FALSE(editor->isInterestedInFileDrag({}));
    EXPECT_TRUE(editor->isInterestedInFileDrag(mixed));
    for (const auto* path : { "/x/LOOP.WAV", "/x/a.aif", "/x/a.aiff", "/x/a.flac", "/x/a.ogg" })
        EXPECT_TRUE(editor->isInterestedInFileDrag(juce::StringArray { path })) << path;

    editor->fileDragEnter(mixed, 10, 10);
    EXPECT_TRUE(editor->dragOver);
    const auto hinted = orv::test::saveSnapshot(*editor, "editor-drag-hint");
    editor->fileDragExit(mixed);
    EXPECT_FALSE(editor->dragOver);
    const auto plain = orv::test::saveSnapshot(*editor, "editor-no-drag");
    // The accent outline runs along the inside of the window while the hint shows.
    EXPECT_EQ(hinted.getPixelAt(0, 400).getARGB(), theme::accent.getARGB());
    EXPECT_EQ(plain.getPixelAt(0, 400).getARGB(), theme::background.getARGB());
}

TEST_F(EditorFrame, HeaderLaysOutItsControlsAndStatus)
{
    auto& header = editor->header;
    EXPECT_EQ(header.referenceButton.getBounds(), Bounds(1206, 12, 86, 34));
    EXPECT_EQ(header.loadButton.getBounds(), Bounds(1102, 12, 94, 34));
    EXPECT_EQ(header.sourceBox.getBounds(), Bounds(966, 12, 130, 34));
    EXPECT_EQ(header.presetsButton.getBounds(), Bounds(872, 12, 84, 34));
    EXPECT_EQ(header.statusArea, Bounds(370, 12, 490, 34));
    EXPECT_EQ(header.referenceButton.getButtonText(), "A/B  REF");

    header.setSize(802, 58);
    EXPECT_EQ(header.statusArea.getWidth(), 0);
    EXPECT_EQ(header.presetsButton.getWidth(), 84);
}

TEST_F(EditorFrame, HeaderStatusRoundsTheLoadAndClampsIt)
{
    struct Case
    {
        double load;
        const char* text;
    };
    for (const auto& c : { Case { 0.0, "DSP 0%" }, Case { 0.004, "DSP 0%" }, Case { 0.125, "DSP 12%" },
             Case { 0.126, "DSP 13%" }, Case { 1.0, "DSP 100%" } })
    {
        editor->header.dspLoad = c.load;
        EXPECT_EQ(editor->header.statusText(), c.text) << c.load;
    }
    processor->fileSource = std::make_unique<OrvAudioProcessor::FileSource>();
    processor->fileSource->fileName = "loop.wav";
    orv::test::setParameter(*processor, "source", 2.0f); // Audio File
    editor->header.dspLoad = 0.25;
    EXPECT_EQ(editor->header.statusText(), "loop.wav   DSP 25%");

    // A loaded file that another source has replaced (as in a state saved with Pink Noise or
    // Input) is not named as if it played.
    for (const float other : { 0.0f, 1.0f })
    {
        orv::test::setParameter(*processor, "source", other);
        EXPECT_EQ(editor->header.statusText(), "DSP 25%") << other;
    }
}

// Collects the sliders with a number box (a label child) under the component.
void collectNumberBoxes(juce::Component& component, std::vector<std::pair<juce::Slider*, juce::Label*>>& found)
{
    if (auto* slider = dynamic_cast<juce::Slider*>(&component))
        for (auto* child : slider->getChildren())
            if (auto* box = dynamic_cast<juce::Label*>(child))
                found.emplace_back(slider, box);
    for (auto* child : component.getChildren())
        collectNumberBoxes(*child, found);
}

TEST_F(EditorFrame, NumberBoxesAndTheFieldsTheyOpenDrawInTheTheme)
{
    // The window's sliders as the window builds them: its look and feel is set before the panels
    // are added.
    std::vector<std::pair<juce::Slider*, juce::Label*>> boxes;
    collectNumberBoxes(*editor, boxes);
    ASSERT_GE(boxes.size(), 10u); // Hubs, Splats / hub, Spread, Channels and the seven knobs
    for (auto [slider, box] : boxes)
    {
        const auto name = slider->getParentComponent()->getName() + " " + box->getText();
        EXPECT_EQ(box->findColour(juce::Label::textColourId), slider->findColour(juce::Slider::textBoxTextColourId)) << name;
        EXPECT_EQ(box->findColour(juce::Label::outlineColourId).getAlpha(), 0) << name;
        EXPECT_EQ(box->findColour(juce::Label::backgroundColourId).getAlpha(), 0) << name;

        box->showEditor();
        auto* field = box->getCurrentTextEditor();
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->findColour(juce::TextEditor::backgroundColourId), theme::panelRaised) << name;
        EXPECT_EQ(field->findColour(juce::TextEditor::textColourId), theme::text) << name;
        EXPECT_EQ(field->findColour(juce::TextEditor::highlightedTextColourId), theme::text) << name;
        box->hideEditor(true);
    }

    // What a person sees of the Hubs box: the panel through a clear box, no frame, and the field
    // that a click opens filled like the theme's other fields.
    auto& hubs = editor->manifoldPanel.hubsSlider;
    juce::Label* hubsBox = nullptr;
    for (auto [slider, box] : boxes)
        if (slider == &hubs)
            hubsBox = box;
    ASSERT_NE(hubsBox, nullptr);
    const auto window = orv::test::saveSnapshot(*editor, "editor-number-boxes");
    const auto area = editor->getLocalArea(hubsBox, hubsBox->getLocalBounds());
    EXPECT_EQ(window.getPixelAt(area.getX() + 1, area.getY() + 1), theme::panel);
    EXPECT_EQ(window.getPixelAt(area.getX(), area.getCentreY()), theme::panel);
    EXPECT_TRUE(orv::test::areaShows(window, area, theme::text));

    hubsBox->showEditor();
    ASSERT_NE(hubsBox->getCurrentTextEditor(), nullptr);
    const auto open = orv::test::saveSnapshot(*editor, "editor-number-box-editing");
    EXPECT_EQ(open.getPixelAt(area.getX() + 3, area.getCentreY()), theme::panelRaised);
    EXPECT_TRUE(orv::test::areaShows(open, area, theme::text));
    hubsBox->hideEditor(true);
}

TEST_F(EditorFrame, HeaderTimerShowsAnOverloadAsAHundredPercent)
{
    processor->loadMeasurer.reset(48000.0, 64);
    // 64 samples at 48 kHz is 1.33 ms; report again and again that they took 2.3 ms.
    for (int i = 0; i < 200; ++i)
        processor->loadMeasurer.registerRenderTime(2.3, 64);
    editor->header.timerCallback();
    EXPECT_EQ(editor->header.statusText(), "DSP 100%");
}

// The columns of `area` in which `picture` differs from `other`, as the smallest and largest x;
// an empty range (first > last) when none does.
std::pair<int, int> differingColumns(const juce::Image& picture, const juce::Image& other, juce::Rectangle<int> area)
{
    int first = area.getRight(), last = area.getX() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (picture.getPixelAt(x, y) != other.getPixelAt(x, y))
            {
                first = juce::jmin(first, x);
                last = juce::jmax(last, x);
            }
    return { first, last };
}

// At the editor's smallest width a long file name gives way to the load: the name is shortened
// and the load keeps its place at the right end of the status, where it stands without a file.
TEST_F(EditorFrame, AtTheSmallestWidthALongFileNameGivesWayToTheLoad)
{
    editor->setSize(1120, 720);
    auto& header = editor->header;
    header.stopTimer();
    header.dspLoad = 0.07;
    const auto status = header.statusArea;
    ASSERT_GT(status.getWidth(), 0);
    const juce::Image blank(juce::Image::ARGB, header.getWidth(), header.getHeight(), true);
    const auto loadOnly = orv::test::saveSnapshot(header, "header-smallest-load-only");
    const auto load = differingColumns(loadOnly, blank, status);
    ASSERT_LE(load.first, load.second) << "no load shown";

    processor->fileSource = std::make_unique<OrvAudioProcessor::FileSource>();
    processor->fileSource->fileName = "Harbour field recording, north pier, evening take 3 (stereo).wav";
    orv::test::setParameter(*processor, "source", 2.0f); // Audio File
    ASSERT_GT(orv::app::stringWidth(theme::font(11.5f, false), header.statusText()), static_cast<float>(status.getWidth()))
        << "the name must be too long for the status";
    const auto longName = orv::test::saveSnapshot(header, "header-smallest-long-file-name");

    const auto loadChanged = differingColumns(longName, loadOnly, status.withLeft(load.first - 3));
    EXPECT_GT(loadChanged.first, loadChanged.second) << "the load is not drawn where it stands without a file";
    const auto name = differingColumns(longName, loadOnly, status);
    ASSERT_LE(name.first, name.second) << "no file name shown";
    EXPECT_GE(name.first, status.getX());
    EXPECT_LT(name.second, load.first - 6) << "no room between the name and the load";
    // Nothing is drawn outside the status for it: the titles and the controls stay as they were.
    const auto outside = differingColumns(longName, loadOnly, header.getLocalBounds().withRight(status.getX()));
    EXPECT_GT(outside.first, outside.second);
}

// The status as a person should see it, drawn here on its own: the file's name, what became of
// it and the load, right-aligned in the status area; a name too long for the room is shortened,
// never what follows it.
juce::Image expectedStatus(const orv::app::HeaderBar& header, const juce::String& name, const juce::String& note)
{
    const auto font = theme::font(11.5f, false);
    const auto load = header.loadText();
    juce::Image expected(juce::Image::ARGB, header.getWidth(), header.getHeight(), true);
    juce::Graphics g(expected);
    g.setColour(theme::textDim);
    g.setFont(font);
    auto area = header.statusArea;
    const auto whole = name + note + "   " + load;
    if (orv::app::stringWidth(font, whole) <= static_cast<float>(area.getWidth()))
    {
        g.drawText(whole, area, juce::Justification::centredRight, true);
        return expected;
    }
    g.drawText(load, area, juce::Justification::centredRight, true);
    area.removeFromRight(static_cast<int>(std::ceil(orv::app::stringWidth(font, "   " + load))));
    g.drawText(note, area, juce::Justification::centredRight, true);
    area.removeFromRight(static_cast<int>(std::ceil(orv::app::stringWidth(font, note))));
    g.drawText(name, area, juce::Justification::centredRight, true);
    return expected;
}

// A loaded state is what plays: when the file a state names does not load, the header names it
// and says why (nothing is there, or what is there, a folder too, cannot be read), whether the
// state was loaded while another file played or restored at the start, and at the smallest width
// a long name gives way, not what is said of it.
TEST_F(EditorFrame, TheHeaderNamesTheFileAStateNamesThatDoesNotLoad)
{
    orv::test::ScratchFolder scratch;
    const auto playing = scratch.file("playing.wav");
    ASSERT_TRUE(orv::test::writeWithSox(playing, 1, 4800, 48000.0, [](int, int frame) { return (int16_t) (frame % 200); })
                    .isEmpty());
    const auto unreadable = scratch.file("notes.wav");
    ASSERT_TRUE(unreadable.replaceWithText("not audio"));
    // A state can name a folder: a path typed into a state file, or a file replaced by a folder.
    const auto aFolder = scratch.file("files");
    ASSERT_TRUE(aFolder.createDirectory());
    const juce::String longName = "Harbour field recording, north pier, evening take 3 (stereo).wav";
    struct Case
    {
        const char* what;
        bool anotherPlays;
        juce::File named;
        const char* note;
        int width;
    };
    const Case cases[] = {
        { "missing, loaded while another file plays", true, scratch.file("take 2.wav"), " (missing)", 1320 },
        { "missing, restored at the start", false, scratch.file("take 2.wav"), " (missing)", 1320 },
        { "there but unreadable", true, unreadable, " (cannot be read)", 1320 },
        { "a folder, restored at the start", false, aFolder, " (cannot be read)", 1320 },
        { "missing, with a long name at the smallest width", true, scratch.file(longName), " (missing)", 1120 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor.reset();
        processor = std::make_unique<OrvAudioProcessor>();
        if (c.anotherPlays)
        {
            ASSERT_TRUE(processor->loadAudioFile(playing));
        }
        juce::XmlElement state("ORVState");
        state.createNewChildElement("ORV")->createNewChildElement("PARAM")->setAttribute("id", "source");
        state.getChildByName("ORV")->getChildElement(0)->setAttribute("value", 2); // Audio File
        state.createNewChildElement("SourceFile")->setAttribute("path", c.named.getFullPathName());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(state, block);
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        editor.reset(dynamic_cast<OrvAudioProcessorEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->setSize(c.width, c.width == 1320 ? 840 : 720);
        // The notices the state's load posted (the processor's change message among them) have
        // reached the new editor.
        ASSERT_TRUE(orv::test::runPostedMessages());

        auto& header = editor->header;
        header.stopTimer();
        header.dspLoad = 0.0;
        EXPECT_EQ(header.statusText(), c.named.getFileName() + c.note + "   DSP 0%");
        const auto picture = orv::test::saveSnapshot(header, "header-state-file-" + juce::String(&c - cases));
        const auto expected = expectedStatus(header, c.named.getFileName(), c.note);
        int differing = 0;
        for (int y = header.statusArea.getY(); y < header.statusArea.getBottom(); ++y)
            for (int x = header.statusArea.getX(); x < header.statusArea.getRight(); ++x)
                differing += picture.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "the status is not the file's name, what became of it and the load";
    }
}

// The header names the file a state names by what follows the path's last '/', the way a file
// is named, or by the whole path when nothing follows it; only while a file is the source.
TEST_F(EditorFrame, TheHeaderNamesAStoredPathByItsFileName)
{
    struct Case
    {
        const char* path;
        const char* status;
    };
    for (const auto& c : { Case { "/gone/away/take 1.wav", "take 1.wav (missing)   DSP 0%" },
             Case { "take 1.wav", "take 1.wav (missing)   DSP 0%" }, Case { "/gone/away/", "/gone/away/ (missing)   DSP 0%" } })
    {
        SCOPED_TRACE(c.path);
        juce::XmlElement state("ORVState");
        state.createNewChildElement("SourceFile")->setAttribute("path", c.path);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(state, block);
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        editor->header.dspLoad = 0.0;
        orv::test::setParameter(*processor, "source", 2.0f); // Audio File
        EXPECT_EQ(editor->header.statusText(), c.status);
        orv::test::setParameter(*processor, "source", 1.0f); // Pink Noise
        EXPECT_EQ(editor->header.statusText(), "DSP 0%");
    }
}

// At the editor's smallest size the shimmer's description needs a third line in the effect
// editor: it is shown whole, line by line as it wraps, and the parameter rows move down to make
// room for it.
TEST_F(EditorFrame, AtTheSmallestSizeTheShimmerDescriptionIsShownWhole)
{
    editor->setSize(1120, 720);
    auto* effectEditor = editor->effectChain.editor.get();
    ASSERT_NE(effectEditor, nullptr);
    ASSERT_EQ(effectEditor->slot->entry->descriptor.id, "shimmer") << "the default chain starts with the shimmer";
    const int w = effectEditor->getWidth();
    const auto font = theme::font(12.0f, false);
    const auto lines = theme::wrapLines(effectEditor->slot->entry->descriptor.description, font, static_cast<float>(w));
    ASSERT_EQ(lines.size(), 3) << "at this width the description takes three lines";

    const auto picture = orv::test::saveSnapshot(*effectEditor, "effect-editor-shimmer-smallest");
    const float lineHeight = font.getHeight();
    const juce::Rectangle<int> description(0, 24, w, static_cast<int>(std::ceil(lineHeight * static_cast<float>(lines.size()))));
    juce::Image expected(juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    {
        juce::Graphics g(expected);
        g.setColour(theme::textDim);
        g.setFont(font);
        for (int i = 0; i < lines.size(); ++i)
            g.drawText(lines[i], juce::Rectangle<float>(0.0f, 24.0f + static_cast<float>(i) * lineHeight, static_cast<float>(w), lineHeight),
                       juce::Justification::centredLeft, false);
    }
    int differing = 0;
    for (int y = description.getY(); y < description.getBottom(); ++y)
        for (int x = 0; x < w; ++x)
            differing += picture.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "the description is not its three lines in full";

    ASSERT_FALSE(effectEditor->parameterRows.isEmpty());
    EXPECT_GE(effectEditor->parameterRows[0]->getY(), description.getBottom());
    // The panel has the room: the whole editor is in view, without scrolling.
    EXPECT_LE(effectEditor->getHeight(), editor->effectChain.viewport.getHeight());
    orv::test::saveSnapshot(*editor, "editor-1120x720-shimmer");
}

TEST_F(EditorFrame, PresetMenuResultsOutsideTheListChangeNothing)
{
    const auto before = processor->getSlots();
    for (const int result : { 0, -1, (int) OrvAudioProcessor::getPresets().size() + 1 })
    {
        editor->header.applyPresetMenuResult(result);
        EXPECT_EQ(processor->getSlots(), before) << result;
    }
}

} // namespace

namespace
{

TEST_F(EditorFrame, PresetChoiceReplacesTheChainAndTheRowsFollow)
{
    const auto& presets = OrvAudioProcessor::getPresets();
    ASSERT_EQ(presets.size(), 6u);
    const char* const names[] = { "Vexil Shimmer (paper)", "Decorrelated Baseline", "Spatial Tremolo", "Resonant Swarm",
                                  "Doppler Cloud", "Empty" };
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ(presets[i].name, names[i]);

    orv::test::saveSnapshot(*editor, "editor-default-preset");
    int lastId = processor->getSlots().empty() ? 0 : processor->getSlots().back()->slotId;
    for (int result = 1; result <= 6; ++result)
    {
        editor->header.applyPresetMenuResult(result);
        // The preset's own chain, built afresh in a model of its own, gives the same effects.
        orv::engine::EffectChainModel expected;
        presets[(size_t) result - 1].build(expected);
        const auto slots = processor->getSlots();
        ASSERT_EQ(slots.size(), expected.slots.size()) << result;
        for (size_t k = 0; k < slots.size(); ++k)
        {
            EXPECT_EQ(slots[k]->entry, expected.slots[k]->entry) << result;
            EXPECT_GT(slots[k]->slotId, lastId) << "slot ids are never reused";
        }
        if (! slots.empty())
            lastId = slots.back()->slotId;
        // No audio runs, yet the chain panel shows the new chain once the message arrives.
        std::vector<int> ids;
        for (const auto& slot : slots)
            ids.push_back(slot->slotId);
        EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return editor->effectChain.knownSlotIds == ids; }, orv::test::hangGuardMs)) << result;
    }
}

} // namespace

namespace
{

TEST_F(EditorFrame, DroppedFilesLoadInOrderUntilOneSucceeds)
{
    orv::test::ScratchFolder scratch;
    const auto notes = scratch.file("notes.txt");
    notes.replaceWithText("not audio");
    const auto first = scratch.file("loop.wav");
    const auto second = scratch.file("other.WAV");
    for (const auto& file : { first, second })
        ASSERT_TRUE(orv::test::writeWithSox(file, 1, 4800, 48000.0, [](int, int frame) { return (int16_t) (frame % 200); })
                        .isEmpty());

    const juce::StringArray dropped { notes.getFullPathName(), first.getFullPathName(), second.getFullPathName() };
    ASSERT_TRUE(editor->isInterestedInFileDrag(dropped));
    editor->fileDragEnter(dropped, 0, 0);
    editor->filesDropped(dropped, 0, 0);
    EXPECT_FALSE(editor->dragOver);
    ASSERT_NE(processor->fileSource, nullptr);
    EXPECT_EQ(processor->fileSource->fileName, "loop.wav");
    EXPECT_EQ(processor->sourceFile, first);
    EXPECT_EQ(processor->apvts.getParameter("source")->getCurrentValueAsText(), "Audio File");

    // The header names the file after the change message; the source box follows the parameter.
    editor->header.dspLoad = 0.0;
    EXPECT_EQ(editor->header.statusText(), "loop.wav   DSP 0%");
    orv::test::runMessageLoopFor(50);
    EXPECT_EQ(editor->header.sourceBox.getText(), "Audio File");
    orv::test::saveSnapshot(*editor, "editor-after-drop");
}

} // namespace
