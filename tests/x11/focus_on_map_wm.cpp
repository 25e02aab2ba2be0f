/* The least window manager a desktop has, for tests under Xvfb: it maps every top-level window that asks
 * to be mapped, passes configure requests through, and gives a window the keyboard focus as soon as it is
 * mapped (as desktop window managers do for a new window). Prints "ready" once it holds the root window's
 * redirection, and runs until it is killed or the display goes away. */
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <stdio.h>

static int anotherManager = 0;

static int onError(Display* display, XErrorEvent* error)
{
    (void)display;
    /* Only one client may redirect the root window's children: another manager holds it. */
    if (error->error_code == BadAccess && error->request_code == X_ChangeWindowAttributes)
        anotherManager = 1;
    /* Otherwise a window that went away between its request and the answer: nothing to do. */
    return 0;
}

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "focus_on_map_wm: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(onError);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (anotherManager) {
        fprintf(stderr, "focus_on_map_wm: another window manager runs on this display\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapRequest:
            XMapWindow(display, event.xmaprequest.window);
            break;
        case MapNotify:
            if (event.xmap.event == root && !event.xmap.override_redirect)
                XSetInputFocus(display, event.xmap.window, RevertToPointerRoot, CurrentTime);
            break;
        case ConfigureRequest: {
            XWindowChanges changes;
            changes.x = event.xconfigurerequest.x;
            changes.y = event.xconfigurerequest.y;
            changes.width = event.xconfigurerequest.width;
            changes.height = event.xconfigurerequest.height;
            changes.border_width = event.xconfigurerequest.border_width;
            changes.sibling = event.xconfigurerequest.above;
            changes.stack_mode = event.xconfigurerequest.detail;
            XConfigureWindow(display, event.xconfigurerequest.window,
                             (unsigned)event.xconfigurerequest.value_mask, &changes);
            break;
        }
        default:
            break;
        }
        XFlush(display);
    }
}
