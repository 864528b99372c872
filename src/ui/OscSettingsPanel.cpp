#include "ui/OscSettingsPanel.h"

namespace orv::app
{

namespace
{
const char* const formatDescriptions[] = {
    "ADM-OSC /adm/obj/n/aed (azimuth, elevation, distance): the open standard understood by renderers and panners that "
    "support ADM-OSC.",
    "The paper's set-up: REAPER's OSC control surface moves the X/Y/Z parameters of a Dolby Atmos panner on consecutive "
    "tracks, one per output channel. Values are Dolby room coordinates (0-1).",
    "/orv/obj/n/xyz with Dolby room coordinates: x left to right, y front to back, z floor to ceiling (0-1).",
};

void setCaption(juce::Label& label, const char* text)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(theme::font(12.5f, false));
    label.setColour(juce::Label::textColourId, theme::textDim);
    label.setJustificationType(juce::Justification::centredLeft);
}

constexpr float disabledFieldAlpha = 0.4f;

int atLeastOne(const juce::TextEditor& editor)
{
    return juce::jmax(1, editor.getText().getIntValue());
}
} // namespace

OscSettingsPanel::OscSettingsPanel(OrvAudioProcessor& processorToUse) : processor(processorToUse)
{
    const auto settings = processor.oscSender.settings;

    enableToggle.setButtonText("Send object positions over OSC (30 Hz)");
    enableToggle.setToggleState(settings.enabled, juce::dontSendNotification);
    addAndMakeVisible(enableToggle);

    setCaption(formatLabel, "Format");
    formatBox.addItemList({ "ADM-OSC (polar)", "REAPER panner (paper)", "Generic (Dolby XYZ)" }, 1);
    formatBox.setSelectedItemIndex(settings.format, juce::dontSendNotification);

    setCaption(hostLabel, "Host : port");
    setupEditor(hostEditor, settings.host);
    setupEditor(portEditor, juce::String(settings.port));

    setCaption(firstLabel, "First object");
    setupEditor(firstEditor, juce::String(settings.format == 1 ? settings.firstTrack : settings.firstObject));

    setCaption(indexLabel, "FX / X Y Z");
    setupEditor(fxEditor, juce::String(settings.fxIndex));
    setupEditor(xEditor, juce::String(settings.xParam));
    setupEditor(yEditor, juce::String(settings.yParam));
    setupEditor(zEditor, juce::String(settings.zParam));

    descriptionLabel.setJustificationType(juce::Justification::topLeft);
    descriptionLabel.setFont(theme::font(11.5f, false));
    descriptionLabel.setColour(juce::Label::textColourId, theme::textDim);
    // Wrapped over the lines it needs; a label would otherwise squeeze a text that nearly fits
    // onto one line.
    descriptionLabel.setMinimumHorizontalScale(1.0f);

    for (auto* child : std::initializer_list<juce::Component*> { &formatLabel, &formatBox, &hostLabel, &firstLabel, &indexLabel,
             &descriptionLabel })
        addAndMakeVisible(child);

    enableToggle.onClick = [this] { apply(); };
    formatBox.onChange = [this] { apply(); };

    apply();
    setSize(400, 300);
    keyboard.watch(*this);
}

OscSettingsPanel::~OscSettingsPanel()
{
    keyboard.stopWatching(*this);
    // The call-out closes on a click outside it, Escape or the application going inactive: a
    // number typed without Return must not be lost. The field's focus-loss notice cannot be
    // relied on for that: it is delivered as a message, after the form is gone, and the
    // call-out has already taken the form (and with it the focus) out of its window before
    // this runs. So a field whose text differs from what was last applied holds an edit.
    // Then the fields stop reporting, because each one gives its focus away while it is
    // destroyed, after its neighbours have gone.
    for (auto* editor : fields())
    {
        editor->onFocusLost = nullptr;
        editor->onReturnKey = nullptr;
        editor->onEscapeKey = nullptr;
    }
    if (fieldTexts() != appliedTexts)
        apply();
}

juce::StringArray OscSettingsPanel::fieldTexts()
{
    juce::StringArray texts;
    for (const auto* editor : fields())
        texts.add(editor->getText());
    return texts;
}

void OscSettingsPanel::setupEditor(juce::TextEditor& editor, const juce::String& text)
{
    // A field keeps the colour its text had when it was set, and the form is built before the
    // call-out gives it the theme: the text's colour is the field's own.
    editor.setColour(juce::TextEditor::textColourId, theme::text);
    editor.setText(text, false);
    editor.setFont(theme::font(13.0f, false));
    // In the middle of the box's height, as the combo box above shows its choice.
    editor.setJustification(juce::Justification::centredLeft);
    editor.onReturnKey = [this] { apply(); };
    editor.onFocusLost = [this] { apply(); };
    // A field keeps Escape to itself; the call-out is closed with it all the same.
    editor.onEscapeKey = [this]
    {
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    };
    addAndMakeVisible(editor);
}

void OscSettingsPanel::apply()
{
    auto settings = processor.oscSender.settings;
    settings.enabled = enableToggle.getToggleState();
    settings.format = juce::jmax(formatBox.getSelectedItemIndex(), 0);
    const auto host = hostEditor.getText().trim();
    settings.host = host.isEmpty() ? AtmosOscSender::Settings().host : host;
    settings.port = juce::jlimit(1, 65535, portEditor.getText().getIntValue());
    const int first = atLeastOne(firstEditor);
    if (settings.format == 1)
        settings.firstTrack = first;
    else
        settings.firstObject = first;
    settings.fxIndex = atLeastOne(fxEditor);
    settings.xParam = atLeastOne(xEditor);
    settings.yParam = atLeastOne(yEditor);
    settings.zParam = atLeastOne(zEditor);

    processor.oscSender.setSettings(settings);
    processor.sendChangeMessage();
    // The sender keeps no more of a host than a host name can be (a text pasted by mistake runs
    // to thousands of characters): the field shows what it kept, which is what is sent and saved.
    if (const auto& kept = processor.oscSender.settings.host; host.isNotEmpty() && kept != host)
        hostEditor.setText(kept, false);

    const bool reaper = settings.format == 1;
    firstLabel.setText(reaper ? "First track" : "First object", juce::dontSendNotification);
    for (auto* editor : { &fxEditor, &xEditor, &yEditor, &zEditor })
    {
        editor->setEnabled(reaper);
        // JUCE draws a disabled field like an enabled one, only without its outline.
        editor->setAlpha(reaper ? 1.0f : disabledFieldAlpha);
    }
    descriptionLabel.setText(formatDescriptions[settings.format == 1 ? 1 : (settings.format == 0 ? 0 : 2)],
                             juce::dontSendNotification);
    appliedTexts = fieldTexts();
}

void OscSettingsPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::panel);
}

void OscSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced(14);
    enableToggle.setBounds(area.removeFromTop(24));
    area.removeFromTop(8);

    auto formatRow = area.removeFromTop(26);
    formatLabel.setBounds(formatRow.removeFromLeft(96));
    formatBox.setBounds(formatRow);
    area.removeFromTop(6);

    auto hostRow = area.removeFromTop(26);
    hostLabel.setBounds(hostRow.removeFromLeft(96));
    portEditor.setBounds(hostRow.removeFromRight(64));
    hostRow.removeFromRight(6);
    hostEditor.setBounds(hostRow);
    area.removeFromTop(6);

    auto firstRow = area.removeFromTop(26);
    firstLabel.setBounds(firstRow.removeFromLeft(96));
    firstEditor.setBounds(firstRow.removeFromLeft(64));
    area.removeFromTop(6);

    auto indexRow = area.removeFromTop(26);
    indexLabel.setBounds(indexRow.removeFromLeft(96));
    for (auto* editor : { &fxEditor, &xEditor, &yEditor, &zEditor })
    {
        editor->setBounds(indexRow.removeFromLeft(48));
        indexRow.removeFromLeft(6);
    }
    area.removeFromTop(10);
    descriptionLabel.setBounds(area);
}

} // namespace orv::app
