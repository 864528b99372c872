#pragma once

// The normalised-value rule of every effect parameter: a value is held as 0..1 and converted to
// real units over the parameter's range and skew, the way juce::NormalisableRange does it.

namespace orv::params
{

// A parameter's range, converting between normalised 0..1 and real units.
struct ParameterRange
{
    float start = 0.0f;
    float end = 1.0f;
    float interval = 0.0f;
    float skew = 1.0f;

    float convertFrom0to1(float normalised) const;
    float convertTo0to1(float real) const;
    float snapToLegalValue(float real) const;
};

} // namespace orv::params
