#pragma once

#include "state/Records.h"

#include <QByteArray>
#include <QString>

// A row of the friend list: uid, network (1 Qzone, else Pengyou), nickname (UTF-8) and floors ("id|type"
// pairs).
inline FriendRecord friendOf(qint64 uid, qint32 from, const char* nick, const QByteArray& floors = {})
{
    FriendRecord f;
    f.Uid = uid;
    f.UFrom = from;
    f.Nickname = QString::fromUtf8(nick);
    f.Floors = floors;
    return f;
}
