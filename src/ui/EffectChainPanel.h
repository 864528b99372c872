#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

namespace orv::app
{

// The panel's frame; its controls arrive with the panel itself.
class EffectChainPanel : public Panel
{
public:
    explicit EffectChainPanel(OrvAudioProcessor&) : Panel("Effect Chain") {}
};

} // namespace orv::app
