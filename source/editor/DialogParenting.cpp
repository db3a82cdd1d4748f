// The X11 branch talks to the X server through the framework's own connection and its run-time
// loaded Xlib (juce::XWindowSystem, juce::X11Symbols), so the plug-in links no X library itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/DialogParenting.h"

#include <optional>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

namespace DialogParenting
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
using juce::X11Symbols;

::Display* xDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
}

::Window windowOf (const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

bool hasProperty (::Display* display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto status = X11Symbols::getInstance()->xGetWindowProperty (display, window, property, 0, 0, False, AnyPropertyType,
                                                                       &type, &format, &count, &remaining, &data);
    if (data != nullptr)
        X11Symbols::getInstance()->xFree (data);
    return status == Success && type != None;
}

/**
    The top-level window that holds a window, as the window manager knows it. In a host the editor's
    window sits inside the host's plug-in window, which belongs to another X client. Walking up from the
    editor's window towards the root, the highest window that carries WM_STATE is that top-level window:
    the window manager sets WM_STATE on the client windows it manages, and a reparenting manager's own
    frame (the root's child) is no window a dialog can be transient for. Without a window manager no
    window carries it, and the root's child on the way up is the top-level window.
*/
::Window topLevelWindowHolding (::Display* display, ::Window window)
{
    auto* x = X11Symbols::getInstance();
    const auto wmState = x->xInternAtom (display, "WM_STATE", True);

    ::Window managed = 0, belowRoot = 0;
    for (auto w = window; w != 0;)
    {
        if (wmState != None && hasProperty (display, w, wmState))
            managed = w;

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x->xQueryTree (display, w, &root, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            x->xFree (children);

        if (parent == 0 || parent == root)
        {
            belowRoot = w;
            break;
        }
        w = parent;
    }
    return managed != 0 ? managed : belowRoot;
}

void makeWindowOf (juce::Component& dialog, juce::Component& editor)
{
    auto* display = xDisplay();
    const auto dialogWindow = windowOf (dialog);
    const auto editorWindow = windowOf (*editor.getTopLevelComponent());
    if (display == nullptr || dialogWindow == 0 || editorWindow == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window owner = topLevelWindowHolding (display, editorWindow);
    if (owner == 0 || owner == dialogWindow)
        return;

    // What XSetTransientForHint writes (the framework's Xlib table has no entry for that call).
    X11Symbols::getInstance()->xChangeProperty (display, dialogWindow, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                                                (unsigned char*) &owner, 1);
    X11Symbols::getInstance()->xFlush (display);
}

/** The top-left corner of a window on the screen, in the X server's (physical) pixels. */
juce::Point<int> rootPositionOf (::Display* display, ::Window window)
{
    int x = 0, y = 0;
    ::Window child = 0;
    X11Symbols::getInstance()->xTranslateCoordinates (display, window, X11Symbols::getInstance()->xDefaultRootWindow (display),
                                                      0, 0, &x, &y, &child);
    return { x, y };
}

/** The editor's window on the screen. The framework's idea of where a window inside another
    client's window is can lag behind (it learns its parent's position only from some events), so
    the X server is asked. */
juce::Rectangle<int> screenBoundsOfWindow (juce::Component& top)
{
    auto bounds = top.getScreenBounds();
    auto* display = xDisplay();
    const auto window = windowOf (top);
    if (display == nullptr || window == 0)
        return bounds;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto physical = rootPositionOf (display, window);
    return bounds.withPosition (juce::Desktop::getInstance().getDisplays().physicalToLogical (physical));
}

/** The position the framework last asked the window manager for: it writes it into the window's
    WM_NORMAL_HINTS (USPosition, in the X server's pixels) on each of its moves, and a window manager
    never writes that property. Empty when there is none. */
std::optional<juce::Point<int>> positionAskedFor (::Display* display, ::Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto status = X11Symbols::getInstance()->xGetWindowProperty (display, window, XA_WM_NORMAL_HINTS, 0, 18, False,
                                                                       XA_WM_SIZE_HINTS, &type, &format, &count,
                                                                       &remaining, &data);
    std::optional<juce::Point<int>> asked;
    if (status == Success && data != nullptr && type == XA_WM_SIZE_HINTS && format == 32 && count >= 3)
    {
        // flags, x, y: the (obsolete) position fields hold the framework's request.
        const auto* hints = reinterpret_cast<const long*> (data);
        if ((hints[0] & (USPosition | PPosition)) != 0)
            asked = juce::Point<int> ((int) hints[1], (int) hints[2]);
    }
    if (data != nullptr)
        X11Symbols::getInstance()->xFree (data);
    return asked;
}

/**
    Puts a dialog's window back where the program wants it if the window manager places it
    elsewhere as it maps it (window managers may place a new window by rules of their own).

    What the program wants is where it last moved the dialog: where showOverEditor put it, or where
    the program (a drag of the dialog, say) moved it since. A move the dialog hears of is the
    program's when the framework has just asked the window manager for that very position (see
    positionAskedFor); a move the window manager made is not, and is undone. The framework itself
    sends the window's position once more at its first paint, whatever it then believes the position
    to be, so the hints alone cannot tell the program's wish.

    It watches for a short while after the window came up and then rests; it lives as long as the
    dialog, in its properties.
*/
class PlacementKeeper : public juce::ReferenceCountedObject,
                        private juce::ComponentListener,
                        private juce::Timer
{
public:
    explicit PlacementKeeper (juce::Component& d) : dialog (&d), wanted (d.getScreenBounds())
    {
        d.addComponentListener (this);
        startTimer (intervalMs);
    }

    ~PlacementKeeper() override { stop(); }

private:
    static constexpr int intervalMs = 25;
    static constexpr int mapWaitTicks = 200;  // 5 s: a slow window manager may take seconds to map it
    static constexpr int settleTicks = 40;    // 1 s after it came up, in which a manager may still move it
    static constexpr int maxPutBacks = 3;     // a manager that insists on a place of its own keeps it

    void stop()
    {
        stopTimer();
        if (auto* d = dialog.getComponent())
            d->removeComponentListener (this);
        dialog = nullptr;
    }

    void componentMovedOrResized (juce::Component& d, bool, bool) override
    {
        auto* display = xDisplay();
        const auto window = windowOf (d);
        if (display == nullptr || window == 0)
            return;

        const auto bounds = d.getScreenBounds();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (positionAskedFor (display, window) == toPhysical (bounds).getPosition())
            wanted = bounds;
    }

    void componentBeingDeleted (juce::Component&) override { stop(); }

    void timerCallback() override
    {
        auto* display = xDisplay();
        const auto window = dialog != nullptr ? windowOf (*dialog) : 0;
        if (display == nullptr || window == 0 || ++ticks > mapWaitTicks)
        {
            stop();
            return;
        }

        juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes {};
        if (X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) == 0
            || attributes.map_state != IsViewable)
            return;

        const auto target = toPhysical (wanted);
        if (rootPositionOf (display, window) != target.getPosition())
        {
            // The framework's own move, which allows for a native frame; the framework's idea of
            // the bounds follows when the window manager reports the move.
            juce::XWindowSystem::getInstance()->setBounds (window, target, false);
            ++putBacks;
        }

        if (++viewableTicks >= settleTicks || putBacks >= maxPutBacks)
            stop();
    }

    static juce::Rectangle<int> toPhysical (juce::Rectangle<int> logical)
    {
        return juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical);
    }

    juce::Component::SafePointer<juce::Component> dialog;
    juce::Rectangle<int> wanted;   // screen bounds, the framework's (logical) pixels
    int ticks = 0;
    int viewableTicks = 0;
    int putBacks = 0;
};

void keepPlacedOnceMapped (juce::Component& dialog)
{
    dialog.getProperties().set ("ve1DialogPlacementKeeper", juce::var (new PlacementKeeper (dialog)));
}

#else

 #if JUCE_WINDOWS
void makeWindowOf (juce::Component& dialog, juce::Component& editor)
{
    auto* dialogPeer = dialog.getPeer();
    auto* editorPeer = editor.getTopLevelComponent()->getPeer();
    if (dialogPeer == nullptr || editorPeer == nullptr)
        return;

    // An owned window stays above its owner and is minimised and restored with it. The owner is the
    // root window holding the editor's (in a host, the host's plug-in window).
    const auto dialogWindow = static_cast<HWND> (dialogPeer->getNativeHandle());
    const auto owner = GetAncestor (static_cast<HWND> (editorPeer->getNativeHandle()), GA_ROOT);
    if (owner != nullptr && owner != dialogWindow)
        SetWindowLongPtrW (dialogWindow, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR> (owner));
}

 #else
void makeWindowOf (juce::Component&, juce::Component&) {}
 #endif

// The framework knows where its windows are, and places them where it is told.
juce::Rectangle<int> screenBoundsOfWindow (juce::Component& top) { return top.getScreenBounds(); }
void keepPlacedOnceMapped (juce::Component&) {}

#endif

/** Centred on the editor's window; when that window is on screen, within that screen's work area,
    so that a tall dialog over a window near the screen's edge can still be seen and dragged. */
juce::Rectangle<int> boundsOverEditor (juce::Component& editor, juce::Rectangle<int> dialog)
{
    auto& top = *editor.getTopLevelComponent();
    const auto window = screenBoundsOfWindow (top);
    auto bounds = dialog.withCentre (window.getCentre());

    if (top.isOnDesktop())
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (window.getCentre()))
            bounds = bounds.constrainedWithin (display->userArea);

    return bounds;
}
} // namespace

void showOverEditor (juce::Component& dialog, juce::Component& editor, const std::function<void()>& show)
{
    if (! dialog.isOnDesktop())
        dialog.addToDesktop (0);

    // Placed and owned before it is shown: the window manager reads both when it maps the window.
    dialog.setBounds (boundsOverEditor (editor, dialog.getLocalBounds()));
    makeWindowOf (dialog, editor);

    const juce::Component::SafePointer<juce::Component> shown (&dialog);
    show();

    if (shown != nullptr && shown->isOnDesktop())
        keepPlacedOnceMapped (dialog);
}
} // namespace DialogParenting
