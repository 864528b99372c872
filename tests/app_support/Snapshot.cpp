#include "app_support/Snapshot.h"

namespace orv::test
{

juce::File snapshotDirectory()
{
    return juce::File(ORV_SNAPSHOT_DIR);
}

juce::Image saveSnapshot(juce::Component& component, const juce::String& name, float scale)
{
    // A component's own paint plus its children, at its current size, without a window.
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, scale);

    // A component that leaves its background to its parent (an effect editor on its panel)
    // comes out partly transparent, and pale text on transparency is unreadable in a viewer:
    // the file shows it on the window's background, as a person sees it. The image returned
    // for pixel checks stays as rendered.
    juce::Image picture(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g(picture);
        g.fillAll(component.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
        g.drawImageAt(image, 0, 0);
    }
    savePicture(picture, name);
    return image;
}

bool savePicture(const juce::Image& image, const juce::String& name)
{
    const auto dir = snapshotDirectory();
    dir.createDirectory();
    const auto file = dir.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

} // namespace orv::test
