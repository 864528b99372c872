#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

namespace orv::app
{

// The panel's frame; its controls arrive with the panel itself.
class OutputPanel : public Panel
{
public:
    explicit OutputPanel(OrvAudioProcessor&) : Panel("Output") {}
};

} // namespace orv::app
