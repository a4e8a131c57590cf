#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// What set the next own-care time. The care driver writes it next to NextCareTime as it goes over
// the floors: only the last floor's chairs are still in the shown state afterwards, so the reason has to
// be noted while the floor that gave it is on screen.
struct CareDue {
    enum class Kind {
        FirstCare,     // nothing cared for yet in this sign-in: care starts the first pass
        Round,         // no guest ends sooner than the regular round
        GuestFinishes, // the guest on a work chair ends its stay
        EmptyChair,    // a work chair was left empty: care tries again after a rest
    };
    Kind kind = Kind::FirstCare;
    QString floorId; // the own floor's id, as MyFloors gives it
    int chair = 0;   // 1-based row in the floor's work chair list
    int rest = 0;    // EmptyChair: the seconds (TimeSleep) care waits before it tries that chair again
};

// A friend the scan will visit, and the pass that reaches it.
struct FriendDue {
    QString nickname;
    qint64 uid = 0;
    bool qzone = false;
    qint32 time = 0; // Beijing Unix time of the pass that visits it
};

// What the worker does next and when, as decided at the end of a pass.
struct WorkPlan {
    qint32 plannedAt = 0; // when the plan was made (Beijing Unix time); 0: no plan yet
    qint32 wakeTime = 0;  // the next pass starts here; at or before plannedAt: at once, no sleep
    qint32 careTime = 0;  // own care is due here
    CareDue care;
    bool fortuneBabyReady = false;  // an empty chair that the fortune baby fills at that care
    std::vector<FriendDue> friends; // the next few friends due, soonest first

    bool isSet() const { return plannedAt > 0; }
    bool sleeps() const { return wakeTime > plannedAt; }
    // The next pass cares for the own floors (rather than only walking the friends).
    bool wakesForCare() const { return careTime <= wakeTime; }
};

// "HH:mm:ss" of a Unix time in the machine's local time, as every shown time.
QString beijingClockText(qint32 seconds);
// The reason of the care time in words: "floor 101 chair 3", "fortune baby ready" …
QString careReasonText(const WorkPlan& plan);
// The line the program without a window prints as the worker goes to sleep, e.g.
// "sleeping until 15:42:10: next own care, floor 101 chair 3", then the friends due (one more
// line); "next pass at once: …" when there is nothing to sleep for.
QString planLine(const WorkPlan& plan);
// The same plan for the window (its status bar), in the window's language.
QString planToolTip(const WorkPlan& plan);
