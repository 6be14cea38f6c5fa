#include "platform/linux/shortcut_x11.hpp"

#include "platform/linux/shortcut.hpp"

#include <cctype>
#include <vector>

#include "tray/quick_add_shortcut.hpp"

// Xlib last: it defines macros (Status, None, ...) that clash with our names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <glib-unix.h>
#undef Status

namespace olvary::platform {

namespace {

// The one grab of the process, over a connection of its own.
struct X11Grab {
    App* app = nullptr;
    Display* display = nullptr;
    KeyCode keycode = 0;
    unsigned modifiers = 0;   // the combination's
    unsigned lock_masks = 0;  // Caps, Num and Scroll Lock: never part of the combination
    tray::HeldShortcut key;   // a press was delivered and its release not yet seen
    guint source = 0;
};
X11Grab g_grab;

// Errors of our own connection while grabbing; every other connection's
// errors go to the handler that was installed before (GDK's).
struct ErrorTrap {
    Display* display = nullptr;
    int first_error = Success;
    XErrorHandler previous = nullptr;
};
ErrorTrap* g_trap = nullptr;

int trap_errors(Display* display, XErrorEvent* event) {
    if (g_trap && display == g_trap->display) {
        if (g_trap->first_error == Success) g_trap->first_error = event->error_code;
        return 0;
    }
    if (g_trap && g_trap->previous) return g_trap->previous(display, event);
    return 0;
}

unsigned modifier_mask_of(Display* display, KeySym keysym) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    unsigned mask = 0;
    for (int mod = 0; mod < 8 && mask == 0; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[mod * map->max_keypermod + k] == code) {
                mask = 1u << mod;
                break;
            }
    XFreeModifiermap(map);
    return mask;
}

void handle_event(X11Grab& f, XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return;
    if (event.xkey.keycode != f.keycode) return;  // modifier keys seen during the active grab
    const tray::Shortcut s = x11_shortcut_of_state(event.xkey.state, f.lock_masks);
    // Without detectable auto-repeat the server sends a release right before
    // each repeated press, with the same time stamp: that is no release.
    if (event.type == KeyRelease && XEventsQueued(f.display, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(f.display, &next);
        if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode && next.xkey.time == event.xkey.time) {
            XNextEvent(f.display, &next);
            return;
        }
    }
    const auto reported = event.type == KeyPress ? tray::ShortcutState::Pressed : tray::ShortcutState::Released;
    if (auto state = tray::pair_shortcut_event(f.key, reported)) deliver_shortcut_event(*f.app, s, *state);
}

gboolean drain_events(gpointer data) {
    auto* f = static_cast<X11Grab*>(data);
    while (f->display && XPending(f->display) > 0) {
        XEvent event;
        XNextEvent(f->display, &event);
        handle_event(*f, event);
    }
    return G_SOURCE_CONTINUE;
}

gboolean on_display_readable(gint, GIOCondition condition, gpointer data) {
    if (condition & (G_IO_HUP | G_IO_ERR)) return G_SOURCE_REMOVE;  // the X server went away
    return drain_events(data);
}

std::string x_error_text(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

}  // namespace

std::optional<X11KeyGrab> x11_key_grab(const tray::KeyCombination& combination) {
    const KeySym keysym = XStringToKeysym(combination.key.c_str());
    if (keysym == NoSymbol) return std::nullopt;
    X11KeyGrab grab{0, keysym};
    for (tray::Modifier m : combination.modifiers) switch (m) {
            case tray::kControl: grab.modifiers |= ControlMask; break;
            case tray::kShift: grab.modifiers |= ShiftMask; break;
            case tray::kAlt: grab.modifiers |= Mod1Mask; break;
            case tray::kSuper: grab.modifiers |= Mod4Mask; break;
        }
    return grab;
}

std::vector<unsigned> x11_grab_masks(unsigned modifiers, unsigned lock_masks) {
    std::vector<unsigned> masks;
    for (unsigned extra : lock_combinations(lock_masks & ~modifiers)) masks.push_back(modifiers | extra);
    return masks;
}

tray::Shortcut x11_shortcut_of_state(unsigned state, unsigned lock_masks) {
    state &= ~lock_masks;
    tray::Shortcut s{0, tray::Key::Space};
    if (state & ControlMask) s.modifiers |= tray::kControl;
    if (state & ShiftMask) s.modifiers |= tray::kShift;
    if (state & Mod1Mask) s.modifiers |= tray::kAlt;
    // Any other modifier still held makes it a different combination.
    if (state & (Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask)) s.modifiers |= tray::kSuper;
    return s;
}

std::vector<unsigned> lock_combinations(unsigned lock_masks) {
    std::vector<unsigned> bits;
    for (unsigned bit = 1; bit != 0 && bit <= lock_masks; bit <<= 1)
        if (lock_masks & bit) bits.push_back(bit);
    std::vector<unsigned> combos;
    for (unsigned subset = 0; subset < (1u << bits.size()); ++subset) {
        unsigned mask = 0;
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (subset & (1u << i)) mask |= bits[i];
        combos.push_back(mask);
    }
    return combos;
}

Status register_quick_add_shortcut(App& app) {
    if (!app.shortcut)
        return std::unexpected("Unable to register hotkey: the global-shortcut facility is not installed");
    X11Grab* f = &g_grab;
    if (f->display) return {};

    const char* name = nullptr;
    if (GdkDisplay* gdk = gdk_display_get_default()) name = gdk_display_get_name(gdk);
    // A connection of our own: its events are the grabs' only, read without
    // getting in GDK's way.
    Display* display = XOpenDisplay(name);
    if (!display) return std::unexpected("Unable to register hotkey: cannot open the X display");

    const tray::KeyCombination combination = tray::quick_add_combination();
    const auto grab = x11_key_grab(combination);
    const KeyCode keycode = grab ? XKeysymToKeycode(display, grab->keysym) : 0;
    if (keycode == 0) {
        XCloseDisplay(display);
        std::string key = combination.key;
        if (!key.empty()) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        return std::unexpected("Unable to register hotkey: the keyboard has no " + key + " key");
    }
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);

    const unsigned locks = LockMask | modifier_mask_of(display, XK_Num_Lock) | modifier_mask_of(display, XK_Scroll_Lock);
    const Window root = DefaultRootWindow(display);
    const auto masks = x11_grab_masks(grab->modifiers, locks);

    XSync(display, False);
    ErrorTrap trap{display, Success, nullptr};
    g_trap = &trap;
    trap.previous = XSetErrorHandler(trap_errors);
    for (unsigned mask : masks) XGrabKey(display, keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (trap.first_error != Success) {
        for (unsigned mask : masks) XUngrabKey(display, keycode, mask, root);
        XSync(display, False);
    }
    XSetErrorHandler(trap.previous);
    g_trap = nullptr;

    if (trap.first_error != Success) {
        std::string text = trap.first_error == BadAccess
                               ? "HotKey already registered: " + tray::describe_shortcut(tray::kQuickAddShortcut)
                               : "Unable to register hotkey: " + x_error_text(display, trap.first_error);
        XCloseDisplay(display);
        return std::unexpected(text);
    }

    // When the X server goes, the main display's loss ends the program; this
    // connection only has to stay quiet until then (Xlib's default ends the
    // process with status 1).
    XSetIOErrorExitHandler(display, [](Display*, void*) {}, nullptr);
    f->app = &app;
    f->display = display;
    f->keycode = keycode;
    f->modifiers = grab->modifiers;
    f->lock_masks = locks & ~grab->modifiers;
    f->source = g_unix_fd_add(ConnectionNumber(display), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                              on_display_readable, f);
    // XSync may already have queued events that the fd will not announce.
    g_idle_add(
        [](gpointer data) -> gboolean {
            drain_events(data);
            return G_SOURCE_REMOVE;
        },
        f);
    return {};
}

void unregister_quick_add_shortcut(App&) {
    X11Grab* f = &g_grab;
    if (!f->display) return;
    if (f->source) g_source_remove(f->source);
    f->source = 0;
    const Window root = DefaultRootWindow(f->display);
    for (unsigned mask : x11_grab_masks(f->modifiers, f->lock_masks)) XUngrabKey(f->display, f->keycode, mask, root);
    // Closing the connection ends its grabs too; the ungrab says it plainly.
    XCloseDisplay(f->display);
    f->display = nullptr;
    f->key = {};
}

}  // namespace olvary::platform
