#pragma once

#include <QList>
#include <QString>

// What the program tells its user away from the machine: one message per event, sent to every channel of
// the data folder's notify.xml. The texts are the log's own where the log has one.
enum class MessageEvent {
    PictureCodeWanted, // a sign-in waits for a picture code (link: the dashboard's page to type it)
    SignInRefused,     // signing in again was refused, after the first back-off
    PlayStopped,       // the worker stopped after an error
    NetworkGone,       // the network has been gone for longer than the set minutes
    NetworkBack,       // ... and answers again
    UpdateRequired,    // the update server requires a newer program
    DailySummary,      // the day's figures from the ledger, at the set hour
    Test,              // the options dialog's 测试 button
};

struct Message {
    MessageEvent event = MessageEvent::Test;
    QString title;
    QString text;
    QString account; // the QQ number, empty when the message is about no account
    QString state;   // the worker's state as the status record words it ("运行中", ...)
    QString link;    // an address the user may open (the dashboard's page), or empty
};

// Which events are sent and when; read from notify.xml beside its channels.
struct MessageRules {
    QList<MessageEvent> enabled{MessageEvent::PictureCodeWanted, MessageEvent::SignInRefused,
                                MessageEvent::PlayStopped,       MessageEvent::NetworkGone,
                                MessageEvent::NetworkBack,       MessageEvent::UpdateRequired,
                                MessageEvent::DailySummary};
    int networkGoneMinutes = 10;
    int summaryHour = 21; // local time, 0-23
    QString dashboardUrl; // the dashboard's address as the user's phone reaches it; empty for none

    bool isOn(MessageEvent event) const { return event == MessageEvent::Test || enabled.contains(event); }
};

// Where messages are handed to. post() never blocks play: it queues, and returns false only when the
// queue is full or the sender has stopped (the message is then dropped, and the log says so).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual bool post(const Message& message) = 0;
};
