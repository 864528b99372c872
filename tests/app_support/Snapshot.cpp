#include "app_support/Snapshot.h"

namespace orv::test
{

juce::File snapshotDirectory()
{
    return juce::File(ORV_SNAPSHOT_DIR);
}

juce::Image saveSnapshot(juce::Component& component, const juce::String& name)
{
    // A component's own paint plus its children, at its current size, without a window.
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    const auto dir = snapshotDirectory();
    dir.createDirectory();
    const auto file = dir.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
    return image;
}

} // namespace orv::test
