// Writes real inputs for a fuzzing campaign to start from: saved states of the processor with
// every preset and with its settings moved, and settings files as the application writes them
// (the same file options, a device setup as JUCE's device manager keeps it, one of those states).
//
// Usage: orv_fuzz_seeds FOLDER   (writes FOLDER/processor_state/* and FOLDER/settings_file/*)

#include "app/ApplicationSettings.h"
#include "plugin/OrvAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Serialises the processor's whole saved state through getStateInformation into a new block, so
// each call captures the chain, parameters, manifold, OSC settings and source file as they are at
// that moment.
juce::MemoryBlock stateOf(OrvAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// The plain value is turned into the parameter's normalised 0..1 form before being set, so callers
// pass the units the parameter shows; the id has to name a parameter of the processor's apvts.
void setParameter(OrvAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

// Collects two states per preset (as built, then with settings moved) and one per group of twelve
// catalogue effects, so the count is twice the presets plus the catalogue size divided by twelve,
// rounded up.
std::vector<juce::MemoryBlock> realStates()
{
    std::vector<juce::MemoryBlock> states;
    const auto& presets = OrvAudioProcessor::getPresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        // A fresh processor per preset, so nothing moved for one preset carries into the next.
        OrvAudioProcessor processor;
        {
            // The chain is rebuilt while chainLock is held, and the lock is released before
            // stateOf reads the state.
            const juce::ScopedLock lock(processor.chainLock);
            presets[i].build(processor.chain);
        }
        states.push_back(stateOf(processor));

        // The same chain with the settings a user moves: output shape, rotation, gains, the
        // manifold, OSC (off, so nothing is sent) and a source file.
        setParameter(processor, "mode", static_cast<float>(i % 4));
        // The modulo picks cycle through choices across presets: preset 7, for example, gets mode
        // 3, layout 2 and ambiOrder 1.
        setParameter(processor, "layout", static_cast<float>(i % 5));
        setParameter(processor, "ambiOrder", static_cast<float>(i % 3));
        setParameter(processor, "channels", 24.0f);
        setParameter(processor, "yaw", 30.0f);
        setParameter(processor, "yawRate", -12.5f);
        setParameter(processor, "inputGain", -6.0f);
        setParameter(processor, "outputGain", 3.0f);
        setParameter(processor, "spread", 45.0f);
        setParameter(processor, "source", 1.0f);
        // Even presets get a dome and odd ones a sphere; hubs grow by eight per preset and seeds
        // start at 3, so preset 2 gives a dome of 32 hubs with seed 5.
        orv::manifold::GeneratorConfig config;
        config.shape = i % 2 == 0 ? orv::manifold::GeneratorConfig::dome : orv::manifold::GeneratorConfig::sphere;
        config.hubs = 16 + static_cast<int>(i) * 8;
        config.pointsPerHub = 2;
        config.spread = 0.35f;
        config.seed = static_cast<juce::uint32>(i + 3);
        processor.setManifoldConfig(config);
        // The current OSC settings are copied and only port, format (cycling 0, 1, 2) and first
        // object are changed, so every other field keeps its value when they are set back.
        auto osc = processor.oscSender.settings;
        osc.port = 9100;
        osc.format = static_cast<int>(i % 3);
        osc.firstObject = 5;
        processor.oscSender.setSettings(osc);
        // A path with a space in its name, so the saved state holds a file name that needs
        // escaping.
        processor.sourceFile = juce::File("/home/user/Music/source file.wav");
        states.push_back(stateOf(processor));
    }

    // Every effect of the catalogue, twelve to a chain, each parameter moved off its default
    // and bound to an attribute.
    const auto& catalogue = orv::engine::EffectRegistry::all();
    // Walks the catalogue twelve at a time; the min in the inner loop shortens the last group, so
    // 30 effects give 0-11, 12-23 and 24-29.
    for (size_t first = 0; first < catalogue.size(); first += 12)
    {
        OrvAudioProcessor processor;
        {
            const juce::ScopedLock lock(processor.chainLock);
            // The default slots are cleared so the chain holds only the catalogue's effects.
            processor.chain.slots.clear();
            for (size_t i = first; i < std::min(catalogue.size(), first + 12); ++i)
                if (auto slot = processor.chain.addEffect(catalogue[i].descriptor.id))
                {
                    // Every third effect by catalogue index is bypassed.
                    slot->bypassed.store(i % 3 == 0);
                    for (size_t c = 0; c < slot->controls.size(); ++c)
                    {
                        auto& control = *slot->controls[c];
                        // (i + c) % 7 over 7 gives sevenths from 0 to 6/7, never 1; effect 3's
                        // control 5 gets 1/7.
                        control.value.store(static_cast<float>((i + c) % 7) / 7.0f);
                        // Cycles through every splat attribute as i and c grow.
                        control.attribute.store(static_cast<orv::params::SplatAttribute>((i + c) % orv::params::numSplatAttributes));
                        control.invert.store(c % 2 == 1);
                        control.low.store(0.25f);
                        control.high.store(0.75f);
                    }
                }
        }
        // One state per group of twelve.
        states.push_back(stateOf(processor));
    }
    return states;
}

// A device setup as JUCE's AudioDeviceManager::createStateXml writes it.
juce::XmlElement deviceSetup(int variant)
{
    // Even variants use the first device pair and odd variants the second; the buffer size 256 <<
    // (variant % 3) gives 256, 512 or 1024.
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", variant % 2 == 0 ? "JACK" : "ALSA");
    setup.setAttribute("audioOutputDeviceName", variant % 2 == 0 ? "system" : "HDA Intel PCH, ALC3246 Analog; Direct hardware device");
    setup.setAttribute("audioInputDeviceName", variant % 2 == 0 ? "system" : "HDA Intel PCH, ALC3246 Analog; Direct hardware device");
    setup.setAttribute("audioDeviceRate", variant % 2 == 0 ? 48000.0 : 44100.0);
    setup.setAttribute("audioDeviceBufferSize", 256 << (variant % 3));
    // Channel masks as strings of binary digits, in the form the device manager writes them.
    setup.setAttribute("audioDeviceInChans", "11");
    setup.setAttribute("audioDeviceOutChans", "111111111111");
    return setup;
}

} // namespace

int main(int argc, char* argv[])
{
    // Exactly one argument, the target folder, is accepted.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Sets up JUCE's message manager for the processors and properties files made below.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const auto states = realStates();

    const auto stateFolder = folder.getChildFile("processor_state");
    stateFolder.createDirectory();
    // Files are named state-0, state-1 and so on, in the order realStates returns them.
    for (size_t i = 0; i < states.size(); ++i)
        stateFolder.getChildFile("state-" + juce::String(static_cast<int>(i))).replaceWithData(states[i].getData(), states[i].getSize());

    const auto settingsFolder = folder.getChildFile("settings_file");
    settingsFolder.createDirectory();
    // Only every third state (0, 3, 6, ...) gets a settings file, named after that state's index.
    for (size_t i = 0; i < states.size(); i += 3)
    {
        const auto scratch = folder.getChildFile("settings-scratch");
        // The scratch folder is emptied first, so the properties file starts with no values from
        // the previous pass.
        scratch.deleteRecursively();
        auto options = orv::app::applicationSettingsOptions();
        // Points the application's own file options at the scratch folder, so the file is written
        // with the same format and name the application uses.
        options.folderName = scratch.getFullPathName();
        {
            // The inner scope destroys the properties file before the scratch folder is deleted
            // below.
            juce::PropertiesFile settings(options);
            const auto setup = deviceSetup(static_cast<int>(i));
            // Passing an XmlElement stores the device setup as an XML value rather than as plain
            // text.
            settings.setValue("audioSetup", &setup);
            settings.setValue("shouldMuteInput", i % 2 == 0);
            settings.setValue("filterState", states[i].toBase64Encoding());
            settings.setValue("windowX", 120 + static_cast<int>(i));
            settings.setValue("windowY", 80);
            // Only odd indices record a last state file, so the seeds cover files with and without
            // that key.
            if (i % 2 == 1)
                settings.setValue("lastStateFile", "/home/user/Orvanel states/live.xml");
            settings.save();
            // Only after save does the file exist on disk to be copied under the index of its
            // state.
            settings.getFile().copyFileTo(settingsFolder.getChildFile("settings-" + juce::String(static_cast<int>(i))));
        }
        scratch.deleteRecursively();
    }
    std::printf("%zu states and their settings files written to %s\n", states.size(), folder.getFullPathName().toRawUTF8());
    return 0;
}
