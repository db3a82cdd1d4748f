#include "support/HostedEditorWindow.h"

#include "support/CloudTestSupport.h"
#include "support/TestHelpers.h"

#if JUCE_LINUX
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
    XConnection() : display (XOpenDisplay (nullptr)) {}
    ~XConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    ::Display* display;
};

XConnection& connection()
{
    static XConnection c;
    return c;
}

::Window windowOf (const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}
} // namespace

struct HostedEditorWindow::Native
{
    ::Window hostWindow = 0;
    ::Window otherWindow = 0;
    int keyPressesAtHost = 0;

    static ::Window makeWindow (::Display* display, const char* title, int x, int y, int w, int h)
    {
        const int screen = DefaultScreen (display);
        const auto window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, (unsigned) w, (unsigned) h, 0,
                                                 BlackPixel (display, screen), BlackPixel (display, screen));
        XStoreName (display, window, title);

        // A window that takes the input focus when the window manager gives it (as a toolkit's does).
        XWMHints hints {};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints (display, window, &hints);

        XSizeHints size {};
        size.flags = USPosition | PPosition;
        size.x = x;
        size.y = y;
        XSetWMNormalHints (display, window, &size);

        XMapWindow (display, window);
        XSync (display, False);

        // The window manager frames and maps it.
        pumpUntil ([&]
                   {
                       XWindowAttributes a {};
                       return XGetWindowAttributes (display, window, &a) && a.map_state == IsViewable;
                   }, 5000);
        return window;
    }
};

HostedEditorWindow::HostedEditorWindow (juce::Component& v, int x, int y)
    : view (v), native (std::make_unique<Native>())
{
    auto* display = connection().display;
    if (display == nullptr)
        return;

    native->hostWindow = Native::makeWindow (display, "VE-1 test host", x, y, juce::jmax (1, view.getWidth()),
                                             juce::jmax (1, view.getHeight()));
    XSelectInput (display, native->hostWindow, KeyPressMask);

    view.setTopLeftPosition (0, 0);
    view.addToDesktop (0, (void*) (juce::pointer_sized_uint) native->hostWindow);
    view.setVisible (true);
    pumpMessages (300);
}

HostedEditorWindow::~HostedEditorWindow()
{
    // The view leaves the host's window before that window goes, as a host detaches a plug-in's view.
    if (view.isOnDesktop())
        view.removeFromDesktop();
    pumpMessages (30);

    if (auto* display = connection().display; display != nullptr && native->hostWindow != 0)
    {
        XDestroyWindow (display, native->hostWindow);
        if (native->otherWindow != 0)
            XDestroyWindow (display, native->otherWindow);
        XSync (display, False);
    }
    pumpMessages (30);
}

bool HostedEditorWindow::isOpen() const
{
    return native->hostWindow != 0 && windowOf (view) != 0;
}

bool HostedEditorWindow::activateHostWindow()
{
    return xdotool ({ "windowactivate", "--sync", juce::String ((juce::int64) native->hostWindow) });
}

int HostedEditorWindow::keyPressesAtHost()
{
    auto* display = connection().display;
    if (display == nullptr || native->hostWindow == 0)
        return 0;

    XSync (display, False);
    XEvent event;
    while (XCheckWindowEvent (display, native->hostWindow, KeyPressMask, &event))
        ++native->keyPressesAtHost;
    return native->keyPressesAtHost;
}

bool HostedEditorWindow::activateOtherHostWindow()
{
    auto* display = connection().display;
    if (display == nullptr)
        return false;

    // In the screen's bottom right corner, clear of the plug-in's window and its dialogs.
    if (native->otherWindow == 0)
    {
        const int screen = DefaultScreen (display);
        native->otherWindow = Native::makeWindow (display, "VE-1 test host, main window", DisplayWidth (display, screen) - 220,
                                                  DisplayHeight (display, screen) - 140, 200, 100);
    }

    return xdotool ({ "windowactivate", "--sync", juce::String ((juce::int64) native->otherWindow) });
}

juce::Point<int> screenPointOf (const juce::Component& component, juce::Point<int> local)
{
    auto* peer = component.getPeer();
    auto* display = connection().display;
    if (peer == nullptr || display == nullptr)
        return component.localPointToGlobal (local);

    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates (display, windowOf (component), DefaultRootWindow (display), 0, 0, &rootX, &rootY, &child);
    return juce::Point<int> (rootX, rootY) + peer->getComponent().getLocalPoint (&component, local);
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
    XSync (display, False);
    return true;
}

bool isNativeWindowViewable (const juce::Component& component)
{
    auto* display = connection().display;
    const auto window = windowOf (component);
    XWindowAttributes a {};
    return display != nullptr && window != 0 && XGetWindowAttributes (display, window, &a) && a.map_state == IsViewable;
}
#else
struct HostedEditorWindow::Native {};
HostedEditorWindow::HostedEditorWindow (juce::Component& v, int, int) : view (v) {}
HostedEditorWindow::~HostedEditorWindow() = default;
bool HostedEditorWindow::isOpen() const { return false; }
bool HostedEditorWindow::activateHostWindow() { return false; }
bool HostedEditorWindow::activateOtherHostWindow() { return false; }
int HostedEditorWindow::keyPressesAtHost() { return 0; }
bool setNativeWindowMapped (const juce::Component&, bool) { return false; }
bool isNativeWindowViewable (const juce::Component&) { return false; }
juce::Point<int> screenPointOf (const juce::Component& component, juce::Point<int> local)
{
    return component.localPointToGlobal (local);
}
#endif

juce::Point<int> screenCentreOf (const juce::Component& component)
{
    return screenPointOf (component, component.getLocalBounds().getCentre());
}

namespace
{
const juce::File xdotoolFile ("/usr/bin/xdotool");
}

bool hasXdotool() { return xdotoolFile.existsAsFile(); }

bool xdotool (const juce::StringArray& args, int timeoutMs)
{
    juce::StringArray command { xdotoolFile.getFullPathName() };
    command.addArray (args);

    juce::ChildProcess p;
    if (! p.start (command, 0))
        return false;

    // The framework's windows go on handling their events meanwhile, as they would while a user types.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (p.isRunning() && juce::Time::getMillisecondCounter() < end)
        pumpMessages (5);

    return p.waitForProcessToFinish (0) && p.getExitCode() == 0;
}

bool clickAtScreen (juce::Point<int> point)
{
    // Counts the releases the framework hands out, so that the click has been dealt with when this
    // returns (a slow build can leave X events queued after xdotool has ended).
    struct ReleaseCounter : juce::MouseListener
    {
        void mouseUp (const juce::MouseEvent&) override { ++releases; }
        int releases = 0;
    } counter;

    auto& desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener (&counter);

    // One xdotool for both, so the press follows the move (a --sync move to where the pointer
    // already is would wait for good).
    const bool sent = xdotool ({ "mousemove", juce::String (point.x), juce::String (point.y), "click", "1" });
    const bool handled = sent && pumpUntil ([&] { return counter.releases > 0; }, 5000);

    desktop.removeGlobalMouseListener (&counter);
    return handled;
}

bool typeText (const juce::String& text)
{
    return xdotool ({ "type", "--delay", "30", text });
}

bool pressKey (const juce::String& keys)
{
    return xdotool ({ "key", "--clearmodifiers", keys });
}
} // namespace testing_support
