#include "platform/PowerOff.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace Platform {

bool powerOff()
{
    return powerOff(QDBusConnection::systemBus());
}

bool powerOff(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // interactive = false: no password prompt; without the right, logind refuses at once.
    call << false;
    // The request is made on the UI thread; a bus that does not answer must not hang the program.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace Platform
