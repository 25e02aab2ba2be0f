/* Closes a window as its title bar's close button does: sends WM_DELETE_WINDOW to every mapped window
 * of the given title that takes it (the window manager's part in a close). Exits 0 when at least one
 * window was asked, 1 when none of that title was found, 2 without a display.
 *   close_window <title> */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "WindowTitles.h"
#include <stdio.h>
#include <string.h>

static int asked = 0;

static int takesDelete(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = NULL;
    int count = 0;
    int takes = 0;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            takes |= protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return takes;
}

/* Walks the tree below `window`: a window manager may have put the window into a frame of its own. */
static void closeBelow(Display* display, Window window, const char* title, Atom protocols, Atom deleteWindow)
{
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (titled(display, children[i], title) && takesDelete(display, children[i], deleteWindow)) {
            XEvent event;
            memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long)deleteWindow;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        } else {
            closeBelow(display, children[i], title, protocols, deleteWindow);
        }
    }
    if (children)
        XFree(children);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: close_window <title>\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "close_window: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreGoneWindows);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    closeBelow(display, DefaultRootWindow(display), argv[1], protocols, deleteWindow);
    XSync(display, False);
    XCloseDisplay(display);
    if (!asked) {
        fprintf(stderr, "close_window: no mapped window titled \"%s\" takes WM_DELETE_WINDOW\n", argv[1]);
        return 1;
    }
    printf("asked %d window(s) to close\n", asked);
    return 0;
}
