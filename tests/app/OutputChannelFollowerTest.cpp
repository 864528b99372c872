// The 400 ms follow-up against a real juce::AudioDeviceManager driving a scripted device: one
// that opens whatever channels it is asked for, or one that insists on a fixed set.

#include "app/OutputChannelFollower.h"

#include <gtest/gtest.h>

namespace
{

struct DeviceScript
{
    int outputCount = 32; // output channel names the device reports
    int fixedActiveOutputs = -1; // >= 0: opens exactly this many whatever is asked
    int opens = 0; // every open, that is every restart of the device
    juce::BigInteger lastRequestedOutputs;
};

DeviceScript scriptFor(int outputCount, int fixedActiveOutputs = -1)
{
    DeviceScript script;
    script.outputCount = outputCount;
    script.fixedActiveOutputs = fixedActiveOutputs;
    return script;
}

class ScriptedDevice : public juce::AudioIODevice
{
public:
    explicit ScriptedDevice(DeviceScript& s)
        : juce::AudioIODevice("Scripted", "Scripted type")
        , script(s)
    {
    }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < script.outputCount; ++i)
            names.add("out " + juce::String(i + 1));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return { "in 1", "in 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        ++script.opens;
        script.lastRequestedOutputs = outputs;
        activeInputs = inputs;
        activeOutputs = outputs;
        activeOutputs.setRange(script.outputCount, 4096, false);
        if (script.fixedActiveOutputs >= 0)
        {
            activeOutputs.clear();
            activeOutputs.setRange(0, script.fixedActiveOutputs, true);
        }
        isOpenNow = true;
        return {};
    }
    void close() override { isOpenNow = false; }
    bool isOpen() override { return isOpenNow; }
    void start(juce::AudioIODeviceCallback* callback) override
    {
        if (callback != nullptr)
            callback->audioDeviceAboutToStart(this);
        playing = callback;
    }
    void stop() override
    {
        if (playing != nullptr)
            playing->audioDeviceStopped();
        playing = nullptr;
    }
    bool isPlaying() override { return playing != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    DeviceScript& script;
    juce::BigInteger activeInputs, activeOutputs;
    bool isOpenNow = false;
    juce::AudioIODeviceCallback* playing = nullptr;
};

class ScriptedDeviceType : public juce::AudioIODeviceType
{
public:
    explicit ScriptedDeviceType(DeviceScript& s)
        : juce::AudioIODeviceType("Scripted type")
        , script(s)
    {
    }
    void scanForDevices() override { }
    juce::StringArray getDeviceNames(bool) const override { return { "Scripted" }; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override
    {
        return new ScriptedDevice(script);
    }

private:
    DeviceScript& script;
};

// A device manager with the scripted device opened as the standalone window opens it: two
// inputs, twelve outputs (the processor's default 7.1.4 bus).
struct Rig
{
    explicit Rig(DeviceScript initialScript)
        : script(initialScript)
    {
        manager.addAudioDeviceType(std::make_unique<ScriptedDeviceType>(script));
        manager.setCurrentAudioDeviceType("Scripted type", true);
        opened = manager.initialise(2, 12, nullptr, true).isEmpty() && manager.getCurrentAudioDevice() != nullptr;
    }

    int activeOutputs() const
    {
        return manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits();
    }

    DeviceScript script;
    juce::AudioDeviceManager manager;
    orv::app::OutputChannelFollower follower;
    bool opened = false;
};

} // namespace

TEST(OutputChannelFollower, FollowsTheRequestWithinTheDevice)
{
    struct Case
    {
        int deviceOutputs;
        int requested;
        int expectedChannels;
        bool restarts; // the device opened with twelve outputs
    };
    for (const auto& c :
        { Case { 32, 16, 16, true }, Case { 8, 16, 8, false }, Case { 16, 16, 16, true }, Case { 32, 0, 1, true },
            Case { 32, -3, 1, true }, Case { 0, 16, 1, true }, Case { 32, 64, 32, true }, Case { 32, 12, 12, false } })
    {
        SCOPED_TRACE(testing::Message() << c.deviceOutputs << " device outputs, " << c.requested << " requested");
        Rig rig(scriptFor(c.deviceOutputs));
        ASSERT_TRUE(rig.opened);
        const bool restarted = rig.follower.follow(rig.manager, c.requested);
        EXPECT_EQ(restarted, c.restarts);
        if (restarted)
        {
            // Always the device's first channels.
            const auto& asked = rig.script.lastRequestedOutputs;
            EXPECT_EQ(asked.countNumberOfSetBits(), c.expectedChannels);
            EXPECT_EQ(asked.getHighestBit(), c.expectedChannels - 1);
        }
        if (c.deviceOutputs > 0)
        {
            EXPECT_EQ(rig.activeOutputs(), c.expectedChannels);
        }
    }
}

TEST(OutputChannelFollower, LeavesADeviceAloneOnceItMatches)
{
    Rig rig(DeviceScript {});
    ASSERT_TRUE(rig.opened);
    EXPECT_TRUE(rig.follower.follow(rig.manager, 16));
    const int opens = rig.script.opens;
    for (int tick = 0; tick < 10; ++tick)
        EXPECT_FALSE(rig.follower.follow(rig.manager, 16));
    EXPECT_EQ(rig.script.opens, opens);
    EXPECT_EQ(rig.activeOutputs(), 16);

    // A new request is followed at the next tick.
    EXPECT_TRUE(rig.follower.follow(rig.manager, 4));
    EXPECT_EQ(rig.activeOutputs(), 4);
}

// A device that opens a fixed set of outputs is asked once per wanted count, not restarted at
// every tick; a new request, or a restored match, makes the follow-up try again.
TEST(OutputChannelFollower, AsksADeviceThatRefusesOnlyOnce)
{
    Rig rig(scriptFor(32, 2));
    ASSERT_TRUE(rig.opened);
    const int opensAtStart = rig.script.opens;
    for (int tick = 0; tick < 25; ++tick) // ten seconds of 400 ms ticks
        rig.follower.follow(rig.manager, 16);
    EXPECT_EQ(rig.script.opens, opensAtStart + 1);
    EXPECT_EQ(rig.activeOutputs(), 2);

    rig.follower.follow(rig.manager, 9);
    rig.follower.follow(rig.manager, 9);
    EXPECT_EQ(rig.script.opens, opensAtStart + 2);

    // Asking for what the device has clears the memory; the next different request is tried.
    rig.follower.follow(rig.manager, 2);
    rig.follower.follow(rig.manager, 9);
    EXPECT_EQ(rig.script.opens, opensAtStart + 3);
}

TEST(OutputChannelFollower, DoesNothingWithoutADevice)
{
    juce::AudioDeviceManager manager;
    orv::app::OutputChannelFollower follower;
    EXPECT_FALSE(follower.follow(manager, 16));
}
