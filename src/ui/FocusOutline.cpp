#include "ui/FocusOutline.h"

namespace orv::app
{

namespace
{
// Combo boxes and text fields draw their own focus outline; any control inside one (the text
// field of a box that is being edited) is marked by it.
bool marksItsOwnFocus(const juce::Component& control)
{
    for (auto* c = &control; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::ComboBox*>(c) != nullptr || dynamic_cast<const juce::TextEditor*>(c) != nullptr)
            return true;
    return false;
}
} // namespace

void showTheFocusOf(juce::Component& focused)
{
    if (! marksItsOwnFocus(focused))
        focused.setHasFocusOutline(true);
}

} // namespace orv::app
