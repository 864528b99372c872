#include "app_support/JuceTestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Without DISPLAY, JUCE connects to ":0": on a shared machine, or while the end-to-end
        // suite runs beside this one, that is some other test's X server, which may go away in
        // the middle of a test and end this process with it. A test that needs a display
        // starts one of its own; the others stay headless.
        if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == 0)
            setenv("DISPLAY", orv::test::headlessDisplay, 1);
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// Registered at static initialisation, before gtest's main runs the tests.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

} // namespace

void orv::test::runMessageLoopFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool orv::test::runPostedMessages()
{
    // Messages run in the order they were posted: a marker posted last has run once all
    // before it have.
    auto done = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([done] { *done = true; });
    return runMessageLoopUntil([&] { return *done; }, 60000);
}
