#include "ui/ManifoldPanel.h"

namespace orv::app
{

namespace
{
using orv::manifold::GeneratorConfig;

int shapeItemId(uint32_t shape)
{
    return static_cast<int>(shape) + 1;
}
} // namespace

ManifoldPanel::ManifoldPanel(OrvAudioProcessor& processorToUse) : Panel("Manifold"), processor(processorToUse)
{
    const std::pair<juce::Label*, const char*> captions[] = { { &shapeLabel, "Shape" }, { &hubsLabel, "Hubs (N)" },
        { &pointsLabel, "Splats / hub" }, { &spreadLabel, "Spread" }, { &seedLabel, "Seed" } };
    for (const auto& [label, text] : captions)
    {
        label->setText(text, juce::dontSendNotification);
        label->setFont(theme::font(12.5f, false));
        label->setColour(juce::Label::textColourId, theme::textDim);
        label->setJustificationType(juce::Justification::centredLeft);
    }

    // Item ids are the shape values plus one: JUCE reserves id 0 for "nothing selected".
    shapeBox.addItem("Sphere", shapeItemId(GeneratorConfig::sphere));
    shapeBox.addItem("Dome (upper hemisphere)", shapeItemId(GeneratorConfig::dome));
    shapeBox.onChange = [this] { apply(); };

    auto setUpSlider = [this](juce::Slider& slider, double min, double max, double step, const char* tooltip)
    {
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 44, 20);
        slider.setRange(min, max, step);
        slider.setTooltip(tooltip);
        slider.onValueChange = [this] { apply(); };
    };
    setUpSlider(hubsSlider, 1.0, 256.0, 1.0, "Number of Fibonacci hubs (paper: N = 64)");
    setUpSlider(pointsSlider, 1.0, 16.0, 1.0, "Splats in each hub's Gaussian cluster (paper: P = 1)");
    setUpSlider(spreadSlider, 0.01, 1.0, 0.01, "Standard deviation of each cluster (paper: sigma = 0.2)");
    hubsSlider.setSkewFactorFromMidPoint(48.0);

    // A juce::Label that turns into a text editor on a single click; its onTextChange fires
    // when the edit is committed (return or focus lost), not on every keystroke.
    seedEditor.setEditable(true, false, false);
    seedEditor.setFont(theme::font(13.0f, false));
    seedEditor.setColour(juce::Label::backgroundColourId, theme::panelRaised);
    seedEditor.setColour(juce::Label::outlineColourId, theme::outline);
    seedEditor.onTextChange = [this] { apply(); };

    randomiseButton.setTooltip("New random seed: same structure, different splat features");
    randomiseButton.onClick = [this] { randomise(); };
    paperButton.setTooltip("The configuration evaluated in the paper: 64 hubs, one splat each, sphere");
    paperButton.onClick = [this] { applyPaper(); };

    for (auto* child : std::initializer_list<juce::Component*> { &shapeLabel, &hubsLabel, &pointsLabel, &spreadLabel, &seedLabel,
             &shapeBox, &hubsSlider, &pointsSlider, &spreadSlider, &seedEditor, &randomiseButton, &paperButton })
        addAndMakeVisible(child);

    // Presets and restored state change the config from outside the panel: it follows the
    // processor's change messages, and starts from what is stored now.
    processor.addChangeListener(this);
    refreshFromProcessor();
}

ManifoldPanel::~ManifoldPanel()
{
    processor.removeChangeListener(this);
}

orv::manifold::GeneratorConfig ManifoldPanel::storedConfig() const
{
    const juce::ScopedLock lock(processor.chainLock);
    // The processor writes the config under the chain lock; it is read under it as well.
    return processor.manifoldConfig;
}

void ManifoldPanel::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refreshFromProcessor();
}

std::optional<uint32_t> ManifoldPanel::parseSeed(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    uint64_t value = 0;
    bool anyDigit = false;
    while (p.isDigit())
    {
        anyDigit = true;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (! negative && value > 0xffffffffull)
            return std::nullopt; // does not fit: refused rather than wrapped or clamped
        if (negative && value > 0xffffffffull)
            value = 0xffffffffull; // any negative number reads as 1 below
        ++p;
    }
    if (! anyDigit || negative || value < 1)
        return 1u;
    return static_cast<uint32_t>(value);
}

void ManifoldPanel::apply()
{
    // A refresh writes the controls from the stored config and must never send them back as a new one.
    if (updating)
        return;
    const auto seed = parseSeed(seedEditor.getText());
    if (! seed.has_value())
    {
        // A seed beyond 32 bits is refused: show the stored one again and send nothing.
        refreshFromProcessor();
        return;
    }
    orv::manifold::GeneratorConfig config;
    config.shape = shapeBox.getSelectedId() == shapeItemId(GeneratorConfig::dome) ? GeneratorConfig::dome
                                                                                 : GeneratorConfig::sphere;
    config.hubs = juce::roundToInt(hubsSlider.getValue());
    config.pointsPerHub = juce::roundToInt(pointsSlider.getValue());
    config.spread = static_cast<float>(spreadSlider.getValue());
    config.seed = *seed;
    processor.setManifoldConfig(config);
    // The footer (splat count, cap warning) is painted by the panel, not by a child, so it is
    // repainted by hand whenever the config may have changed.
    spreadSlider.setEnabled(config.pointsPerHub > 1);
    repaint();
}

void ManifoldPanel::refreshFromProcessor()
{
    const bool wasUpdating = updating;
    updating = true;
    const auto config = storedConfig();
    shapeBox.setSelectedId(shapeItemId(config.shape == GeneratorConfig::dome ? GeneratorConfig::dome : GeneratorConfig::sphere),
                           juce::dontSendNotification);
    // A slider the user is dragging is left alone, so that the stored value (which the
    // processor may have limited) never pulls the thumb away from the pointer mid-drag.
    const std::pair<juce::Slider*, double> sliders[] = { { &hubsSlider, static_cast<double>(config.hubs) },
        { &pointsSlider, static_cast<double>(config.pointsPerHub) },
        { &spreadSlider, static_cast<double>(config.spread) } };
    for (const auto& [slider, value] : sliders)
        if (! slider->isMouseButtonDown(false))
            slider->setValue(value, juce::dontSendNotification);
    seedEditor.setText(juce::String(config.seed), juce::dontSendNotification);
    spreadSlider.setEnabled(config.pointsPerHub > 1);
    repaint();
    // Restored rather than cleared, so a nested refresh does not end the outer one's guard.
    updating = wasUpdating;
}

void ManifoldPanel::randomise()
{
    const int n = 1 + juce::Random::getSystemRandom().nextInt(99999);
    // Set quietly and applied once here; a notification would apply it through onTextChange as well.
    seedEditor.setText(juce::String(n), juce::dontSendNotification);
    apply();
}

void ManifoldPanel::applyPaper()
{
    auto config = storedConfig();
    config.shape = GeneratorConfig::sphere;
    config.hubs = 64;
    config.pointsPerHub = 1;
    config.spread = 0.2f;
    processor.setManifoldConfig(config);
    // The controls were bypassed: they are read back from what the processor kept.
    refreshFromProcessor();
}

std::pair<juce::String, bool> ManifoldPanel::footerText() const
{
    const int requested = juce::roundToInt(hubsSlider.getValue()) * juce::roundToInt(pointsSlider.getValue());
    const auto config = storedConfig();
    const int hubs = juce::jlimit(1, 256, static_cast<int>(config.hubs));
    int perHub = juce::jlimit(1, 16, static_cast<int>(config.pointsPerHub));
    if (hubs * perHub > 256)
        perHub = 256 / hubs;
    const int inUse = hubs * perHub;
    if (requested > inUse)
        return { "Capped at 256 splats (" + juce::String(inUse) + " in use)", true };
    return { juce::String(inUse) + " splats, each running the full effect chain", false };
}

juce::Rectangle<int> ManifoldPanel::footerArea() const
{
    const auto content = contentArea();
    const int bottomMargin = getHeight() - content.getBottom();
    const int f = juce::jmin(content.getHeight(), 18);
    return { 12, getHeight() - bottomMargin - f, content.getWidth(), f };
}

void ManifoldPanel::paint(juce::Graphics& g)
{
    Panel::paint(g);
    const auto [text, capped] = footerText();
    g.setFont(theme::font(11.5f, false));
    g.setColour(capped ? theme::warm : theme::textDim);
    g.drawText(text, footerArea(), juce::Justification::centredLeft, true);
}

void ManifoldPanel::resized()
{
    auto area = contentArea();
    area.removeFromBottom(22);
    const int captionWidth = juce::jmin(area.getWidth(), 86);

    auto row = [&](int height, juce::Label& caption) -> juce::Rectangle<int>
    {
        auto slice = area.removeFromTop(height);
        caption.setBounds(slice.removeFromLeft(captionWidth));
        return slice;
    };
    shapeBox.setBounds(row(26, shapeLabel));
    area.removeFromTop(6);
    hubsSlider.setBounds(row(24, hubsLabel));
    area.removeFromTop(4);
    pointsSlider.setBounds(row(24, pointsLabel));
    area.removeFromTop(4);
    spreadSlider.setBounds(row(24, spreadLabel));
    area.removeFromTop(6);
    auto seedRow = row(26, seedLabel);
    seedEditor.setBounds(seedRow.removeFromLeft(64));
    seedRow.removeFromLeft(6);
    randomiseButton.setBounds(seedRow.removeFromLeft(84));
    area.removeFromTop(8);
    paperButton.setBounds(area.removeFromTop(26));
}

} // namespace orv::app
