/* What the X test tools share: an error handler that skips a window gone between the listing and a look
 * at it, and the match of a window's title. */
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>

static int ignoreGoneWindows(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

static int titled(Display* display, Window window, const char* title)
{
    XTextProperty name;
    int match = 0;
    if (XGetWMName(display, window, &name) && name.value) {
        match = strcmp((const char*)name.value, title) == 0;
        XFree(name.value);
    }
    return match;
}
