#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

namespace orv::app
{

// The panel's frame; its controls arrive with the panel itself.
class ManifoldPanel : public Panel
{
public:
    explicit ManifoldPanel(OrvAudioProcessor&) : Panel("Manifold") {}
};

} // namespace orv::app
