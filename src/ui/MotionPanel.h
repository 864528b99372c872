#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

namespace orv::app
{

// The panel's frame; its controls arrive with the panel itself.
class MotionPanel : public Panel
{
public:
    explicit MotionPanel(OrvAudioProcessor&) : Panel("Motion") {}
};

} // namespace orv::app
