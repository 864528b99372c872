// The OSC settings form against the processor's real sender: every control passes the whole
// settings record on and is followed by one change message, what is set reaches a real OSC
// receiver on the loopback interface, the output panel's status line reports the link, and
// the output panel's "OSC..." button opens the form in a call-out box.

#include "PanelTestSupport.h"
#include "PrivateXServer.h"
#include "app_support/DefaultLookColours.h"
#include "app_support/MouseEvents.h"
#include "app_support/OscTestReceivers.h"
#include "app_support/ProcessorHarness.h"
#include "app_support/Snapshot.h"
#include "ui/OscSettingsPanel.h"
#include "ui/OutputPanel.h"
#include "ui/OrvAudioProcessorEditor.h"
#include "ui/ThemedCallOut.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>

namespace
{

using orv::app::OscSettingsPanel;
using orv::app::OutputPanel;
using Settings = AtmosOscSender::Settings;
namespace theme = orv::app::theme;

constexpr int modeDolbyAtmos = 3;
const char* const unresolvableHost = "orvanel-no-such-host.invalid"; // a reserved name that never resolves

std::string describe(const Settings& s)
{
    return (juce::String((int) s.enabled) + " " + s.host + ":" + juce::String(s.port) + " f" + juce::String(s.format) + " o"
            + juce::String(s.firstObject) + " t" + juce::String(s.firstTrack) + " fx" + juce::String(s.fxIndex) + " "
            + juce::String(s.xParam) + "/" + juce::String(s.yParam) + "/" + juce::String(s.zParam))
        .toStdString();
}

bool sameSettings(const Settings& a, const Settings& b)
{
    return describe(a) == describe(b);
}

// A field's text committed with the Return key or by losing the keyboard focus; both reach the
// panel as messages, which the caller lets arrive.
void typeAndReturn(juce::TextEditor& field, const juce::String& text)
{
    field.setText(text, false);
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
}

void typeAndLeave(juce::TextEditor& field, const juce::String& text)
{
    field.setText(text, false);
    field.focusLost(juce::Component::focusChangedByMouseClick);
}

juce::String statusOf(OutputPanel& panel)
{
    panel.timerCallback();
    return panel.statusText;
}

juce::String connectedStatus(const juce::String& host, int port, const char* formatName)
{
    return "OSC " + host + ":" + juce::String(port) + "  " + juce::String::fromUTF8("\xc2\xb7") + "  " + formatName;
}

TEST(OscSettingsPanelControls, EachPassesTheWholeSettingsThenOneChangeMessage)
{
    // Not prepared: no graph is built, so every change message comes from the form.
    OrvAudioProcessor processor;
    orv::test::ChangeMessageCounter messages(processor);
    OscSettingsPanel panel(processor);
    EXPECT_EQ(messages.settle(), 1) << "opening the form applies it once";
    EXPECT_TRUE(sameSettings(processor.oscSender.settings, Settings()));

    Settings expected;
    struct Step
    {
        const char* name;
        std::function<void()> act;
        std::function<void(Settings&)> change;
    };
    const Step steps[] = {
        { "toggle on", [&] { panel.enableToggle.triggerClick(); }, [](Settings& s) { s.enabled = true; } },
        { "REAPER format", [&] { panel.formatBox.setSelectedItemIndex(1, juce::sendNotificationAsync); },
          [](Settings& s) { s.format = 1; } },
        { "host", [&] { typeAndReturn(panel.hostEditor, " localhost "); }, [](Settings& s) { s.host = "localhost"; } },
        { "port", [&] { typeAndLeave(panel.portEditor, "9555"); }, [](Settings& s) { s.port = 9555; } },
        { "first track", [&] { typeAndReturn(panel.firstEditor, "7"); }, [](Settings& s) { s.firstTrack = 7; } },
        { "fx", [&] { typeAndReturn(panel.fxEditor, "2"); }, [](Settings& s) { s.fxIndex = 2; } },
        { "x", [&] { typeAndLeave(panel.xEditor, "4"); }, [](Settings& s) { s.xParam = 4; } },
        { "y", [&] { typeAndReturn(panel.yEditor, "5"); }, [](Settings& s) { s.yParam = 5; } },
        { "z", [&] { typeAndReturn(panel.zEditor, "600"); }, [](Settings& s) { s.zParam = 600; } },
        { "unchanged Return", [&] { typeAndReturn(panel.zEditor, "600"); }, [](Settings&) {} },
        // The same first number now counts as the first object.
        { "generic format", [&] { panel.formatBox.setSelectedItemIndex(2, juce::sendNotificationAsync); },
          [](Settings& s)
          {
              s.format = 2;
              s.firstObject = 7;
          } },
        { "ADM-OSC format", [&] { panel.formatBox.setSelectedItemIndex(0, juce::sendNotificationAsync); },
          [](Settings& s) { s.format = 0; } },
        { "port out of range", [&] { typeAndReturn(panel.portEditor, "70000"); }, [](Settings& s) { s.port = 65535; } },
        { "empty host", [&] { typeAndLeave(panel.hostEditor, "   "); }, [](Settings& s) { s.host = "127.0.0.1"; } },
        { "toggle off", [&] { panel.enableToggle.triggerClick(); }, [](Settings& s) { s.enabled = false; } },
        // No host name is longer than 253 bytes, and the saved state must hold what is kept.
        { "a pasted host of 9,000 '>'", [&] { typeAndReturn(panel.hostEditor, juce::String::repeatedString(">", 9000)); },
          [](Settings& s) { s.host = juce::String::repeatedString(">", 253); } },
        { "a pasted host of 6,000 Cyrillic letters",
          [&] { typeAndLeave(panel.hostEditor, juce::String::repeatedString(juce::CharPointer_UTF8("\xd0\x96"), 6000)); },
          [](Settings& s) { s.host = juce::String::repeatedString(juce::CharPointer_UTF8("\xd0\x96"), 126); } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        const int before = messages.count;
        step.act();
        step.change(expected);
        EXPECT_EQ(messages.settle() - before, 1);
        EXPECT_TRUE(sameSettings(processor.oscSender.settings, expected))
            << describe(processor.oscSender.settings) << " instead of " << describe(expected);
        EXPECT_EQ(processor.oscSender.connected, expected.enabled);
    }

    // Typing alone passes nothing on.
    const int before = messages.count;
    panel.portEditor.setText("1234", false);
    EXPECT_EQ(messages.settle() - before, 0);
    EXPECT_EQ(processor.oscSender.settings.port, 65535);
}

TEST(OscSettingsPanelControls, ReopenedFormShowsWhatTheSenderHolds)
{
    OrvAudioProcessor processor;
    {
        OscSettingsPanel first(processor);
        first.hostEditor.setText("   ", false);
        first.portEditor.setText("0", false);
        first.formatBox.setSelectedItemIndex(1, juce::dontSendNotification);
        first.firstEditor.setText("12", false);
        first.apply();
        // A defaulted host and a clamped port show only when the form is opened again.
        EXPECT_EQ(first.hostEditor.getText(), "   ");
        EXPECT_EQ(first.portEditor.getText(), "0");
    }
    OscSettingsPanel reopened(processor);
    EXPECT_EQ(reopened.hostEditor.getText(), "127.0.0.1");
    EXPECT_EQ(reopened.portEditor.getText(), "1");
    EXPECT_EQ(reopened.formatBox.getSelectedItemIndex(), 1);
    EXPECT_EQ(reopened.firstEditor.getText(), "12");
    EXPECT_EQ(reopened.firstLabel.getText(), "First track");
    EXPECT_TRUE(reopened.xEditor.isEnabled());
}

// Closing the form keeps a number typed without Return, and sends nothing when every field
// was applied already.
TEST(OscSettingsPanelControls, ClosingAppliesOnlyAnEditNotYetApplied)
{
    OrvAudioProcessor processor;
    orv::test::ChangeMessageCounter messages(processor);
    {
        OscSettingsPanel form(processor);
        typeAndReturn(form.hostEditor, "10.0.0.5");
        messages.settle();
    }
    EXPECT_EQ(messages.settle(), 2) << "opening and Return, nothing on closing";
    EXPECT_EQ(processor.oscSender.settings.host, "10.0.0.5");
    {
        OscSettingsPanel form(processor);
        EXPECT_EQ(messages.settle(), 3) << "opening";
        form.zEditor.setText("31", false);
    }
    EXPECT_EQ(messages.settle(), 4) << "closing";
    EXPECT_EQ(processor.oscSender.settings.zParam, 31);
}

// The most common colour of the area: its background.
juce::Colour backgroundOf(const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt(x, y).getARGB()];
    auto most = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > most->second)
            most = it;
    return juce::Colour(most->first);
}

int distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue());
}

// How strongly the area's ink stands out: the largest distance of a pixel from the background.
int strongestInk(const juce::Image& image, juce::Rectangle<int> area)
{
    const auto background = backgroundOf(image, area);
    int strongest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            strongest = juce::jmax(strongest, distance(image.getPixelAt(x, y), background));
    return strongest;
}

// The lines of text in the area: bands of rows with ink, between rows without.
int textLines(const juce::Image& image, juce::Rectangle<int> area)
{
    const auto background = backgroundOf(image, area);
    int lines = 0;
    bool inLine = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        bool ink = false;
        for (int x = area.getX(); x < area.getRight() && ! ink; ++x)
            ink = distance(image.getPixelAt(x, y), background) > 90;
        if (ink && ! inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

// One picture per format, drawn by JUCE's default look as the call-out is.
TEST(OscSettingsPanelControls, SnapshotsOfEachFormat)
{
    OrvAudioProcessor processor;
    OscSettingsPanel panel(processor);
    struct Case
    {
        const char* name;
        const char* caption;
        const char* description;
        bool indices;
    };
    const Case cases[] = {
        { "osc-settings-adm-osc", "First object", "ADM-OSC /adm/obj/n/aed", false },
        { "osc-settings-reaper", "First track", "The paper's set-up", true },
        { "osc-settings-generic", "First object", "/orv/obj/n/xyz", false },
    };
    panel.enableToggle.setToggleState(true, juce::sendNotificationSync);
    for (int format = 0; format < 3; ++format)
    {
        const auto& c = cases[format];
        panel.formatBox.setSelectedItemIndex(format, juce::sendNotificationSync);
        EXPECT_EQ(processor.oscSender.settings.format, format);
        EXPECT_EQ(panel.firstLabel.getText(), c.caption);
        EXPECT_TRUE(panel.descriptionLabel.getText().startsWith(c.description)) << panel.descriptionLabel.getText();
        for (auto* field : { &panel.fxEditor, &panel.xEditor, &panel.yEditor, &panel.zEditor })
            EXPECT_EQ(field->isEnabled(), c.indices) << c.name;
        const auto image = orv::test::saveSnapshot(panel, c.name);
        EXPECT_EQ(image.getPixelAt(4, 296), theme::panel) << c.name;
        // Every description is longer than the form is wide: it wraps instead of being squeezed.
        EXPECT_GE(textLines(image, panel.descriptionLabel.getBounds()), 2) << c.name;
        // A disabled index field is visibly fainter than the enabled first field beside it.
        const int first = strongestInk(image, panel.firstEditor.getBounds().reduced(3));
        const int index = strongestInk(image, panel.fxEditor.getBounds().reduced(3));
        if (c.indices)
            EXPECT_GT(index, first * 7 / 10) << c.name;
        else
            EXPECT_LT(index, first * 6 / 10) << c.name;
    }
}

// The form and the output panel on a prepared processor in Dolby Atmos mode with four
// object channels, sending to a real receiver on the loopback interface.
class OscLink : public ::testing::Test
{
protected:
    OscLink()
        : harness([] {
              orv::test::HarnessSetup setup;
              setup.outputs = 4;
              setup.beforePrepare = [](OrvAudioProcessor& p)
              {
                  orv::test::setParameter(p, "mode", (float) modeDolbyAtmos);
                  orv::test::setParameter(p, "channels", 4.0f);
              };
              return setup;
          }())
    {
        outputPanel.setSize(317, 488);
    }

    OrvAudioProcessor& processor() { return harness.processor(); }

    // Sets host and port in the form as a person does, then lets the messages arrive.
    void target(const juce::String& host, int port)
    {
        form.hostEditor.setText(host, false);
        typeAndReturn(form.portEditor, juce::String(port));
        orv::test::runMessageLoopFor(30);
    }

    // One tick of the processor's sending, and the addresses that reached the receiver. The
    // message loop ran the processor's own timer before, and on a busy machine its messages can
    // still be on their way: they are let in and dropped first, and the tick's own are all in
    // before they are read.
    std::vector<std::string> addressesOfOneTick()
    {
        EXPECT_TRUE(receiver.catchUp(orv::test::hangGuardMs));
        receiver.clear();
        processor().sendObjectPositions();
        EXPECT_TRUE(receiver.catchUp(orv::test::hangGuardMs));
        std::vector<std::string> addresses;
        for (const auto& m : receiver.messages())
            addresses.push_back(m.address);
        return addresses;
    }

    orv::test::ProcessorHarness harness;
    orv::test::LoopbackOscReceiver receiver;
    OscSettingsPanel form { processor() };
    OutputPanel outputPanel { processor() };
    orv::app::OrvLookAndFeel lookAndFeel;
};

TEST_F(OscLink, SettingsReachTheReceiverAndTheStatusLine)
{
    ASSERT_TRUE(receiver.isListening());
    EXPECT_EQ(statusOf(outputPanel), "OSC off");

    form.enableToggle.triggerClick();
    orv::test::runMessageLoopFor(30);
    target("127.0.0.1", receiver.port());
    typeAndReturn(form.firstEditor, "5");
    orv::test::runMessageLoopFor(30);
    ASSERT_TRUE(processor().oscSender.connected);

    struct Case
    {
        int format;
        const char* formatName;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        { 0, "ADM-OSC (polar)", { "/adm/obj/5/aed", "/adm/obj/6/aed", "/adm/obj/7/aed", "/adm/obj/8/aed" } },
        { 2, "Generic (Dolby XYZ)", { "/orv/obj/5/xyz", "/orv/obj/6/xyz", "/orv/obj/7/xyz", "/orv/obj/8/xyz" } },
        // The first number is now the first track; FX 2, parameters 4, 5 and 6.
        { 1, "REAPER panner (paper)",
          { "/track/5/fx/2/fxparam/4/value", "/track/5/fx/2/fxparam/5/value", "/track/5/fx/2/fxparam/6/value",
            "/track/6/fx/2/fxparam/4/value", "/track/6/fx/2/fxparam/5/value", "/track/6/fx/2/fxparam/6/value",
            "/track/7/fx/2/fxparam/4/value", "/track/7/fx/2/fxparam/5/value", "/track/7/fx/2/fxparam/6/value",
            "/track/8/fx/2/fxparam/4/value", "/track/8/fx/2/fxparam/5/value", "/track/8/fx/2/fxparam/6/value" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.formatName);
        form.formatBox.setSelectedItemIndex(c.format, juce::sendNotificationSync);
        if (c.format == 1)
        {
            typeAndReturn(form.fxEditor, "2");
            typeAndReturn(form.xEditor, "4");
            typeAndReturn(form.yEditor, "5");
            typeAndReturn(form.zEditor, "6");
            orv::test::runMessageLoopFor(30);
        }
        auto addresses = addressesOfOneTick();
        std::sort(addresses.begin(), addresses.end());
        EXPECT_EQ(addresses, c.addresses);

        EXPECT_EQ(statusOf(outputPanel), connectedStatus("127.0.0.1", receiver.port(), c.formatName));
        outputPanel.setLookAndFeel(&lookAndFeel);
        const auto image = orv::test::saveSnapshot(outputPanel, juce::String("output-panel-osc-format-") + juce::String(c.format));
        outputPanel.setLookAndFeel(nullptr);
        const juce::Rectangle<int> statusLine { 12, 444, 293, 18 };
        EXPECT_TRUE(orv::test::areaShows(image, statusLine, theme::binding));
        EXPECT_FALSE(orv::test::areaShows(image, statusLine, theme::danger));
    }
}

// "Connected" means the sender could open its socket to the address: a name that does not
// resolve cannot be reached, while a loopback port nobody listens on is still connected
// (UDP has no answer to wait for).
TEST_F(OscLink, StatusTellsAnUnreachableHostFromAClosedPort)
{
    form.enableToggle.triggerClick();
    orv::test::runMessageLoopFor(30);

    target(unresolvableHost, receiver.port());
    EXPECT_FALSE(processor().oscSender.connected);
    EXPECT_EQ(statusOf(outputPanel), "OSC: cannot reach " + juce::String(unresolvableHost) + ":" + juce::String(receiver.port()));
    EXPECT_TRUE(addressesOfOneTick().empty());
    outputPanel.setLookAndFeel(&lookAndFeel);
    const auto image = orv::test::saveSnapshot(outputPanel, "output-panel-osc-cannot-reach");
    outputPanel.setLookAndFeel(nullptr);
    EXPECT_TRUE(orv::test::areaShows(image, { 12, 444, 293, 18 }, theme::danger));

    int closedPort = 0;
    {
        juce::DatagramSocket probe(false);
        ASSERT_TRUE(probe.bindToPort(0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }
    target("127.0.0.1", closedPort);
    EXPECT_TRUE(processor().oscSender.connected);
    EXPECT_EQ(statusOf(outputPanel), connectedStatus("127.0.0.1", closedPort, "ADM-OSC (polar)"));

    // Back to the receiver: the same form reconnects and the messages arrive.
    target("127.0.0.1", receiver.port());
    EXPECT_EQ(addressesOfOneTick().size(), 4u);
}

// A state load changes the sender behind the output panel's back; the status follows on the
// next tick, and the next form opened shows the loaded settings.
TEST_F(OscLink, ALoadedStateShowsInTheStatusAndTheNextForm)
{
    auto other = orv::test::makeProcessor();
    orv::test::setParameter(*other, "mode", (float) modeDolbyAtmos);
    orv::test::setParameter(*other, "channels", 4.0f);
    Settings loaded;
    loaded.enabled = true;
    loaded.host = "127.0.0.1";
    loaded.port = receiver.port();
    loaded.format = 1;
    loaded.firstTrack = 3;
    loaded.fxIndex = 2;
    loaded.xParam = 7;
    loaded.yParam = 8;
    loaded.zParam = 9;
    other->oscSender.setSettings(loaded);
    juce::MemoryBlock state;
    other->getStateInformation(state);

    processor().setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_TRUE(orv::test::runMessageLoopUntil(
        [&] { return outputPanel.statusText == connectedStatus("127.0.0.1", receiver.port(), "REAPER panner (paper)"); }, 20000))
        << outputPanel.statusText;

    OscSettingsPanel reopened(processor());
    EXPECT_TRUE(reopened.enableToggle.getToggleState());
    EXPECT_EQ(reopened.formatBox.getSelectedItemIndex(), 1);
    EXPECT_EQ(reopened.hostEditor.getText(), "127.0.0.1");
    EXPECT_EQ(reopened.portEditor.getText(), juce::String(receiver.port()));
    EXPECT_EQ(reopened.firstEditor.getText(), "3");
    EXPECT_EQ(reopened.fxEditor.getText(), "2");
    EXPECT_EQ(reopened.zEditor.getText(), "9");
    EXPECT_TRUE(sameSettings(processor().oscSender.settings, loaded));
}


// Clicks the panel's "OSC..." button and waits for the call-out it opens.
// Settings as a person would have typed them: a host, a port and a first object of their own.
void storeTypedSettings(OrvAudioProcessor& processor)
{
    Settings stored;
    stored.host = "10.9.8.7";
    stored.port = 7001;
    stored.firstObject = 4;
    processor.oscSender.setSettings(stored);
}

juce::CallOutBox* openCallOut(OutputPanel& panel)
{
    panel.oscButton.triggerClick();
    juce::CallOutBox* callOut = nullptr;
    orv::test::runMessageLoopUntil(
        [&]
        {
            callOut = dynamic_cast<juce::CallOutBox*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
            return callOut != nullptr;
        },
        20000);
    return callOut;
}

OscSettingsPanel* formIn(juce::CallOutBox& callOut)
{
    for (auto* child : callOut.getChildren())
        if (auto* found = dynamic_cast<OscSettingsPanel*>(child))
            return found;
    return nullptr;
}

TEST(OscButton, EscapeInATextFieldClosesTheCallOut)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display for the call-out box (the window system was opened without one)";

    OrvAudioProcessor processor;
    orv::test::setParameter(processor, "mode", static_cast<float>(modeDolbyAtmos));
    OutputPanel panel(processor);
    panel.setSize(317, 488);
    panel.timerCallback();
    auto* callOut = openCallOut(panel);
    ASSERT_NE(callOut, nullptr);
    auto* form = formIn(*callOut);
    ASSERT_NE(form, nullptr);
    juce::Component::SafePointer<OscSettingsPanel> formAlive(form);

    // The field that has the keyboard focus receives the key first.
    form->hostEditor.grabKeyboardFocus();
    form->hostEditor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return formAlive == nullptr; }, 20000)) << "the call-out stayed open";
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST(OscButton, OpensTheFormInACallOutThatKeepsWhatWasTyped)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display for the call-out box (the window system was opened without one)";

    OrvAudioProcessor processor;
    orv::test::setParameter(processor, "mode", static_cast<float>(modeDolbyAtmos));
    storeTypedSettings(processor);

    OutputPanel panel(processor);
    panel.setSize(317, 488);
    panel.timerCallback();
    ASSERT_TRUE(panel.oscButton.isVisible());
    orv::test::ChangeMessageCounter messages(processor);

    auto* callOut = openCallOut(panel);
    ASSERT_NE(callOut, nullptr);
    EXPECT_TRUE(callOut->isOnDesktop());
    auto* form = formIn(*callOut);
    ASSERT_NE(form, nullptr);
    juce::Component::SafePointer<OscSettingsPanel> formAlive(form);
    EXPECT_EQ(form->getWidth(), 400);
    EXPECT_EQ(form->getHeight(), 300);
    // A fresh form from the sender's settings, applied once on opening.
    EXPECT_EQ(form->hostEditor.getText(), "10.9.8.7");
    EXPECT_EQ(form->portEditor.getText(), "7001");
    EXPECT_EQ(form->firstEditor.getText(), "4");
    EXPECT_GE(messages.settle(10), 1);

    // The call-out points at the button.
    const auto button = panel.oscButton.getScreenBounds();
    const auto box = callOut->getScreenBounds();
    EXPECT_TRUE(box.getCentreX() > button.getX() - 250 && box.getCentreX() < button.getRight() + 250)
        << box.toString() << " for a button at " << button.toString();

    orv::test::saveSnapshot(*callOut, "osc-call-out");

    // A number typed while the call-out is open, without Return, then a click outside it.
    form->portEditor.grabKeyboardFocus();
    form->portEditor.setText("7002", false);
    EXPECT_TRUE(form->portEditor.hasKeyboardFocus(false));
    callOut->inputAttemptWhenModal();
    EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return formAlive == nullptr; }, 20000)) << "the call-out stayed open";
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ(processor.oscSender.settings.port, 7002);
    EXPECT_EQ(processor.oscSender.settings.host, "10.9.8.7");
}


// The call-out stands on the desktop by itself, so nothing of the editor's look reaches it: it
// and everything in it, the format list it opens included, must still draw in the theme, with
// not one pixel of JUCE's default colours, while keyboard focus stays off the form's controls.
TEST(OscButton, CallOutAndItsFormatListDrawInTheTheme)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display for the call-out box (the window system was opened without one)";

    OrvAudioProcessor processor;
    orv::test::setParameter(processor, "mode", static_cast<float>(modeDolbyAtmos));
    OutputPanel panel(processor);
    panel.setSize(317, 488);
    panel.timerCallback();
    auto* callOut = openCallOut(panel);
    ASSERT_NE(callOut, nullptr);
    auto* form = formIn(*callOut);
    ASSERT_NE(form, nullptr);
    juce::Component::SafePointer<juce::CallOutBox> callOutAlive(callOut);

    EXPECT_NE(dynamic_cast<orv::app::OrvLookAndFeel*>(&form->formatBox.getLookAndFeel()), nullptr);
    const auto picture = orv::test::saveSnapshot(*callOut, "osc-call-out-theme");
    const auto defaults = orv::test::countDefaultLookPixels(picture);
    EXPECT_EQ(defaults.pixels, 0) << defaults.describe();
    EXPECT_TRUE(orv::test::areaShows(picture, picture.getBounds(), theme::panel));
    EXPECT_TRUE(orv::test::areaShows(picture, picture.getBounds(), theme::text)); // the toggle's text

    // The format list: a pop-up window of its own, opened by the box.
    form->formatBox.showPopup();
    juce::Component* list = nullptr;
    ASSERT_TRUE(orv::test::runMessageLoopUntil(
        [&]
        {
            list = juce::ModalComponentManager::getInstance()->getModalComponent(0);
            return list != nullptr && list != callOut && list->isShowing();
        },
        20000))
        << "no format list opened";
    orv::test::runMessageLoopFor(100);
    const auto listPicture = orv::test::saveSnapshot(*list, "osc-call-out-format-list");
    const auto listDefaults = orv::test::countDefaultLookPixels(listPicture);
    EXPECT_EQ(listDefaults.pixels, 0) << listDefaults.describe();
    EXPECT_TRUE(orv::test::areaShows(listPicture, listPicture.getBounds(), theme::panelRaised));
    juce::PopupMenu::dismissAllActiveMenus();
    orv::test::runMessageLoopFor(100);

    // Opened, the box holds the keyboard focus itself; a click on the form's background or a
    // caption leaves none on a control: the arrow keys change no choice.
    EXPECT_EQ(dynamic_cast<juce::ComboBox*>(juce::Component::getCurrentlyFocusedComponent()), nullptr);
    const std::pair<juce::Component*, const char*> clicks[] { { form, "the form's background" },
        { &form->formatLabel, "the caption \"Format\"" }, { &form->hostLabel, "the caption \"Host : port\"" } };
    auto* peer = callOut->getPeer();
    ASSERT_NE(peer, nullptr);
    peer->grabFocus();
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return peer->isFocused(); }, 20000));
    for (const auto& [clicked, what] : clicks)
    {
        SCOPED_TRACE(what);
        form->formatBox.grabKeyboardFocus(); // where an earlier pick left it
        ASSERT_TRUE(form->formatBox.hasKeyboardFocus(true));
        const auto spot = clicked == form ? orv::test::emptySpotOf(*form) : std::optional(clicked->getLocalBounds().getCentre());
        ASSERT_TRUE(spot.has_value());
        orv::test::clickThroughPeer(*clicked, *spot);
        orv::test::runMessageLoopFor(60);
        EXPECT_FALSE(form->formatBox.hasKeyboardFocus(true));
        orv::test::pressKeyThroughPeer(*callOut, juce::KeyPress::downKey);
        orv::test::runMessageLoopFor(60);
        EXPECT_EQ(form->formatBox.getSelectedItemIndex(), 0);
        EXPECT_EQ(processor.oscSender.settings.format, 0);
    }
    callOut->dismiss();
    EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return callOutAlive == nullptr; }, 20000));
}


// The text of each field sits in the middle of the field's height, as the format box's choice
// does: the rows its letters take are as far from the top edge as from the bottom one.
TEST(OscSettingsPanelControls, FieldTextSitsInTheMiddleOfTheBox)
{
    OrvAudioProcessor processor;
    storeTypedSettings(processor);
    OscSettingsPanel form(processor);
    form.sendLookAndFeelChange();
    const auto picture = orv::test::saveSnapshot(form, "osc-settings-fields");
    for (auto* field : { &form.hostEditor, &form.portEditor, &form.firstEditor })
    {
        SCOPED_TRACE(field->getText().toStdString());
        const auto box = field->getBounds().reduced(2);
        int top = -1, bottom = -1;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (picture.getPixelAt(x, y).getBrightness() > 0.6f)
                {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    break;
                }
        ASSERT_GE(top, 0) << "no text seen in the field";
        const float inkCentre = (static_cast<float>(top) + static_cast<float>(bottom) + 1.0f) / 2.0f;
        const float fieldCentre = static_cast<float>(field->getY()) + static_cast<float>(field->getHeight()) / 2.0f;
        EXPECT_NEAR(inkCentre, fieldCentre, 1.5f) << "letters from row " << top << " to " << bottom << " in a field from "
                                                   << field->getY() << " to " << field->getBottom();
    }
}

// The call-out takes the keyboard focus itself when it opens, not its content's first control:
// Escape closes it and no typed key lands in a field.
TEST(OscButton, TheThemedCallOutTakesTheFocusItself)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display for the call-out box (the window system was opened without one)";
    struct Form : juce::Component
    {
        Form()
        {
            addAndMakeVisible(field);
            setSize(200, 80);
        }
        void resized() override { field.setBounds(10, 10, 120, 26); }
        juce::TextEditor field;
    };
    auto owned = std::make_unique<Form>();
    auto* form = owned.get();
    auto& callOut = orv::app::launchThemedCallOut(std::move(owned), { 600, 300, 40, 20 });
    juce::Component::SafePointer<juce::CallOutBox> alive(&callOut);
    // The window system tells the box's window that it has the focus by an event of its own;
    // once it has come in, something in the box holds the focus.
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return callOut.hasKeyboardFocus(true); }, 20000));
    ASSERT_TRUE(orv::test::runPostedMessages()); // the focus change notices
    EXPECT_FALSE(form->field.hasKeyboardFocus(true));
    EXPECT_TRUE(callOut.hasKeyboardFocus(false));
    orv::test::pressKeyThroughPeer(callOut, juce::KeyPress('7', {}, '7'));
    EXPECT_EQ(form->field.getText(), "");
    orv::test::pressKeyThroughPeer(callOut, juce::KeyPress::escapeKey);
    EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return alive == nullptr; }, 20000)) << "Escape left the call-out open";
}

// The desktop as a smaller screen would offer it: every display's areas are `area` until this
// goes. JUCE reads its list of displays again only when its scale changes, never by itself.
class SmallerScreen
{
public:
    explicit SmallerScreen(juce::Rectangle<int> area)
        : displays(const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays())), saved(displays.displays)
    {
        for (auto& display : displays.displays)
        {
            display.totalArea = area;
            display.userArea = area;
        }
    }
    ~SmallerScreen() { displays.displays = saved; }

private:
    juce::Displays& displays;
    const juce::Array<juce::Displays::Display> saved;
};

// On a small screen, or with the window at its edge, the side of the "OSC..." button with more
// room may still be too narrow for the box. It stands beside the button where it fits there,
// down to the last pixel, and otherwise where it fits at all: on the screen, over nothing of the
// button it points at.
TEST(OscButton, TheCallOutStandsBesideTheButtonOnlyWhereItFits)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display for the call-out box (the window system was opened without one)";
    OrvAudioProcessor processor;
    const auto open = [&](juce::Rectangle<int> button) -> juce::CallOutBox&
    { return orv::app::launchThemedCallOut(std::make_unique<OscSettingsPanel>(processor), button); };
    const auto close = [](juce::CallOutBox& box)
    {
        juce::Component::SafePointer<juce::CallOutBox> alive(&box);
        box.dismiss();
        return orv::test::runMessageLoopUntil([&] { return alive == nullptr; }, 20000);
    };
    // The box's width: the form and the frame round it, wherever it stands.
    auto& first = open({ 600, 300, 64, 26 });
    const int boxWidth = first.getWidth();
    ASSERT_GT(boxWidth, 400);
    ASSERT_TRUE(close(first));

    enum class Side { left, right, belowOrAbove };
    struct Case
    {
        const char* name;
        int roomLeft, roomRight; // between the button and the screen's edges
        Side expected;
    };
    const Case cases[] {
        { "a small screen with the button in its middle", boxWidth - 80, boxWidth - 80, Side::belowOrAbove },
        { "room on the left for the box to the pixel", boxWidth, boxWidth - 40, Side::left },
        { "room on the left one pixel short", boxWidth - 1, boxWidth - 40, Side::belowOrAbove },
        { "room on the right for the box to the pixel", boxWidth - 40, boxWidth, Side::right },
        { "room on the right one pixel short", boxWidth - 40, boxWidth - 1, Side::belowOrAbove },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::Rectangle<int> screen(0, 0, c.roomLeft + 64 + c.roomRight, 600);
        const juce::Rectangle<int> button(c.roomLeft, 100, 64, 26);
        const SmallerScreen smaller(screen);
        auto& box = open(button);
        const auto* form = formIn(box);
        ASSERT_NE(form, nullptr);
        // The box's own bounds take in its arrow, whose tip touches the button; the form does not.
        const auto placed = form->getScreenBounds();
        const auto where = "a box at " + box.getScreenBounds().toString() + " holding the form at " + placed.toString()
                         + " for a button at " + button.toString() + " on a screen of " + screen.toString();
        EXPECT_TRUE(screen.contains(box.getScreenBounds())) << where;
        EXPECT_FALSE(placed.intersects(button)) << where;
        const bool besideButton = placed.getY() < button.getCentreY() && placed.getBottom() > button.getCentreY();
        switch (c.expected)
        {
            case Side::left:
                EXPECT_TRUE(besideButton && placed.getRight() <= button.getX()) << where;
                break;
            case Side::right:
                EXPECT_TRUE(besideButton && placed.getX() >= button.getRight()) << where;
                break;
            case Side::belowOrAbove:
                EXPECT_TRUE(placed.getY() >= button.getBottom() || placed.getBottom() <= button.getY()) << where;
                break;
        }
        ASSERT_TRUE(close(box));
    }
}

// The editor on the desktop with its "OSC..." button clicked: the call-out and the form in it.
struct FormInTheEditor
{
    std::unique_ptr<OrvAudioProcessorEditor> editor;
    juce::CallOutBox* callOut = nullptr;
    OscSettingsPanel* form = nullptr;
};

// Opens the form as a person does, in Dolby Atmos mode (the only one with the "OSC..." button),
// and returns once the window system's notice that the box's window has the focus has come in and
// the focus change notices after it have run: the form itself then holds the focus, and no late
// notice moves it.
void openFormInTheEditor(OrvAudioProcessor& processor, FormInTheEditor& opened)
{
    orv::test::setParameter(processor, "mode", static_cast<float>(modeDolbyAtmos));
    opened.editor.reset(dynamic_cast<OrvAudioProcessorEditor*>(processor.createEditor()));
    auto* editor = opened.editor.get();
    ASSERT_NE(editor, nullptr);
    editor->setSize(1120, 720);
    editor->addToDesktop(0);
    editor->setTopLeftPosition(0, 0);
    editor->setVisible(true);
    auto& panel = editor->outputPanel;
    panel.timerCallback();
    ASSERT_TRUE(panel.oscButton.isShowing());

    auto* callOut = opened.callOut = openCallOut(panel);
    ASSERT_NE(callOut, nullptr);
    auto* form = opened.form = formIn(*callOut);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(orv::test::runMessageLoopUntil([&] { return form->hasKeyboardFocus(false); }, 20000))
        << "the focus is on " << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? typeid(*juce::Component::getCurrentlyFocusedComponent()).name() : "nothing");
    // The form's background shows no tip.
    const auto spot = orv::test::emptySpotOf(*form);
    ASSERT_TRUE(spot.has_value());
    ASSERT_TRUE(orv::test::waitForTheWindowSystem(*callOut, callOut->getLocalPoint(form, *spot)))
        << "the pointer moved into the call-out never reached it";
    ASSERT_TRUE(form->hasKeyboardFocus(false));
}

// The OSC form opened in its call-out: no field or box has the focus, Tab reaches its first
// control, and while it is open the output panel with its status line stays in view.
TEST(OscButton, TheOpenFormStartsWithoutAFocusedFieldAndLeavesTheStatusInView)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display for the call-out box (the window system was opened without one)";
    OrvAudioProcessor processor;
    FormInTheEditor opened;
    ASSERT_NO_FATAL_FAILURE(openFormInTheEditor(processor, opened));
    auto& panel = opened.editor->outputPanel;
    auto* callOut = opened.callOut;
    auto* form = opened.form;
    juce::Component::SafePointer<juce::CallOutBox> alive(callOut);

    const auto box = callOut->getScreenBounds();
    const auto button = panel.oscButton.getScreenBounds();
    // The status and description lines: the bottom of the panel, under its meters.
    const auto textLines = panel.getScreenBounds().removeFromBottom(60);
    EXPECT_FALSE(box.intersects(textLines)) << "the call-out at " << box.toString() << " covers the status lines at "
                                            << textLines.toString();
    EXPECT_TRUE(box.getY() < button.getCentreY() && box.getBottom() > button.getCentreY()) << "it does not point at the button";
    EXPECT_LE(std::abs(box.getRight() - button.getX()), 4) << box.toString() << " for a button at " << button.toString();

    for (auto* field : { &form->hostEditor, &form->portEditor, &form->firstEditor })
        EXPECT_FALSE(field->hasKeyboardFocus(true));
    EXPECT_FALSE(form->formatBox.hasKeyboardFocus(true));
    const auto host = form->hostEditor.getText();
    orv::test::pressKeyThroughPeer(*callOut, juce::KeyPress('7', {}, '7'));
    EXPECT_EQ(form->hostEditor.getText(), host);
    orv::test::pressKeyThroughPeer(*callOut, juce::KeyPress::tabKey);
    EXPECT_TRUE(form->enableToggle.hasKeyboardFocus(false));
    // The focus outline follows the focus change notice, a message.
    ASSERT_TRUE(orv::test::runPostedMessages());
    const auto focusedPicture = callOut->createComponentSnapshot(callOut->getLocalBounds());
    // A ring in the accent round the toggle, where its own frame is grey.
    const auto toggle = callOut->getLocalArea(form, form->enableToggle.getBounds());
    int accentPixels = 0;
    for (int y = toggle.getY() - 3; y < toggle.getBottom() + 3; ++y)
        for (int x = toggle.getX() - 3; x < toggle.getRight() + 3; ++x)
        {
            if (toggle.reduced(2).contains(x, y))
                continue;
            const auto c = focusedPicture.getPixelAt(x, y);
            if (std::abs(c.getRed() - theme::accent.getRed()) + std::abs(c.getGreen() - theme::accent.getGreen())
                    + std::abs(c.getBlue() - theme::accent.getBlue()) < 90)
                ++accentPixels;
        }
    EXPECT_GE(accentPixels, toggle.getWidth()) << "no accent ring round the focused toggle";
    orv::test::saveSnapshot(*callOut, "osc-call-out-toggle-focused");
    // Space sets the toggle and clears it again, as Return does.
    for (const bool on : { ! form->enableToggle.getToggleState(), form->enableToggle.getToggleState() })
    {
        orv::test::pressKeyThroughPeer(*callOut, juce::KeyPress(juce::KeyPress::spaceKey, {}, ' '));
        ASSERT_TRUE(orv::test::runPostedMessages()); // the button's click comes as a message
        EXPECT_EQ(form->enableToggle.getToggleState(), on);
    }
    callOut->dismiss();
    EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return alive == nullptr; }, 20000));
}

// Columns of the area with ink in its rows from `top` to `bottom` (exclusive), against the
// area's background.
int columnsWithInk(const juce::Image& image, juce::Rectangle<int> area, int top, int bottom)
{
    const auto background = backgroundOf(image, area);
    int columns = 0;
    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        bool ink = false;
        for (int y = top; y < bottom && ! ink; ++y)
            ink = distance(image.getPixelAt(x, y), background) > 90;
        columns += ink ? 1 : 0;
    }
    return columns;
}

// A host pasted into the open form, thousands of characters long, is cut by the sender to what a
// host name can be; once committed (Return, or the focus moving on with Tab) the field shows what
// was kept, sent and saved. Pasted here: a name, then dashes to 9,000 characters. The field shows
// the end of its text, so it shows letters when it holds what was kept and dashes alone (ink only
// in the middle rows) when it still holds what was pasted.
TEST(OscButton, AHostPastedTooLongShowsWhatWasKeptOnceCommitted)
{
    if (! orv::test::PrivateXServer::available())
        GTEST_SKIP() << "no X display for the call-out box (the window system was opened without one)";
    OrvAudioProcessor processor;
    FormInTheEditor opened;
    ASSERT_NO_FATAL_FAILURE(openFormInTheEditor(processor, opened));
    auto* callOut = opened.callOut;
    auto* form = opened.form;
    juce::Component::SafePointer<juce::CallOutBox> alive(callOut);

    const auto dashesTo9000 = [](const juce::String& name)
    { return name + juce::String::repeatedString("-", 9000 - name.length()); };
    const auto zhe = juce::String(juce::CharPointer_UTF8("\xd0\x96")); // two bytes of UTF-8
    struct Case
    {
        const char* what;
        juce::String pasted;
        juce::String kept; // whole characters up to 253 bytes
        int commitKey;
    };
    const Case cases[] {
        { "a name of 256 letters, then Return", dashesTo9000(juce::String::repeatedString("host", 64)),
            juce::String::repeatedString("host", 64).substring(0, 253), juce::KeyPress::returnKey },
        { "a name of 200 Cyrillic letters, then Tab", dashesTo9000(juce::String::repeatedString(zhe, 200)),
            juce::String::repeatedString(zhe, 126), juce::KeyPress::tabKey },
    };
    const auto ctrl = [](char key) { return juce::KeyPress(key, juce::ModifierKeys::ctrlModifier, 0); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        orv::test::clickThroughPeer(form->hostEditor, form->hostEditor.getLocalBounds().getCentre());
        ASSERT_TRUE(form->hostEditor.hasKeyboardFocus(false));
        juce::SystemClipboard::copyTextToClipboard(c.pasted);
        orv::test::pressKeyThroughPeer(*callOut, ctrl('a'));
        orv::test::pressKeyThroughPeer(*callOut, ctrl('v'));
        ASSERT_EQ(form->hostEditor.getText(), c.pasted) << "the paste did not arrive";
        orv::test::pressKeyThroughPeer(*callOut, c.commitKey);
        ASSERT_TRUE(orv::test::runPostedMessages()); // the field's notice of Return or focus loss
        EXPECT_EQ(processor.oscSender.settings.host, c.kept);
        EXPECT_EQ(form->hostEditor.getText(), c.kept);

        const auto picture = orv::test::saveSnapshot(*callOut, "osc-call-out-long-host-" + juce::String(&c - cases));
        const auto field = callOut->getLocalArea(form, form->hostEditor.getBounds()).reduced(3);
        // Rows above the middle of the field, where a dash leaves no ink (nor does the caret
        // take more than a column or two of them).
        EXPECT_GE(columnsWithInk(picture, field, field.getY(), field.getCentreY() - 2), 12)
            << "the field shows no letters at the end of its text";
    }
    callOut->dismiss();
    EXPECT_TRUE(orv::test::runMessageLoopUntil([&] { return alive == nullptr; }, orv::test::hangGuardMs));
}

} // namespace
