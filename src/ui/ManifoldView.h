#pragma once

#include "plugin/OrvAudioProcessor.h"
#include "ui/Theme.h"

namespace orv::app
{

// The panel's frame; its controls arrive with the panel itself.
class ManifoldView : public Panel
{
public:
    explicit ManifoldView(OrvAudioProcessor&) : Panel("Manifold View") {}
};

} // namespace orv::app
