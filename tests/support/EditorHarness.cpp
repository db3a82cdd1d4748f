/*
 * Builds a processor with its editor and tears them down in the order a host does. It also gives
 * tests helpers to paint components into images, save them as PNG and compare pixels. The
 * processor is told of the editor's deletion before the editor goes, and the processor outlives
 * it.
 */
#include "support/EditorHarness.h"

#include "support/TestHelpers.h"

#include <cstdlib>

namespace testing_support
{
EditorHarness::EditorHarness()
    : proc (std::make_unique<TonvikAudioProcessor>())
{
    ed.reset (dynamic_cast<TonvikAudioProcessorEditor*> (proc->createEditorIfNeeded()));
}

EditorHarness::~EditorHarness()
{
    // The editor must go first: it is deleted while the processor it was made for still exists.
    closeEditor();
    proc.reset();
}

void EditorHarness::closeEditor()
{
    if (ed != nullptr)
    {
        // The processor hears of the deletion before the editor object is destroyed.
        proc->editorBeingDeleted (ed.get());
        ed.reset();
    }
}

void EditorHarness::waitForStartupJob()
{
    // Gives up silently after 20 s; the caller gets no error.
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (proc->startupJobRuns.load() == 0 && juce::Time::getMillisecondCounter() < end)
        pumpMessages (5);
}

void EditorHarness::click (juce::Button& button)
{
    button.triggerClick();
    // triggerClick posts the click; run it now.
    pumpMessages (5);
}

juce::Image paintToImage (juce::Component& component)
{
    // A zero-sized component still gets a 1 x 1 transparent image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

juce::Image paintComponentOnly (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paint (g);
    return image;
}

juce::File saveSnapshot (const juce::Image& image, const std::string& name)
{
   #ifdef VE1_SNAPSHOT_DIR
    const juce::File dir (VE1_SNAPSHOT_DIR);
   #else
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ve1-snapshots");
   #endif
    dir.createDirectory();
    const auto file = dir.getChildFile (juce::String (name) + ".png");
    // JUCE's FileOutputStream writes after any existing content, so an older snapshot is removed
    // first.
    file.deleteFile();

    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);

    // Returned even when the file could not be opened, so it may not exist.
    return file;
}

bool isFullyTransparent (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y).getAlpha() != 0)
                return false;
    return true;
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // (255, 0, 0, 255) against (250, 10, 0, 255) gives max (5, 10, 0, 0) = 10.
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       juce::jmax (std::abs ((int) a.getBlue() - (int) b.getBlue()),
                                   std::abs ((int) a.getAlpha() - (int) b.getAlpha())));
}
} // namespace testing_support
