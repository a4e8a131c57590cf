#include "timers/UnitTimerDown.h"

#include "core/Clock.h"
#include "core/UnitQQ.h"

#include <thread>

QString TTimeDownThread::Text(qint64 secondsLeft)
{
    return QString::number(secondsLeft) + QStringLiteral("秒后，执行下一操作。");
}

void TTimeDownThread::Execute(qint32 targetTime, Clock& clock, const ShowText& show)
{
    for (;;) {
        const qint64 now = BeijingNow(clock);
        if (targetTime < now)
            return;
        show(Text(qint64(targetTime) - now));
        clock.sleepMs(1000);
    }
}

void TTimeDownThread::Start(qint32 targetTime, Clock& clock, ShowText show)
{
    // Detached on purpose: the countdown owns nothing but its copy of the arguments, runs to its
    // target whatever the worker does, and must never delay the program's exit.
    std::thread([targetTime, &clock, show = std::move(show)] { Execute(targetTime, clock, show); }).detach();
}
