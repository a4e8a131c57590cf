#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <vector>

// A system-wide hot key: pressing it anywhere on the desktop emits activated(). On X11 the key is
// grabbed on the root window; elsewhere (Wayland, the offscreen platform) registration is refused.
// Registered keys stay registered for the object's life.
class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum Modifier { Alt = 1, Ctrl = 2, Shift = 4 };

    explicit GlobalHotKey(QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // key: a Qt::Key; modifiers: a sum of Modifier. False when the system refuses the key (no X11,
    // a key it cannot map, or another program holds it).
    virtual bool registerKey(int key, int modifiers);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activated();

private:
    struct Grab {
        quint8 keycode;
        quint16 state;
    };
    std::vector<Grab> m_grabs;
    bool m_filterInstalled = false;
};
