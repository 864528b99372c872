#include "ui/OutputPanel.h"

#include "ui/FontCompat.h"
#include "ui/OscSettingsPanel.h"
#include "ui/PaintedArea.h"
#include "ui/ThemedCallOut.h"

#include <limits>

namespace orv::app
{

namespace
{
constexpr int textZone = 38;

// Ids 1.. in the parameter's order: the attachment selects by index, and JUCE keeps id 0 for
// "nothing selected".
void fillFromChoices(juce::ComboBox& box, juce::AudioProcessorValueTreeState& state, const char* id)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(state.getParameter(id)))
    {
        int itemId = 1;
        for (const auto& text : choice->choices)
            box.addItem(text, itemId++);
    }
}

bool runsStandalone()
{
    return juce::PluginHostType::jucePlugInClientCurrentWrapperType == juce::AudioProcessor::wrapperType_Standalone;
}
} // namespace

// ---- meters ----

ChannelMeters::ChannelMeters(OrvAudioProcessor& processorToUse) : processor(processorToUse)
{
    // The audio thread only stores the levels; they are polled here, about 30 times a second.
    startTimer(33);
}

ChannelMeters::~ChannelMeters()
{
    stopTimer();
}

ChannelMeters::Layout ChannelMeters::currentLayout() const
{
    Layout layout;
    layout.shown = juce::jmin(processor.getTotalNumOutputChannels(), processor.getRequestedOutputs());
    layout.mode = processor.outputMode();
    if (layout.shown < 25)
    {
        const auto speakers = processor.getCurrentSpeakers();
        for (int i = 0; i < juce::jlimit(1, 64, layout.shown); ++i)
        {
            if (layout.mode == OrvAudioProcessor::OutputMode::ambisonics)
                layout.labels.add(juce::String(i)); // AmbiX channel numbers start at 0 (W)
            else if (layout.mode == OrvAudioProcessor::OutputMode::speakers && i < static_cast<int>(speakers.size()))
                layout.labels.add(speakers[static_cast<size_t>(i)].name);
            else
                layout.labels.add(juce::String(i + 1));
        }
    }
    return layout;
}

juce::Rectangle<int> ChannelMeters::barArea(int i, int bars, bool labels) const
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float barHeight = labels ? h - juce::jmin(h, 14.0f) : h;
    const float gap = bars > 32 ? 1.0f : 3.0f;
    const float barWidth = (w - gap * static_cast<float>(bars - 1)) / static_cast<float>(bars);
    const float x = static_cast<float>(i) * (barWidth + gap);
    return juce::Rectangle<float>(x, 0.0f, barWidth, barHeight).getSmallestIntegerContainer().getIntersection(getLocalBounds());
}

void ChannelMeters::timerCallback()
{
    const auto layout = currentLayout();
    // A changed channel count or label set moves every bar: only a full repaint is right then.
    if (! paintedLayout.has_value() || ! (*paintedLayout == layout))
    {
        repaint();
        return;
    }
    const int bars = juce::jlimit(1, 64, layout.shown);
    juce::Rectangle<int> moved;
    for (int i = 0; i < bars; ++i)
    {
        const float t = theme::meterPosition(processor.outputMeters[static_cast<size_t>(i)].load(std::memory_order_relaxed));
        // A bar never painted holds NaN, which equals nothing.
        if (t != paintedPositions[static_cast<size_t>(i)])
            moved = moved.isEmpty() ? barArea(i, bars, layout.shown < 25) : moved.getUnion(barArea(i, bars, layout.shown < 25));
    }
    // One rectangle from the first to the last bar that moved: a clip made of many costs every
    // shape painted under it more than the gaps it would spare.
    if (! moved.isEmpty())
        repaint(moved);
}

void ChannelMeters::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const auto layout = currentLayout();
    const int shown = layout.shown;
    const int bars = juce::jlimit(1, 64, shown);

    const bool labels = shown < 25;
    const float barHeight = labels ? h - juce::jmin(h, 14.0f) : h;
    const float gap = shown > 32 ? 1.0f : 3.0f;
    const float barWidth = (w - gap * static_cast<float>(bars - 1)) / static_cast<float>(bars);
    const float pitch = barWidth + gap;

    for (int i = 0; i < bars; ++i)
    {
        const float x = static_cast<float>(i) * pitch;
        g.setColour(theme::panelRaised);
        g.fillRoundedRectangle(x, 0.0f, barWidth, barHeight, 2.0f);

        const float t = theme::meterPosition(processor.outputMeters[static_cast<size_t>(i)].load(std::memory_order_relaxed));
        const auto area = barArea(i, bars, labels);
        if (paintReaches(g, area))
            paintedPositions[static_cast<size_t>(i)] = t;
        // A paint that covered only part of the bar leaves the rest old on screen: marked unknown, so
        // the next tick repaints the bar whatever its level.
        else if (g.clipRegionIntersects(area))
            paintedPositions[static_cast<size_t>(i)] = std::numeric_limits<float>::quiet_NaN();
        if (t > 0.0f)
        {
            g.setColour(t > 60.0f / 66.0f ? theme::danger : (t > 48.0f / 66.0f ? theme::accent : theme::binding));
            const float top = barHeight * (1.0f - t);
            g.fillRoundedRectangle(x, top, barWidth, juce::jmax(barHeight - top, 0.0f), 2.0f);
        }

        if (labels)
        {
            g.setColour(theme::textFaint);
            g.setFont(theme::font(9.5f, false));
            g.drawText(layout.labels[i], juce::Rectangle<float>(x - 6.0f, barHeight, barWidth + 12.0f, 14.0f),
                       juce::Justification::centred, true);
        }
    }

    if (static_cast<int>(w) >= 1)
    {
        g.setColour(theme::danger.withAlpha(static_cast<juce::uint8>(0x59)));
        g.fillRect(0, juce::roundToInt(barHeight * (1.0f - 60.0f / 66.0f)), static_cast<int>(w), 1);
    }

    if (paintReaches(g, getLocalBounds()))
        paintedLayout = layout;
    else if (paintedLayout.has_value() && ! (*paintedLayout == layout))
        paintedLayout.reset();
}

// ---- panel ----

OutputPanel::OutputPanel(OrvAudioProcessor& processorToUse)
    : Panel("Output"), processor(processorToUse),
      spreadKnob(processorToUse.apvts, "spread", "Spread", theme::accent),
      occlusionKnob(processorToUse.apvts, "occlusion", "Occlusion", theme::accent),
      inputKnob(processorToUse.apvts, "inputGain", "Input", theme::accent),
      outputKnob(processorToUse.apvts, "outputGain", "Output", theme::accent),
      meters(processorToUse)
{
    for (const auto& [label, text] : { std::pair<juce::Label*, const char*> { &modeLabel, "Mode" }, { &layoutLabel, "Layout" },
             { &channelsLabel, "Channels" } })
    {
        label->setText(text, juce::dontSendNotification);
        label->setFont(theme::font(12.5f, false));
        label->setColour(juce::Label::textColourId, theme::textDim);
        label->setJustificationType(juce::Justification::centredLeft);
    }

    auto& state = processor.apvts;
    fillFromChoices(modeBox, state, "mode");
    fillFromChoices(layoutBox, state, "layout");
    fillFromChoices(orderBox, state, "ambiOrder");
    // After the items: each attachment selects the parameter's current choice as it is made.
    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, "mode", modeBox);
    layoutAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, "layout", layoutBox);
    orderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, "ambiOrder", orderBox);

    channelsSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    channelsSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 40, 20);
    channelsAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, "channels", channelsSlider);

    channelsSlider.setTooltip("Number of output channels (2-64) for Ring and Dome layouts, Direct and Atmos objects. "
                              "In a DAW the track or bus must be at least this wide.");
    oscButton.setTooltip("Dolby Atmos object positions over OSC");
    oscButton.onClick = [this] { openOscSettings(); };
    modeBox.setTooltip("Speakers: VBAP onto a layout.  Ambisonics: AmbiX for an external decoder.  Direct: groups of hubs on "
                       "their own channels.  Dolby Atmos: those channels as objects, with positions sent over OSC to the "
                       "object panners.");
    spreadKnob.slider.setTooltip("Source width of each splat (MDAP for speakers, order weighting for Ambisonics)");
    occlusionKnob.slider.setTooltip("View-dependent occlusion: splats facing away from the listener are quieter and darker");

    for (auto* child : std::initializer_list<juce::Component*> { &modeLabel, &layoutLabel, &channelsLabel, &channelsSlider,
             &oscButton, &modeBox, &layoutBox, &orderBox, &spreadKnob, &occlusionKnob, &inputKnob, &outputKnob, &meters })
        addAndMakeVisible(child);

    // The mode and layout change from the host and from presets with no call to this panel: a slow
    // poll keeps the enablement and the two text lines in step.
    updateEnablement();
    startTimer(250);
}

OutputPanel::~OutputPanel()
{
    stopTimer();
}

void OutputPanel::openOscSettings()
{
    // The box owns the settings panel and deletes it when dismissed, by a click outside or by the
    // panel's own button. With no parent it goes on the desktop, not clipped by the editor, and
    // so inherits nothing from it: it brings the theme along itself.
    launchThemedCallOut(std::make_unique<OscSettingsPanel>(processor), oscButton.getScreenBounds());
}

void OutputPanel::updateEnablement()
{
    using Mode = OrvAudioProcessor::OutputMode;
    using orv::engine::LayoutPreset;
    // Read from the boxes, which their attachments keep in step with the parameters.
    const auto mode = static_cast<Mode>(modeBox.getSelectedItemIndex());
    const auto layout = static_cast<LayoutPreset>(layoutBox.getSelectedItemIndex());
    const bool speakers = mode == Mode::speakers;
    const bool ambisonics = mode == Mode::ambisonics;

    layoutBox.setVisible(! ambisonics);
    layoutBox.setEnabled(speakers);
    orderBox.setVisible(ambisonics);
    layoutLabel.setText(ambisonics ? "Order" : "Layout", juce::dontSendNotification);
    // Only these speaker layouts take their size from the channel count.
    const bool sizedByChannels
        = layout == LayoutPreset::autoFromBus || layout == LayoutPreset::ring || layout == LayoutPreset::dome;
    channelsSlider.setEnabled(speakers ? sizedByChannels : ! ambisonics);
    oscButton.setVisible(mode == Mode::dolbyAtmos);
    spreadKnob.slider.setEnabled(speakers || ambisonics);
}

juce::String OutputPanel::currentStatus() const
{
    // Without a device the channel count is the bus's default, not a limit of any device.
    if (processor.audioDeviceMissing)
        return noAudioDeviceText;

    const int requested = processor.getRequestedOutputs();
    const int available = processor.getTotalNumOutputChannels();
    if (available < requested)
        return "Host provides " + juce::String(available) + " of " + juce::String(requested) + " channels"
             + (runsStandalone() ? " (audio device limit)" : ": widen the track / plugin output");

    if (processor.outputMode() != OrvAudioProcessor::OutputMode::dolbyAtmos)
        return {};

    const auto& settings = processor.oscSender.settings;
    if (! settings.enabled)
        return "OSC off";
    const auto target = settings.host + ":" + juce::String(settings.port);
    if (! processor.oscSender.connected)
        return "OSC: cannot reach " + target;
    static const char* const formatNames[] = { "ADM-OSC (polar)", "REAPER panner (paper)", "Generic (Dolby XYZ)" };
    const juce::String format = settings.format >= 0 && settings.format <= 2 ? formatNames[settings.format] : "";
    return "OSC " + target + "  " + juce::String::fromUTF8("\xc2\xb7") + "  " + format;
}

void OutputPanel::timerCallback()
{
    updateEnablement();
    const auto description = processor.describeOutput();
    const auto status = currentStatus();
    // Repainted only when a text changed: a repaint of the panel would redraw its knobs and boxes too.
    if (description != descriptionText || status != statusText)
    {
        descriptionText = description;
        statusText = status;
        repaint();
    }
}

juce::Rectangle<int> OutputPanel::textStrip() const
{
    auto content = contentArea();
    return content.removeFromBottom(34);
}

juce::Rectangle<float> OutputPanel::descriptionArea() const
{
    return textStrip().removeFromBottom(16).toFloat();
}

juce::Rectangle<float> OutputPanel::statusArea() const
{
    auto strip = textStrip();
    strip.removeFromBottom(16);
    return strip.removeFromBottom(18).toFloat();
}

juce::Font OutputPanel::textLineFont(const juce::String& text, float width)
{
    // Narrowed by at most a quarter: the longest descriptions (a 64-channel speaker set, a host's
    // "6.1 (Music) Surround") need less than a tenth in the smallest window's panel, and text
    // narrowed further grows hard to read.
    auto font = theme::font(11.5f, false);
    const float needed = stringWidth(font, text);
    if (needed > width && width > 0.0f)
        font.setHorizontalScale(juce::jmax(width / needed, 0.75f));
    return font;
}

namespace
{
void drawTextLine(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    theme::drawWrappedText(g, text, OutputPanel::textLineFont(text, area.getWidth()), area,
                           juce::Justification::centredLeft, 1);
}
} // namespace

void OutputPanel::paint(juce::Graphics& g)
{
    Panel::paint(g);
    g.setColour(theme::textDim);
    drawTextLine(g, descriptionText, descriptionArea());
    if (statusText.isNotEmpty())
    {
        const bool trouble = statusText.startsWith("Host") || statusText.contains("cannot") || statusText == noAudioDeviceText;
        g.setColour(trouble ? theme::danger : theme::binding);
        drawTextLine(g, statusText, statusArea());
    }
}

void OutputPanel::resized()
{
    auto area = contentArea();
    area.removeFromBottom(textZone);
    const int iw = area.getWidth();
    const int lw = juce::jmin(iw, 66);

    auto row = [&](int height, juce::Label& caption)
    {
        auto slice = area.removeFromTop(height);
        caption.setBounds(slice.removeFromLeft(lw));
        return slice;
    };
    modeBox.setBounds(row(26, modeLabel));
    area.removeFromTop(6);
    layoutBox.setBounds(row(26, layoutLabel));
    orderBox.setBounds(layoutBox.getBounds());
    area.removeFromTop(6);
    auto channelsRow = row(26, channelsLabel);
    oscButton.setBounds(channelsRow.removeFromRight(juce::jmin(channelsRow.getWidth(), 64)));
    channelsRow.removeFromRight(8);
    channelsSlider.setBounds(channelsRow);

    area.removeFromTop(10);
    auto knobs = area.removeFromTop(juce::jmin(area.getHeight() / 2, 78));
    const int quarter = iw / 4;
    for (auto* knob : { &spreadKnob, &occlusionKnob, &inputKnob, &outputKnob })
        knob->setBounds(knobs.removeFromLeft(quarter));
    area.removeFromTop(10);
    meters.setBounds(area);
}

} // namespace orv::app
