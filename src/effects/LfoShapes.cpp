/*
 * Supplies the shape names for the modulation effects' Shape choices, and turns a Shape parameter
 * value into an LfoShape by the shared choice rounding.
 */
#include "effects/LfoShapes.h"

#include "effects/EffectProcessor.h"

namespace orv::engine::effects::detail
{

const juce::StringArray& lfoShapes()
{
    static const juce::StringArray names { "Sine", "Triangle", "Square", "Soft Square" };
    return names;
}

LfoShape lfoShapeFromValue(float value)
{
    return static_cast<LfoShape>(choiceIndex(static_cast<double>(value), lfoShapeCount));
}

} // namespace orv::engine::effects::detail
