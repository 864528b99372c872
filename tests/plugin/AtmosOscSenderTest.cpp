#include "app_support/OscTestReceivers.h"
#include "plugin/AtmosOscSender.h"

#include <gtest/gtest.h>

namespace
{

AtmosOscSender::Settings enabledTo(const juce::String& host, int port)
{
    AtmosOscSender::Settings settings;
    settings.enabled = true;
    settings.host = host;
    settings.port = port;
    return settings;
}

bool deliversTo(AtmosOscSender& sender, orv::test::LoopbackOscReceiver& receiver)
{
    if (! sender.sender.send(juce::OSCMessage(juce::OSCAddressPattern("/orvtest/ping"), 1.0f)))
        return false;
    const auto received = receiver.waitForMessages(1, orv::test::hangGuardMs);
    return received.size() == 1 && received[0].address == "/orvtest/ping";
}

} // namespace

TEST(AtmosOscSender, StartsDisabledAndUnconnectedWithTheDefaultSettings)
{
    AtmosOscSender sender;
    const auto& s = sender.settings;
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 9000);
    EXPECT_EQ(s.format, 0);
    EXPECT_EQ(s.firstObject, 1);
    EXPECT_EQ(s.firstTrack, 1);
    EXPECT_EQ(s.fxIndex, 1);
    EXPECT_EQ(s.xParam, 1);
    EXPECT_EQ(s.yParam, 2);
    EXPECT_EQ(s.zParam, 3);
    EXPECT_FALSE(sender.connected);
    EXPECT_EQ(sender.sentCount, 0);
}

// The host is resolved once when the settings arrive: a name reaches the receiver through the
// address it stands for, and a target the IPv4 socket cannot reach is reported at once instead
// of being looked up again on every message.
TEST(AtmosOscSender, ConnectsOnlyToHostsItCanReach)
{
    struct Case
    {
        const char* host;
        bool reachable;
    };
    const Case cases[] = {
        { "127.0.0.1", true },
        { "localhost", true },
        { "::1", false },                         // IPv6 only: the sender's socket is IPv4
        { "orvanel-no-such-host.invalid", false }, // a reserved name that never resolves
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.host);
        orv::test::LoopbackOscReceiver receiver;
        ASSERT_TRUE(receiver.isListening());
        AtmosOscSender sender;
        sender.setSettings(enabledTo(c.host, receiver.port()));
        EXPECT_EQ(sender.connected, c.reachable);
        EXPECT_EQ(sender.settings.host, c.host); // stored as typed, for the panel and the state
        EXPECT_EQ(sender.sentCount, 0);
        if (c.reachable)
        {
            EXPECT_TRUE(deliversTo(sender, receiver));
        }
    }
}

// A sender connected to a receiver on this machine, with messages counted as if ticks had sent.
class ConnectedOscSender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver.isListening());
        settings = enabledTo("127.0.0.1", receiver.port());
        sender.setSettings(settings);
        ASSERT_TRUE(sender.connected);
        sender.sentCount = 42;
    }

    orv::test::LoopbackOscReceiver receiver;
    AtmosOscSender sender;
    AtmosOscSender::Settings settings;
};

TEST_F(ConnectedOscSender, KeepsTheConnectionWhenOnlyTheMessageLayoutChanges)
{
    settings.format = 1;
    settings.firstTrack = 5;
    settings.fxIndex = 2;
    settings.zParam = 7;
    sender.setSettings(settings);
    EXPECT_TRUE(sender.connected);
    EXPECT_EQ(sender.sentCount, 42);
    EXPECT_EQ(sender.settings.format, 1);
    EXPECT_EQ(sender.settings.firstTrack, 5);
    EXPECT_EQ(sender.settings.zParam, 7);
    EXPECT_TRUE(deliversTo(sender, receiver));
}

TEST_F(ConnectedOscSender, ReconnectsAndRestartsTheCountForANewTarget)
{
    orv::test::LoopbackOscReceiver second;
    ASSERT_TRUE(second.isListening());
    sender.setSettings(enabledTo("127.0.0.1", second.port()));
    EXPECT_TRUE(sender.connected);
    EXPECT_EQ(sender.sentCount, 0);
    EXPECT_TRUE(deliversTo(sender, second));
    EXPECT_TRUE(receiver.messages().empty());

    sender.sentCount = 42;
    sender.setSettings(enabledTo("localhost", second.port())); // same address, other text
    EXPECT_TRUE(sender.connected);
    EXPECT_EQ(sender.sentCount, 0);
}

TEST_F(ConnectedOscSender, DisablingClosesTheConnection)
{
    settings.enabled = false;
    sender.setSettings(settings);
    EXPECT_FALSE(sender.connected);
    EXPECT_EQ(sender.sentCount, 0);
    EXPECT_FALSE(sender.settings.enabled);
}

// Unchanged settings are applied again when the panel opens or a state loads: a sender that
// is not connected must try again then instead of taking the shortcut.
TEST_F(ConnectedOscSender, UnchangedSettingsRetryWhenNotConnected)
{
    sender.sender.disconnect();
    sender.connected = false; // as after a failed attempt
    sender.setSettings(settings);
    EXPECT_TRUE(sender.connected);
    EXPECT_EQ(sender.sentCount, 0);
    EXPECT_TRUE(deliversTo(sender, receiver));
}

TEST(AtmosOscSender, AnUnresolvableHostStaysUnconnectedUntilCorrected)
{
    orv::test::LoopbackOscReceiver receiver;
    AtmosOscSender sender;
    auto settings = enabledTo("orvanel-no-such-host.invalid", receiver.port());
    sender.setSettings(settings);
    EXPECT_FALSE(sender.connected);
    sender.setSettings(settings);
    EXPECT_FALSE(sender.connected);

    settings.host = "127.0.0.1";
    sender.setSettings(settings);
    EXPECT_TRUE(sender.connected);
    EXPECT_TRUE(deliversTo(sender, receiver));
}

// The settings keep a host of at most 253 bytes, the longest name there is, of whole Unicode
// characters: what is longer is cut after the last character that fits, and what no text
// holds (a surrogate or a code point beyond Unicode, which pasted bytes that are not UTF-8 can
// give) is dropped. The saved state stores the host, and must stay within what its reader takes.
TEST(AtmosOscSender, KeepsAHostOfAtMost253BytesOfUnicodeCharacters)
{
    const auto repeat = [](const char* text, int times) { return juce::String::repeatedString(juce::CharPointer_UTF8(text), times); };
    const auto with = [](const char* before, juce::juce_wchar character, const char* after)
    {
        juce::String text(before);
        text += character;
        return text + after;
    };
    struct Case
    {
        const char* what;
        juce::String host;
        juce::String kept;
    };
    const Case cases[] = {
        { "253 bytes", repeat("a", 253), repeat("a", 253) },
        { "254 bytes", repeat("a", 254), repeat("a", 253) },
        { "two-byte letters to 253 bytes", repeat("\xd0\x96", 126) + "a", repeat("\xd0\x96", 126) + "a" },
        { "a two-byte letter past 253 bytes", repeat("\xd0\x96", 127), repeat("\xd0\x96", 126) },
        { "a three-byte letter past 253 bytes", repeat("a", 251) + juce::String(juce::CharPointer_UTF8("\xe2\x82\xac")), repeat("a", 251) },
        { "a surrogate", with("a", 0xd800, "b"), "ab" },
        { "the last surrogate", with("a", 0xdfff, "b"), "ab" },
        { "beyond Unicode", with("a", 0x110000, "b"), "ab" },
        { "the last character of Unicode", with("a", 0x10ffff, "b"), with("a", 0x10ffff, "b") },
        { "the character before the surrogates", with("a", 0xd7ff, "b"), with("a", 0xd7ff, "b") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        AtmosOscSender sender;
        auto settings = sender.settings;
        settings.host = c.host;
        sender.setSettings(settings);
        EXPECT_TRUE(sender.settings.host == c.kept) << sender.settings.host.getNumBytesAsUTF8() << " bytes";
    }
}
