// The power-off request, sent to a stand-in for logind on a private peer-to-peer D-Bus connection.
// These tests only ever hand PowerOff a connection of their own: never the system bus.
#include "platform/PowerOff.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Answers org.freedesktop.login1.Manager.PowerOff the way logind does: an empty reply when it
// grants the request, an error when the caller is not allowed.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    std::atomic<int> calls{0};
    std::atomic<int> interactiveCalls{0};
    std::atomic<bool> refuse{false};

public slots:
    void PowerOff(bool interactive)
    {
        ++calls;
        if (interactive)
            ++interactiveCalls;
        if (refuse)
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("Access denied"));
    }
};

// The stand-in lives on its own thread, so the blocking request from the test's thread gets its answer.
class PrivateBus {
public:
    PrivateBus()
    {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                m_server = new QDBusServer(QStringLiteral("unix:dir=") + m_dir.path());
                m_server->setAnonymousAuthenticationAllowed(true);
                m_logind = new FakeLogind;
                QObject::connect(m_server, &QDBusServer::newConnection, m_server, [this](QDBusConnection c) {
                    c.registerObject(QStringLiteral("/org/freedesktop/login1"), m_logind,
                                     QDBusConnection::ExportAllSlots);
                });
                m_address = m_server->address();
            },
            Qt::BlockingQueuedConnection);
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromPeer(QStringLiteral("tallo-test-peer"));
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                delete m_server;
                delete m_logind;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QDBusConnection connect() const
    {
        return QDBusConnection::connectToPeer(m_address, QStringLiteral("tallo-test-peer"));
    }
    FakeLogind& logind() { return *m_logind; }

private:
    QTemporaryDir m_dir;
    QThread m_thread;
    QObject m_anchor;
    QDBusServer* m_server = nullptr;
    FakeLogind* m_logind = nullptr;
    QString m_address;
};

TEST(PowerOff, AsksLogindWithoutInteraction)
{
    PrivateBus bus;
    const QDBusConnection peer = bus.connect();
    ASSERT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();
    EXPECT_TRUE(Platform::powerOff(peer));
    EXPECT_EQ(bus.logind().calls.load(), 1);
    EXPECT_EQ(bus.logind().interactiveCalls.load(), 0);
}

TEST(PowerOff, RefusalIsReportedAsFalse)
{
    PrivateBus bus;
    bus.logind().refuse = true;
    const QDBusConnection peer = bus.connect();
    ASSERT_TRUE(peer.isConnected());
    EXPECT_FALSE(Platform::powerOff(peer));
    EXPECT_EQ(bus.logind().calls.load(), 1);
}

TEST(PowerOff, NoBusIsReportedAsFalse)
{
    QTemporaryDir dir;
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-such-socket")), QStringLiteral("tallo-no-bus"));
    EXPECT_FALSE(nowhere.isConnected());
    EXPECT_FALSE(Platform::powerOff(nowhere));
    QDBusConnection::disconnectFromBus(QStringLiteral("tallo-no-bus"));
}

} // namespace

#include "power_off_tests.moc"
