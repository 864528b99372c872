#include "ui/WindowFocusMemory.h"

namespace orv::app
{

void WindowFocusMemory::nothingFocused(juce::Component& holder)
{
    auto* peer = holder.getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return;
    // A number box whose field closed (Return, Escape) is still there and keeps the focus.
    if (lastStop != nullptr && lastStop->isShowing() && lastStop->getWantsKeyboardFocus())
        lastStop->grabKeyboardFocus();
    else
        holder.grabKeyboardFocus();
}

void WindowFocusMemory::rememberTheHolder(juce::Component& holder)
{
    // JUCE's window learns the component it gives the focus back to only as it goes to the back,
    // and offers no other way to set it, so it is told it went to the back with the holder
    // focused, and the holder takes the focus again.
    auto* peer = holder.getPeer();
    if (peer == nullptr || ! holder.hasKeyboardFocus(false))
        return;
    auto* remembered = peer->getLastFocusedSubcomponent();
    if (remembered == nullptr || remembered == &holder)
        return;
    peer->handleFocusLoss();
    holder.grabKeyboardFocus();
}

} // namespace orv::app
