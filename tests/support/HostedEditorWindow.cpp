/*
 * Builds, on Linux, a host-side X11 top-level window from a second X connection and embeds a
 * framework component in it as a child window, then drives and inspects that arrangement through
 * the X server. All native calls share one lazily opened display from connection(). Native holds
 * the host's plug-in window, a main window opened on demand, and a running count of key presses
 * drained from the host window's queue. Input is sent by xdotool child processes while the message
 * loop keeps pumping, and results are read back with XQueryTree, XGetInputFocus and window
 * attributes. Elsewhere the native entry points report false, 0, -1 or an empty image, and screen
 * points come from the framework's own coordinates.
 */
#include "support/HostedEditorWindow.h"

#include "support/CloudTestSupport.h"
#include "support/TestHelpers.h"

#if JUCE_LINUX
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

namespace testing_support
{
#if JUCE_LINUX
namespace
{
/** A connection of our own to the X server: the host's window belongs to another client than the
    framework's windows, as it does in a DAW. */
struct XConnection
{
    // XOpenDisplay with nullptr uses the DISPLAY environment variable; when it fails, display
    // stays null and the callers below test for that before using it.
    XConnection() : display (XOpenDisplay (nullptr)) {}
    ~XConnection()
    {
        // The close is guarded because the open may have failed.
        if (display != nullptr)
            XCloseDisplay (display);
    }
    ::Display* display;
};

XConnection& connection()
{
    // A function-local static: opened on first use, closed at program exit, and shared by every
    // host window and helper in the process.
    static XConnection c;
    return c;
}

::Window windowOf (const juce::Component& component)
{
    auto* peer = component.getPeer();
    // The peer's native handle is the framework's X window id; 0 (None in X) stands for a
    // component that has no window of its own.
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

/** The root window's child that holds a window: the window itself, or the frame a reparenting window
    manager has put it in. */
::Window topLevelAncestorOf (::Display* display, ::Window window)
{
    // Walks up one parent per XQueryTree until the parent is the root; e.g. client window, then
    // the window manager's frame, then root gives back the frame.
    while (window != 0)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // A failed query, such as for a window already destroyed, gives 0.
        if (! XQueryTree (display, window, &root, &parent, &children, &count))
            return 0;
        // Xlib allocates the children list, so it is freed even though only the parent is used
        // here.
        if (children != nullptr)
            XFree (children);
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

/** Position among the root window's children, bottom first; -1 when not among them. */
int stackingPositionOfWindow (::Display* display, ::Window window)
{
    if (display == nullptr || window == 0)
        return -1;

    // XSync makes the server finish this connection's earlier requests before the tree is read.
    XSync (display, False);
    const auto top = topLevelAncestorOf (display, window);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree on the root lists its children bottom to top, so a child's index is its stacking
    // position.
    if (top == 0 || ! XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
        return -1;

    int position = -1;
    for (unsigned int i = 0; i < count; ++i)
        if (children[i] == top)
            position = (int) i;
    if (children != nullptr)
        XFree (children);
    return position;
}
} // namespace

// The X side of one HostedEditorWindow, kept here so the header needs no X11 includes.
struct HostedEditorWindow::Native
{
    ::Window hostWindow = 0;
    ::Window otherWindow = 0;
    // Running total: keyPressesAtHost adds the events it removes from the queue, so each press is
    // counted once.
    int keyPressesAtHost = 0;

    // Creates a top-level window on the root, sets its hints, maps it and waits up to 5 s for it
    // to become viewable; the window is returned even when that wait runs out.
    static ::Window makeWindow (::Display* display, const char* title, int x, int y, int w, int h,
                                ::Window transientFor = 0)
    {
        const int screen = DefaultScreen (display);
        const auto window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, (unsigned) w, (unsigned) h, 0,
                                                 BlackPixel (display, screen), BlackPixel (display, screen));
        XStoreName (display, window, title);

        // A window that takes the input focus when the window manager gives it (as a toolkit's does).
        XWMHints hints {};
        // InputHint with input True tells the window manager to hand this window the input focus.
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints (display, window, &hints);

        XSizeHints size {};
        // USPosition and PPosition ask the window manager to keep the given x and y rather than
        // choose a place itself.
        size.flags = USPosition | PPosition;
        size.x = x;
        size.y = y;
        XSetWMNormalHints (display, window, &size);

        // With WM_TRANSIENT_FOR set, the window manager keeps this window above its owner.
        if (transientFor != 0)
            XSetTransientForHint (display, window, transientFor);

        XMapWindow (display, window);
        // Flushes the map request so the server has it before the polling starts.
        XSync (display, False);

        // The window manager frames and maps it.
        pumpUntil ([&]
                   {
                       XWindowAttributes a {};
                       return XGetWindowAttributes (display, window, &a) && a.map_state == IsViewable;
                   }, 5000);
        return window;
    }

    /** The host's main window, in the screen's bottom right corner, clear of the plug-in's window
        and its dialogs. */
    void openOtherWindow (::Display* display)
    {
        // Opens the main window once; later calls reuse it.
        if (otherWindow != 0)
            return;

        const int screen = DefaultScreen (display);
        // On a 1920x1080 screen this gives x = 1920 - 200 - 20 = 1700 and y = 1080 - 100 - 40 =
        // 940, so the 200x100 window sits near the bottom right corner.
        otherWindow = makeWindow (display, "VE-1 test host, main window", DisplayWidth (display, screen) - otherWidth - 20,
                                  DisplayHeight (display, screen) - otherHeight - 40, otherWidth, otherHeight);
    }

    static constexpr int otherWidth = 200;
    static constexpr int otherHeight = 100;
};

HostedEditorWindow::HostedEditorWindow (juce::Component& v, int x, int y, Layout layout)
    : view (v), native (std::make_unique<Native>())
{
    auto* display = connection().display;
    // Without a display, hostWindow stays 0: isOpen is false and the other methods do nothing.
    if (display == nullptr)
        return;

    // The main window has to exist first, since its id is passed as the plug-in window's transient
    // owner.
    if (layout == Layout::pluginWindowOwnedByMainWindow)
        native->openOtherWindow (display);

    // jmax keeps each size at least 1, as X refuses windows of zero width or height.
    native->hostWindow = Native::makeWindow (display, "VE-1 test host", x, y, juce::jmax (1, view.getWidth()),
                                             juce::jmax (1, view.getHeight()),
                                             layout == Layout::pluginWindowOwnedByMainWindow ? native->otherWindow : 0);
    // Key presses are selected on this connection, so those the host window itself gets queue
    // here, apart from the view's own window.
    XSelectInput (display, native->hostWindow, KeyPressMask);

    // The view fills the host window from its top left corner.
    view.setTopLeftPosition (0, 0);
    // Passing the host window as the native parent makes the view's peer an X child window of it.
    view.addToDesktop (0, (void*) (juce::pointer_sized_uint) native->hostWindow);
    view.setVisible (true);
    // Gives the framework time to create and map its window inside the host window.
    pumpMessages (300);
}

HostedEditorWindow::~HostedEditorWindow()
{
    // The view leaves the host's window before that window goes, as a host detaches a plug-in's view.
    if (view.isOnDesktop())
        view.removeFromDesktop();
    // Lets the framework finish detaching before the host window is destroyed.
    pumpMessages (30);

    if (auto* display = connection().display; display != nullptr && native->hostWindow != 0)
    {
        // The main window exists only when the layout or an earlier call opened it.
        XDestroyWindow (display, native->hostWindow);
        if (native->otherWindow != 0)
            XDestroyWindow (display, native->otherWindow);
        XSync (display, False);
    }
    // Lets the framework handle whatever events the destruction caused.
    pumpMessages (30);
}

bool HostedEditorWindow::isOpen() const
{
    // Open means both the host window exists and the view has a peer window.
    return native->hostWindow != 0 && windowOf (view) != 0;
}

bool HostedEditorWindow::activateHostWindow()
{
    // windowactivate --sync makes xdotool wait until the window is active; the id is passed as a
    // decimal number.
    return xdotool ({ "windowactivate", "--sync", juce::String ((juce::int64) native->hostWindow) });
}

int HostedEditorWindow::keyPressesAtHost()
{
    auto* display = connection().display;
    if (display == nullptr || native->hostWindow == 0)
        return 0;

    // XSync also reads the server's pending events into the queue, so presses already delivered
    // get counted.
    XSync (display, False);
    XEvent event;
    // XCheckWindowEvent never blocks; it removes one matching event per call until none is left.
    while (XCheckWindowEvent (display, native->hostWindow, KeyPressMask, &event))
        ++native->keyPressesAtHost;
    return native->keyPressesAtHost;
}

bool HostedEditorWindow::activateOtherHostWindow()
{
    auto* display = connection().display;
    if (display == nullptr)
        return false;

    // In the pluginWindowAlone layout, this may be the first time the main window is opened.
    native->openOtherWindow (display);
    return xdotool ({ "windowactivate", "--sync", juce::String ((juce::int64) native->otherWindow) });
}

bool HostedEditorWindow::clickOtherHostWindow()
{
    auto* display = connection().display;
    if (display == nullptr)
        return false;

    native->openOtherWindow (display);

    int x = 0, y = 0;
    ::Window child = 0;
    // Translates the main window's centre, (100, 50) in its own coordinates, into root coordinates
    // for the pointer.
    XTranslateCoordinates (display, native->otherWindow, DefaultRootWindow (display), Native::otherWidth / 2,
                           Native::otherHeight / 2, &x, &y, &child);

    // The window manager focuses (and raises) a window clicked into; the framework sees no release.
    if (! xdotool ({ "mousemove", juce::String (x), juce::String (y), "click", "1" }))
        return false;

    // True once the main window has the input focus, checked for up to 3 s.
    return pumpUntil ([&]
                      {
                          ::Window focus = 0;
                          int revert = 0;
                          XGetInputFocus (display, &focus, &revert);
                          return focus == native->otherWindow;
                      }, 3000);
}

juce::uint64 HostedEditorWindow::hostWindowId() const
{
    return (juce::uint64) native->hostWindow;
}

int HostedEditorWindow::stackingPositionOf (const juce::Component& component) const
{
    // A component with no peer gives window 0 and so -1.
    return stackingPositionOfWindow (connection().display, windowOf (component));
}

int HostedEditorWindow::hostWindowStackingPosition() const
{
    return stackingPositionOfWindow (connection().display, native->hostWindow);
}

int HostedEditorWindow::otherHostWindowStackingPosition() const
{
    return stackingPositionOfWindow (connection().display, native->otherWindow);
}

juce::Point<int> screenPointOf (const juce::Component& component, juce::Point<int> local)
{
    auto* peer = component.getPeer();
    auto* display = connection().display;
    // Without a peer or a display, the framework's own screen position is used.
    if (peer == nullptr || display == nullptr)
        return component.localPointToGlobal (local);

    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates (display, windowOf (component), DefaultRootWindow (display), 0, 0, &rootX, &rootY, &child);
    // The peer window's root position plus the point's offset inside the peer's top-level
    // component.
    return juce::Point<int> (rootX, rootY) + peer->getComponent().getLocalPoint (&component, local);
}

juce::uint64 transientForOf (const juce::Component& component)
{
    auto* display = connection().display;
    const auto window = windowOf (component);
    ::Window owner = 0;
    // XGetTransientForHint returns zero when the window has no WM_TRANSIENT_FOR property.
    if (display == nullptr || window == 0 || ! XGetTransientForHint (display, window, &owner))
        return 0;
    return (juce::uint64) owner;
}

juce::Image captureScreen()
{
    auto* display = connection().display;
    if (display == nullptr)
        return {};

    const int screen = DefaultScreen (display);
    const int w = DisplayWidth (display, screen), h = DisplayHeight (display, screen);
    // Reads the whole root window in ZPixmap format with all planes, so XGetPixel gives one value
    // per pixel.
    auto* xImage = XGetImage (display, DefaultRootWindow (display), 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
    if (xImage == nullptr)
        return {};

    // An RGB image without alpha; it is not cleared, since every pixel is written below.
    juce::Image image (juce::Image::RGB, w, h, false);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto p = XGetPixel (xImage, x, y);
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p & xImage->red_mask) >> 16),
                                                           (juce::uint8) ((p & xImage->green_mask) >> 8),
                                                           (juce::uint8) (p & xImage->blue_mask)));
            }
    }
    // XDestroyImage also frees the pixel data XGetImage allocated.
    XDestroyImage (xImage);
    return image;
}

bool setNativeWindowMapped (const juce::Component& component, bool mapped)
{
    auto* display = connection().display;
    const auto window = windowOf (component);
    if (display == nullptr || window == 0)
        return false;

    if (mapped)
        XMapWindow (display, window);
    else
        XUnmapWindow (display, window);
    // XSync makes the map or unmap done on the server before true is returned.
    XSync (display, False);
    return true;
}

bool moveNativeWindow (const juce::Component& component, juce::Point<int> screenPosition)
{
    auto* display = connection().display;
    const auto window = windowOf (component);
    if (display == nullptr || window == 0)
        return false;

    // The window manager reports a move of a window it frames with a ConfigureNotify in root
    // coordinates (ICCCM); this connection hears it too once it asks for the window's structure
    // events. A request made while the manager is still taking the new window on may be dropped: it
    // is made again.
    XSelectInput (display, window, StructureNotifyMask);
    // Up to 4 attempts of 500 ms each, so the call gives up after about 2 s.
    bool moved = false;
    for (int attempt = 0; attempt < 4 && ! moved; ++attempt)
    {
        XMoveWindow (display, window, screenPosition.x, screenPosition.y);
        XSync (display, False);
        moved = pumpUntil ([&]
                           {
                               XEvent event;
                               // Drains every ConfigureNotify queued so far; one reporting another
                               // position, such as before the window manager placed the window, is
                               // dropped.
                               while (XCheckTypedWindowEvent (display, window, ConfigureNotify, &event))
                                   if (event.xconfigure.x == screenPosition.x && event.xconfigure.y == screenPosition.y)
                                       return true;
                               return false;
                           }, 500);
    }
    // Stops listening, so this window's structure events no longer pile up in this connection's
    // queue.
    XSelectInput (display, window, NoEventMask);
    XSync (display, False);
    return moved;
}

bool isNativeWindowViewable (const juce::Component& component)
{
    auto* display = connection().display;
    const auto window = windowOf (component);
    XWindowAttributes a {};
    // Attributes are only asked for once both a display and a window are known.
    return display != nullptr && window != 0 && XGetWindowAttributes (display, window, &a) && a.map_state == IsViewable;
}
#else
// Without X11, the native entry points are stubs that report nothing open and nothing done.
struct HostedEditorWindow::Native {};
HostedEditorWindow::HostedEditorWindow (juce::Component& v, int, int, Layout) : view (v) {}
HostedEditorWindow::~HostedEditorWindow() = default;
bool HostedEditorWindow::isOpen() const { return false; }
bool HostedEditorWindow::activateHostWindow() { return false; }
bool HostedEditorWindow::activateOtherHostWindow() { return false; }
bool HostedEditorWindow::clickOtherHostWindow() { return false; }
juce::uint64 HostedEditorWindow::hostWindowId() const { return 0; }
int HostedEditorWindow::stackingPositionOf (const juce::Component&) const { return -1; }
int HostedEditorWindow::hostWindowStackingPosition() const { return -1; }
int HostedEditorWindow::otherHostWindowStackingPosition() const { return -1; }
juce::uint64 transientForOf (const juce::Component&) { return 0; }
juce::Image captureScreen() { return {}; }
int HostedEditorWindow::keyPressesAtHost() { return 0; }
bool setNativeWindowMapped (const juce::Component&, bool) { return false; }
bool moveNativeWindow (const juce::Component&, juce::Point<int>) { return false; }
bool isNativeWindowViewable (const juce::Component&) { return false; }
juce::Point<int> screenPointOf (const juce::Component& component, juce::Point<int> local)
{
    return component.localPointToGlobal (local);
}
#endif

juce::Point<int> screenCentreOf (const juce::Component& component)
{
    // For a 300x200 component the local centre is (150, 100), which is then taken to the screen.
    return screenPointOf (component, component.getLocalBounds().getCentre());
}

namespace
{
// A fixed path: hasXdotool checks only that a file exists there.
const juce::File xdotoolFile ("/usr/bin/xdotool");
}

bool hasXdotool() { return xdotoolFile.existsAsFile(); }

bool xdotool (const juce::StringArray& args, int timeoutMs)
{
    juce::StringArray command { xdotoolFile.getFullPathName() };
    command.addArray (args);

    juce::ChildProcess p;
    // Stream flags 0 ask for none of the child's output to be read.
    if (! p.start (command, 0))
        return false;

    // The framework's windows go on handling their events meanwhile, as they would while a user types.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Pumps 5 ms at a time, so the framework handles the events the tool causes; a blocking wait
    // would leave them unhandled until the tool ended.
    while (p.isRunning() && juce::Time::getMillisecondCounter() < end)
        pumpMessages (5);

    // With a wait of 0, a tool still running at the deadline counts as failed.
    return p.waitForProcessToFinish (0) && p.getExitCode() == 0;
}

bool clickAtScreen (juce::Point<int> point)
{
    // Counts the releases the framework hands out, so that the click has been dealt with when this
    // returns (a slow build can leave X events queued after xdotool has ended).
    struct ReleaseCounter : juce::MouseListener
    {
        // Each release the framework delivers to any component increments the counter.
        void mouseUp (const juce::MouseEvent&) override { ++releases; }
        int releases = 0;
    } counter;

    auto& desktop = juce::Desktop::getInstance();
    // A global listener sees mouse events for every component on the desktop.
    desktop.addGlobalMouseListener (&counter);

    // One xdotool for both, so the press follows the move (a --sync move to where the pointer
    // already is would wait for good).
    const bool sent = xdotool ({ "mousemove", juce::String (point.x), juce::String (point.y), "click", "1" });
    // Waits up to 5 s for a release, and only when xdotool succeeded.
    const bool handled = sent && pumpUntil ([&] { return counter.releases > 0; }, 5000);

    // The listener is removed on every path before the counter leaves scope.
    desktop.removeGlobalMouseListener (&counter);
    return handled;
}

bool typeText (const juce::String& text)
{
    // --delay sets 30 ms between keystrokes.
    return xdotool ({ "type", "--delay", "30", text });
}

bool pressKey (const juce::String& keys)
{
    // --clearmodifiers releases modifiers held at that moment during the key, so the chord is sent
    // as given.
    return xdotool ({ "key", "--clearmodifiers", keys });
}
} // namespace testing_support
