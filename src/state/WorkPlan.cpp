/*
 * Renders one WorkPlan for two displays through parallel sets of functions: planLine and
 * careReasonText look their wording up for translation, while planToolTip and careReasonZh build
 * fixed Chinese text. Both sides take clock times from beijingClockText and names from friendName,
 * and choose their wording by how wakeTime, careTime and plannedAt compare. Nothing here changes a
 * plan or keeps state. A new CareDue kind needs a case in both reason functions.
 */
#include "state/WorkPlan.h"

#include "core/ShownText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

namespace {

// An empty nickname falls back to the uid, so the entry still names someone. Other nicknames go
// through oneLineText first, because both displays use line breaks to separate their parts.
QString friendName(const FriendDue& f)
{
    return f.nickname.isEmpty() ? QString::number(f.uid) : oneLineText(f.nickname);
}

// The reason in the window's language.
QString careReasonZh(const WorkPlan& plan)
{
    const CareDue& care = plan.care;
    switch (care.kind) {
    case CareDue::Kind::FirstCare:
        return QStringLiteral("本次登录的首次护理");
    case CareDue::Kind::Round:
        return QStringLiteral("例行护理");
    case CareDue::Kind::GuestFinishes:
        return QStringLiteral("%1楼层第%2把工作椅的顾客完成").arg(care.floorId).arg(care.chair);
    case CareDue::Kind::EmptyChair: {
        QString chair = QStringLiteral("%1楼层第%2把工作椅空着").arg(care.floorId).arg(care.chair);
        // With floor 101, chair 3 and a rest of 30 the text ends in "休息30秒后再试"; a rest of 0 leaves
        // that part out.
        if (care.rest > 0)
            chair += QStringLiteral("，休息%1秒后再试").arg(care.rest);
        return plan.fortuneBabyReady ? QStringLiteral("招财宝宝就绪，") + chair : chair;
    }
    }
    // Reached only by a value outside the enum. Having no default case lets a compiler warn when a
    // new kind is not handled.
    return {};
}

} // namespace

QString beijingClockText(qint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds)).toString(QStringLiteral("HH:mm:ss"));
}

// The program without a window says these in its user's language (its translation file); the window
// has its own Chinese words (planToolTip).
QString careReasonText(const WorkPlan& plan)
{
    const CareDue& care = plan.care;
    switch (care.kind) {
    case CareDue::Kind::FirstCare:
        return QCoreApplication::translate("WorkPlan", "first care of this sign-in");
    case CareDue::Kind::Round:
        return QCoreApplication::translate("WorkPlan", "regular round");
    case CareDue::Kind::GuestFinishes:
        return QCoreApplication::translate("WorkPlan", "floor %1 chair %2").arg(care.floorId).arg(care.chair);
    case CareDue::Kind::EmptyChair: {
        QString chair =
            QCoreApplication::translate("WorkPlan", "floor %1 chair %2 empty").arg(care.floorId).arg(care.chair);
        // The finished chair text becomes %1 of a larger sentence, so a translation is free to put
        // the rest before or after it.
        if (care.rest > 0)
            chair = QCoreApplication::translate("WorkPlan", "%1, tried again after a %2 s rest")
                        .arg(chair, QString::number(care.rest));
        return plan.fortuneBabyReady ? QCoreApplication::translate("WorkPlan", "fortune baby ready, %1").arg(chair)
                                     : chair;
    }
    }
    return {};
}

// Does not test isSet(): a default plan would read as "next pass at once" with the first care as
// its reason, so pass a plan that has been made.
QString planLine(const WorkPlan& plan)
{
    const QString when =
        plan.sleeps()
            ? QCoreApplication::translate("WorkPlan", "sleeping until %1").arg(beijingClockText(plan.wakeTime))
            : QCoreApplication::translate("WorkPlan", "next pass at once");
    QString line;
    // A tie goes to own care: with wakeTime 1060, a careTime of 1060 takes this branch, while 1200
    // names the first friend and then gives the care time.
    if (plan.wakesForCare()) {
        line = QCoreApplication::translate("WorkPlan", "%1: next own care, %2").arg(when, careReasonText(plan));
    } else {
        // A friend comes first; the care time follows.
        line = QCoreApplication::translate("WorkPlan", "%1: next friend %2; own care at %3, %4")
                   .arg(when, plan.friends.empty() ? QString() : friendName(plan.friends.front()),
                        beijingClockText(plan.careTime), careReasonText(plan));
    }
    QStringList friends;
    for (const FriendDue& f : plan.friends)
        friends << friendName(f) + QLatin1Char(' ') + beijingClockText(f.time);
    line += QLatin1Char('\n') + QCoreApplication::translate("WorkPlan", "  friends due: %1")
                                    .arg(friends.isEmpty() ? QCoreApplication::translate("WorkPlan", "none")
                                                           : friends.join(QStringLiteral(", ")));
    return line;
}

QString planToolTip(const WorkPlan& plan)
{
    if (!plan.isSet())
        return {};
    QStringList lines;
    lines << (plan.sleeps() ? QStringLiteral("下次执行：%1").arg(beijingClockText(plan.wakeTime))
                            : QStringLiteral("下次执行：立即"));
    // Compared with plannedAt, not wakeTime, so care that was already due when the plan was made
    // reads as at once.
    const QString careAt = plan.careTime > plan.plannedAt ? beijingClockText(plan.careTime) : QStringLiteral("立即");
    lines << QStringLiteral("护理自己：%1（%2）").arg(careAt, careReasonZh(plan));
    if (plan.friends.empty()) {
        lines << QStringLiteral("待访问好友：无");
    } else {
        lines << QStringLiteral("待访问好友：");
        for (const FriendDue& f : plan.friends)
            lines << QStringLiteral("  %1  %2").arg(beijingClockText(f.time), friendName(f));
    }
    return lines.join(QLatin1Char('\n'));
}
