/*
 * Turns a Qt key with modifiers into a key grab on the X11 root window, so the press arrives
 * whichever window has the focus. registerKey() goes from Qt key to keysym to keycode, grabs that
 * once per lock-key combination and notes it in m_grabs. nativeEventFilter() matches incoming
 * presses against that list and queues activated(); the destructor releases the grabs. Without xcb
 * support or an X11 connection, registerKey() returns false.
 */
#include "platform/GlobalHotKey.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

namespace {
#if QT_CONFIG(xcb)
// The modifiers compared when a press arrives. Lock bits are left out, so Control with Caps Lock
// on (0x04 | 0x02) still reduces to 0x04.
constexpr quint16 RelevantMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// Caps Lock and Num Lock (usually Mod2) must not stop the key from working, so every combination
// of them is grabbed too.
constexpr quint16 LockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Null without an application object or when Qt runs on a platform other than X11, such as
// Wayland.
xcb_connection_t* x11Connection()
{
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Qt letter keys have uppercase codes while the unshifted keyboard position holds the lowercase
// keysym, so Key_A (0x41) becomes XK_a (0x61). Zero means the key has no mapping here.
quint32 keysymOf(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<quint32>(key - Qt::Key_A) + XK_a;
    // The rest of printable ASCII has the same code as a Qt key and as an X keysym.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return static_cast<quint32>(key);
    // Both ranges are contiguous, so Key_F5 lies 4 past Key_F1 and lands on XK_F5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<quint32>(key - Qt::Key_F1) + XK_F1;
    switch (key) {
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Tab:
        return XK_Tab;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    case Qt::Key_Return:
        return XK_Return;
    case Qt::Key_Enter:
        return XK_KP_Enter;
    case Qt::Key_Insert:
        return XK_Insert;
    case Qt::Key_Delete:
        return XK_Delete;
    case Qt::Key_Pause:
        return XK_Pause;
    case Qt::Key_Print:
        return XK_Print;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Down:
        return XK_Down;
    case Qt::Key_PageUp:
        return XK_Page_Up;
    case Qt::Key_PageDown:
        return XK_Page_Down;
    default:
        return 0;
    }
}

// The keycode that produces the keysym, preferring an unshifted position.
quint8 keycodeOf(xcb_connection_t* connection, quint32 keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // The caller owns an xcb reply and must release it with free().
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<quint8>(count)), nullptr),
        &std::free);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perKeycode = reply->keysyms_per_keycode;
    // The table is flat: with 7 keysyms per keycode and first = 8, level 1 of keycode 10 is at 2 *
    // 7 + 1 = 15. Levels form the outer loop, so a level 0 match beats a lower keycode that has
    // the keysym only at level 1.
    for (int level = 0; level < perKeycode; ++level) {
        for (int i = 0; i < count; ++i) {
            if (syms[i * perKeycode + level] == keysym)
                return static_cast<quint8>(first + i);
        }
    }
    return 0;
}

// Alt is taken as Mod1, so Ctrl with Alt gives 0x04 | 0x08 = 0x0c.
quint16 stateOf(int modifiers)
{
    quint16 state = 0;
    if (modifiers & GlobalHotKey::Alt)
        state |= XCB_MOD_MASK_1;
    if (modifiers & GlobalHotKey::Ctrl)
        state |= XCB_MOD_MASK_CONTROL;
    if (modifiers & GlobalHotKey::Shift)
        state |= XCB_MOD_MASK_SHIFT;
    return state;
}

// The checked request waits for the server's verdict, so a combination another client already
// holds shows up here as an error.
bool grab(xcb_connection_t* connection, xcb_window_t root, quint8 keycode, quint16 state)
{
    const xcb_void_cookie_t cookie =
        xcb_grab_key_checked(connection, 1, root, state, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    if (!error)
        return true;
    std::free(error);
    return false;
}
#endif
} // namespace

GlobalHotKey::GlobalHotKey(QObject* parent) : QObject(parent) {}

GlobalHotKey::~GlobalHotKey()
{
#if QT_CONFIG(xcb)
    if (xcb_connection_t* connection = x11Connection()) {
        const xcb_window_t root = rootWindow(connection);
        for (const Grab& g : m_grabs) {
            for (const quint16 variant : LockVariants)
                xcb_ungrab_key(connection, g.keycode, root, g.state | variant);
        }
        // Ungrab requests are only buffered until flushed.
        xcb_flush(connection);
    }
#endif
}

bool GlobalHotKey::registerKey(int key, int modifiers)
{
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    const quint32 keysym = keysymOf(key);
    // Zero can mean "none" at both steps because X keycodes start at 8.
    const quint8 keycode = keysym ? keycodeOf(connection, keysym) : 0;
    if (!keycode)
        return false;
    const quint16 state = stateOf(modifiers);
    const xcb_window_t root = rootWindow(connection);
    for (const quint16 variant : LockVariants) {
        if (!grab(connection, root, keycode, state | variant)) {
            // Half a registration would fire only with some lock keys on: take back what was grabbed.
            for (const quint16 undo : LockVariants) {
                // Variants from the refused one onwards were never grabbed, so if the third fails
                // only the first two are released.
                if (undo == variant)
                    break;
                xcb_ungrab_key(connection, keycode, root, state | undo);
            }
            xcb_flush(connection);
            return false;
        }
    }
    // Noted only once every variant is grabbed, and without lock bits, as nativeEventFilter()
    // compares it.
    m_grabs.push_back({keycode, state});
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return true;
#else
    Q_UNUSED(key);
    Q_UNUSED(modifiers);
    return false;
#endif
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
#if QT_CONFIG(xcb)
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only flags events made with SendEvent; the remaining bits are the event code.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    for (const Grab& g : m_grabs) {
        if (press->detail == g.keycode && (press->state & RelevantMask) == g.state) {
            // Reacting may show or hide windows: not from inside the native event dispatch.
            QMetaObject::invokeMethod(this, &GlobalHotKey::activated, Qt::QueuedConnection);
            // True ends the handling of this press, so Qt does not process it further.
            return true;
        }
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}
