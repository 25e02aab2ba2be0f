/* Sends input to a window as synthetic X events (the client that made the window gets them, wherever the
 * pointer and the keyboard focus are): for a test that has no window manager and no XTest extension.
 * The steps, in order:
 *   click X Y   left button pressed and released at X, Y (pixels inside the window)
 *   key NAME    a key pressed and released, NAME as XStringToKeysym() knows it (Right, Down, Return...)
 * Every step goes to the first mapped window of the given title. Exits 0 when all were sent, 1 when no
 * window of that title is mapped, 2 on a wrong step or without a display.
 *   send_input <title> <step>... */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "WindowTitles.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Window findMapped(Display* display, Window window, const char* title)
{
    Window root, parent, *children = NULL, found = None;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        found = titled(display, children[i], title) ? children[i] : findMapped(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

static void sendButton(Display* display, Window window, int type, int x, int y)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.x_root = x;
    event.xbutton.y_root = y;
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, False, NoEventMask, &event);
}

static void sendKey(Display* display, Window window, int type, KeyCode code)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.keycode = code;
    event.xkey.same_screen = True;
    XSendEvent(display, window, False, NoEventMask, &event);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: send_input <title> (click X Y | key NAME)...\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "send_input: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreGoneWindows);
    const Window window = findMapped(display, DefaultRootWindow(display), argv[1]);
    if (window == None) {
        fprintf(stderr, "send_input: no mapped window titled \"%s\"\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    int rc = 0;
    for (int i = 2; i < argc && rc == 0;) {
        if (strcmp(argv[i], "click") == 0 && i + 2 < argc) {
            const int x = atoi(argv[i + 1]), y = atoi(argv[i + 2]);
            sendButton(display, window, ButtonPress, x, y);
            sendButton(display, window, ButtonRelease, x, y);
            i += 3;
        } else if (strcmp(argv[i], "key") == 0 && i + 1 < argc) {
            const KeySym symbol = XStringToKeysym(argv[i + 1]);
            const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
            if (!code) {
                fprintf(stderr, "send_input: no key \"%s\" on this display\n", argv[i + 1]);
                rc = 2;
                break;
            }
            sendKey(display, window, KeyPress, code);
            sendKey(display, window, KeyRelease, code);
            i += 2;
        } else {
            fprintf(stderr, "send_input: cannot read the step \"%s\"\n", argv[i]);
            rc = 2;
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return rc;
}
