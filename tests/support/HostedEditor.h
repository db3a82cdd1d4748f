#pragma once

#include "support/EditorHarness.h"
#include "support/HostedEditorWindow.h"
#include "support/TestHelpers.h"

#include <memory>

namespace testing_support
{
/** The editor inside a host's window, as the VST3 wrapper places it (a plain holder as its window's
    component, the editor inside), shown and settled, with the sign-in offer out of the way. The host
    window opens at (x, y) of the screen. Linux only, as HostedEditorWindow. */
struct HostedEditor
{
    explicit HostedEditor (int x = 60, int y = 60,
                           HostedEditorWindow::Layout layout = HostedEditorWindow::Layout::pluginWindowAlone)
    {
        holder.setOpaque (true);
        holder.setSize (h.editor().getWidth(), h.editor().getHeight());
        holder.addAndMakeVisible (h.editor());
        window = std::make_unique<HostedEditorWindow> (holder, x, y, layout);
        pumpMessages (900); // past the sign-in offer
        h.editor().closeAccountDialog();
        pumpMessages (100);
    }

    ~HostedEditor()
    {
        window.reset();
        holder.removeAllChildren();
    }

    TonvikAudioProcessorEditor& editor() { return h.editor(); }

    EditorHarness h;
    juce::Component holder;
    std::unique_ptr<HostedEditorWindow> window;
};
} // namespace testing_support
