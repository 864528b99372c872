/*
 * Builds and destroys the processor without ever preparing it, checking its reported name and that
 * every raw parameter pointer is set.
 */
#include "plugin/OrvAudioProcessor.h"

#include <gtest/gtest.h>

TEST(ProcessorSmoke, ConstructsAndDestroysWithoutPrepare)
{
    auto processor = std::make_unique<OrvAudioProcessor>();
    EXPECT_EQ(processor->getName(), "Orvanel");
    for (auto* raw : processor->rawParameters)
        EXPECT_NE(raw, nullptr);
}
