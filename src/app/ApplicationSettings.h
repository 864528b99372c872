#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orv::app
{

// Where and how the application keeps its settings file (~/.config/Orvanel.settings, as XML).
// The settings fuzz target opens its files with the same options, moved to a folder of its own.
juce::PropertiesFile::Options applicationSettingsOptions();

} // namespace orv::app
