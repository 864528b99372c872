/*
 * Helpers that turn parameter values into a choice index and into display text, used by the
 * parameter descriptor's range and formatting.
 */
#include "effects/EffectProcessor.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace orv::engine
{

int choiceIndex(double value, int count)
{
    if (count <= 1 || std::isnan(value))
        return 0;
    // Clamp before rounding so that huge values cannot overflow the conversion; the default
    // rounding mode rounds halves to even.
    const double limited = value < -1.0 ? -1.0 : (value > double(count) ? double(count) : value);
    // Example: 1e12 with 5 choices is limited to 5, rounds to 5 and is clamped to 4; 2.5 rounds to
    // 2.
    const int index = static_cast<int>(std::nearbyint(limited));
    return index < 0 ? 0 : (index > count - 1 ? count - 1 : index);
}

juce::String fixedDecimals(double value, int decimals)
{
    // juce::String(value, 0) would mean "as many decimals as needed", not none.
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(decimals) << value;
    auto number = stream.str();
    // -0.004 at two decimals prints as -0.00; only zeros and the point follow the sign, so the
    // sign is dropped.
    if (! number.empty() && number.front() == '-' && number.find_first_not_of("0.", 1) == std::string::npos)
        number.erase(0, 1);
    return juce::String(number);
}

params::ParameterRange EffectParameterDescriptor::range() const
{
    if (isDiscrete())
        return { 0.0f, static_cast<float>(choices.size() - 1), 1.0f, 1.0f };
    return { min, max, 0.0f, skew };
}

juce::String EffectParameterDescriptor::formatValue(float value) const
{
    if (isDiscrete())
        return choices[choiceIndex(static_cast<double>(value), choices.size())];

    const float magnitude = std::abs(value);
    // 5 prints as 5.00, 12.34 as 12.3 and 150 as 150.
    const int decimals = magnitude < 10.0f ? 2 : (magnitude < 100.0f ? 1 : 0);
    auto text = fixedDecimals(static_cast<double>(value), decimals);
    if (unit.isNotEmpty())
        text << " " << unit;
    return text;
}

} // namespace orv::engine
