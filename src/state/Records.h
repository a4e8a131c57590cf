#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <limits>

// The records keep whole numbers (times included) in 32 signed bits; a number from outside that does
// not fit is held at the nearest end instead of wrapping.
inline qint32 int32Of(qint64 value)
{
    return static_cast<qint32>(
        std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// The record of every row of the own and friend chair lists.
// Invariant: when GuestType <= 0, Ask, State, Ha, EndTime, Min, Prop and Num are 0 and Steal is false.
struct ChairRecord {
    qint32 Id = 0;
    qint32 X = 0; // 1 for a rest chair, anything else for a work chair
    qint32 Y = 0;
    qint32 Level = 0;
    bool Lu = false;
    qint32 GuestId = 0;
    qint32 GuestType = 0; // key of the guest table; 0 or less: the chair is empty
    qint32 Ask = 0;
    qint32 State = 0;
    qint32 Ha = 0;
    qint32 EndTime = 0; // Beijing Unix time at which the guest's stay ends; 0 when none
    qint32 Min = 0;
    qint32 Prop = 0;
    qint32 Num = 0;
    bool Steal = false;
};

// The record of every row of the friend list.
struct FriendRecord {
    qint32 Exp = 0;
    QByteArray Floors; // "id|type" pairs as the friend list gives them; at most 255 bytes
    qint32 UFrom = 0;  // 1: Qzone; anything else: Pengyou
    qint64 Uid = 0;
    QString Nickname; // at most 40 GBK bytes
    qint32 LeaveTime = 0;
    qint32 ActionTime = 0; // 0: never visited, due at once
    bool Need = false;
    bool White = false; // protected ("加入保护")

    bool isQzone() const { return UFrom == 1; }
};

struct ErrorEntry {
    qint32 id = 0;
    QString text; // at most 255 GBK bytes
};

struct GuestEntry {
    qint32 f = 0; // guest type id
    qint32 e = 0;
    qint32 g = 0;
    qint32 i = 0;
    qint32 lv = 0;
    QString name; // at most 41 GBK bytes
};

struct PropEntry {
    qint32 id = 0;
    QString name; // at most 41 GBK bytes
};

struct TaskEntry {
    qint32 id = 0;
    QString info; // at most 83 GBK bytes
    qint32 g = 0;
    qint32 t = 0;
    qint32 fu = 0;
    qint32 la = 0;
};
