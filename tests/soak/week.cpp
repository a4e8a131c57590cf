// A week unattended: the program plays seven game days against the bundled world on its fast clock
// (the program in a child process on the same game time), while the world's network goes down for an
// hour each day and its QQ sign-ins end half an hour short of a day after they begin; one of the sign-ins again has to
// type a picture code, which this harness writes into the file the program names. At the end, one line:
//   week: days 7 daily-events D signins S picture-codes P outage-requests R passes N crashes C rss-growth G% ok|fail
// ok: the daily events of every day done (the world's record of each day), a sign-in again after each
// ended one, at most a dozen connections in each outage, no crash or hang, memory within a tenth of
// the first day's, every written file whole, and the messages of notify.xml at this harness's webhook:
// one per event the program's log shows (the picture code, an outage waited out longer than the set
// minutes and its end, a sign-in again refused twice, play stopped) and one summary of each day. A
// non-zero exit and a few lines on what broke otherwise.
//
//   tallo_week [--days N] [--speed X] [--seed S] [--zone TZ] [--world-ahead SECONDS]
// The program runs in the zone given (UTC unless told), the world's clock SECONDS ahead of the
// program's (2 unless told; negative: behind).
// WEEK_TRACE=1 in the environment echoes every line the program writes, with the game time.
#include "PlainWebhook.h"
#include "RawHttpServer.h"
#include "SoakParts.h"

#include "notify/NotifySettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

namespace {

constexpr qint64 Day = 86400;
constexpr qint64 OutageSeconds = 3600;
// Half an hour short of a day: each sign-in again comes before the midnight after it (and earlier each
// day), so a day's events are the midnight's to do; a sign-in again opens the start page too and would
// take a day's events that the midnight missed.
constexpr qint64 SignInLifetime = Day - 30 * 60;
// A sign-in again may be refused and waited for (1, 5, 15, 60 minutes); it comes within this much game
// time of the end of the one before.
constexpr qint64 SignInAgainWithin = 3 * 3600;
// One that is not refused is made at the first call after the end.
constexpr qint64 SignInAgainFirstTry = 15 * 60;
constexpr qint64 MostOutageConnections = 12;
// The messages' rules: the network gone this many minutes is told; the day's summary at this hour (the
// program's local time).
constexpr int NetworkGoneMinutes = 10;
constexpr int SummaryHour = 21;
const QString DashboardUrl = QStringLiteral("http://192.168.1.5:8080");
constexpr double MostRssGrowthPercent = 10;

// The first game day begins at Beijing midnight; the program starts five minutes into it, and the run
// ends half an hour into the day after the last, so that every played day is in the world's records
// and the sign-in that ends at the start of that day has been made again.
const QDateTime FirstDay(QDate(2026, 12, 14), QTime(0, 0), QTimeZone(8 * 3600));
constexpr qint64 StartOffset = 5 * 60;
constexpr qint64 EndOffset = 30 * 60;
// The outage of each day, from 03:00 Beijing time.
constexpr qint64 OutageOffset = 3 * 3600;

struct SignIn {
    qint64 at = 0;        // world time
    QString code;         // the code it was sent with
    bool picture = false; // the code was read off a picture (handed over by this harness)
};

// What the world's journal shows, read as it goes (the journal keeps only its newest entries).
struct Watch {
    qint64 doneUpTo = 0;
    std::set<qint64> done;
    qint64 requests = 0;
    std::vector<SignIn> signIns;
};

void readJournal(tallosim::GameWorld& world, Watch& watch, const std::set<QString>& pictureCodes)
{
    for (const tallosim::JournalEntry& entry : world.journal().entries(watch.doneUpTo)) {
        if (entry.status == 0 || watch.done.count(entry.seq))
            continue;
        watch.done.insert(entry.seq);
        ++watch.requests;
        if (entry.endpoint != QLatin1String("/login") || !entry.answer.startsWith("ptuiCB('0'"))
            continue;
        const QString target = entry.target;
        const QString code =
            QUrlQuery(target.mid(target.indexOf(QLatin1Char('?')) + 1)).queryItemValue(QStringLiteral("verifycode"));
        watch.signIns.push_back({entry.worldTime, code, pictureCodes.count(code.toUpper()) > 0});
    }
    while (watch.done.count(watch.doneUpTo + 1))
        watch.done.erase(++watch.doneUpTo);
}

struct DayCheck {
    QString date;
    bool found = false;
    bool hire = false;
    bool milk = false;
    int cards = 0;
    int task = 0;
    bool done() const { return found && hire && milk && cards > 0; }
};

// The world's record of each played day for the demo user, and last the day the run ended in (its
// daily events done in its first half hour).
std::vector<DayCheck> playedDays(tallosim::GameWorld& world, int days)
{
    std::vector<DayCheck> checks;
    for (int d = 0; d <= days; ++d)
        checks.push_back({FirstDay.addDays(d).toTimeZone(QTimeZone(8 * 3600)).date().toString(Qt::ISODate)});
    const QJsonObject state = QJsonDocument::fromJson(world.stateJson()).object();
    for (const QJsonValue user : state.value(QStringLiteral("users")).toArray()) {
        const QJsonObject u = user.toObject();
        if (u.value(QStringLiteral("uid")).toInteger() != world.demoUid())
            continue;
        DayCheck& today = checks.back();
        if (u.value(QStringLiteral("day")).toString() == today.date) {
            today.found = true;
            today.hire = u.value(QStringLiteral("hire")).toInt() <= 0;
            today.milk = u.value(QStringLiteral("milk")).toInt() <= 0;
            today.cards = 3 - u.value(QStringLiteral("cards")).toInt(); // the day's three, less those left
            today.task = u.value(QStringLiteral("task")).toInt();
        }
        for (const QJsonValue day : user.toObject().value(QStringLiteral("days")).toArray()) {
            const QJsonObject o = day.toObject();
            for (DayCheck& c : checks) {
                if (o.value(QStringLiteral("date")).toString() != c.date)
                    continue;
                c.found = true;
                c.hire = o.value(QStringLiteral("hire")).toBool();
                c.milk = o.value(QStringLiteral("milk")).toBool();
                c.cards = o.value(QStringLiteral("cards")).toInt();
                c.task = o.value(QStringLiteral("task")).toInt();
            }
        }
    }
    return checks;
}

QString gameTime(qint64 worldTime)
{
    return QDateTime::fromSecsSinceEpoch(worldTime, QTimeZone(8 * 3600)).toString(QStringLiteral("MM-dd HH:mm:ss"));
}

// The messages the program's log lines call for, read as they come (game time of each line).
struct Expected {
    std::vector<std::pair<qint64, qint64>> waits; // network gone .. back
    qint64 goneSince = 0;
    int refusalsInEpisode = 0;
    int refusedEpisodes = 0; // episodes of a sign-in again with two refusals or more
    int stopped = 0;

    void line(const QString& text, qint64 at)
    {
        if (text.endsWith(QStringLiteral("[系统]网络连接失败，暂停执行策略，等待网络恢复。")))
            goneSince = at;
        else if (text.endsWith(QStringLiteral("[系统]网络已恢复，继续执行策略。")) && goneSince)
            waits.push_back({std::exchange(goneSince, 0), at});
        else if (text.contains(QStringLiteral("[系统]重新登录QQ失败（")) && ++refusalsInEpisode == 2)
            ++refusedEpisodes;
        else if (text.endsWith(QStringLiteral("[系统]重新登录QQ成功。")))
            refusalsInEpisode = 0;
        else if (text.contains(QStringLiteral("[系统]执行策略出错，工作线程已停止：")))
            ++stopped;
    }
};

// The days whose summary the program owes: each day of its zone whose summary hour falls in the run, the
// first included when the program started after its hour (it sends it at once).
std::vector<QString> summaryDaysBetween(qint64 from, qint64 to, const QTimeZone& zone)
{
    std::vector<QString> days;
    const QDate last = QDateTime::fromSecsSinceEpoch(to, zone).date();
    for (QDate d = QDateTime::fromSecsSinceEpoch(from, zone).date(); d <= last; d = d.addDays(1)) {
        if (QDateTime(d, QTime(SummaryHour, 0), zone).toSecsSinceEpoch() <= to)
            days.push_back(d.toString(QStringLiteral("yyyy-MM-dd")));
    }
    return days;
}

// What the messages must be, against what the log showed; the faults found.
QStringList checkMessages(const std::vector<PlainMessage>& got, const Expected& expected, int pictures,
                          const std::vector<QString>& summaryDays, const QString& account)
{
    QStringList broken;
    int picture = 0, refused = 0, stopped = 0, gone = 0, back = 0;
    std::vector<QString> summaries;
    for (const PlainMessage& m : got) {
        if (m.account != account)
            broken << QStringLiteral("a message for %1: %2").arg(m.account, m.title);
        if (m.title.endsWith(QStringLiteral("需要验证码"))) {
            ++picture;
            if (m.link != DashboardUrl + QStringLiteral("/account/") + account)
                broken << QStringLiteral("the picture-code message links to %1").arg(m.link);
        } else if (m.title == QStringLiteral("重新登录QQ失败")) {
            ++refused;
        } else if (m.title == QStringLiteral("工作线程已停止")) {
            ++stopped;
        } else if (m.title.startsWith(QStringLiteral("网络连接失败已有"))) {
            ++gone;
        } else if (m.title == QStringLiteral("网络已恢复")) {
            ++back;
        } else if (m.title.endsWith(QStringLiteral("的收益"))) {
            summaries.push_back(m.title.left(10));
            if (!m.text.contains(QStringLiteral("金币增加 ")))
                broken << QStringLiteral("a summary without its figures: %1").arg(m.text);
        } else {
            broken << QStringLiteral("an unexpected message: %1").arg(m.title);
        }
    }
    // An outage waited out for clearly longer than the set minutes is told, one clearly shorter is not;
    // one within the harness's reading of the time (a tick of its loop) may go either way.
    constexpr qint64 Slack = 120;
    int longWaits = 0, nearWaits = 0;
    for (const auto& [from, to] : expected.waits) {
        const qint64 length = to - from;
        if (length >= NetworkGoneMinutes * 60 + Slack)
            ++longWaits;
        else if (length > NetworkGoneMinutes * 60 - Slack)
            ++nearWaits;
    }
    if (gone < longWaits || gone > longWaits + nearWaits || back != gone)
        broken << QStringLiteral("%1 network-gone and %2 network-back messages for %3 long waits (%4 near the limit)")
                      .arg(gone)
                      .arg(back)
                      .arg(longWaits)
                      .arg(nearWaits);
    if (picture != pictures)
        broken << QStringLiteral("%1 picture-code messages for %2 sign-ins with a picture").arg(picture).arg(pictures);
    if (refused != expected.refusedEpisodes)
        broken << QStringLiteral("%1 refused-sign-in messages for %2 refused twice")
                      .arg(refused)
                      .arg(expected.refusedEpisodes);
    if (stopped != expected.stopped)
        broken << QStringLiteral("%1 play-stopped messages for %2 stops").arg(stopped).arg(expected.stopped);
    if (summaries != summaryDays)
        broken << QStringLiteral("summaries of %1 instead of %2")
                      .arg(QStringList(summaries.begin(), summaries.end()).join(u' '),
                           QStringList(summaryDays.begin(), summaryDays.end()).join(u' '));
    return broken;
}

int runWeek(const QCommandLineParser& options)
{
    const int days = options.value(QStringLiteral("days")).toInt();
    const double speed = options.value(QStringLiteral("speed")).toDouble();
    if (days < 1 || speed <= 0) {
        std::fprintf(stderr, "week: --days must be at least 1 and --speed above 0\n");
        return 2;
    }
    const qint64 firstDay = FirstDay.toSecsSinceEpoch();
    const qint64 end = firstDay + days * Day + EndOffset;

    QTemporaryDir data;
    tallosim::WorldOptions worldOptions;
    worldOptions.speed = speed;
    worldOptions.startTime = firstDay + StartOffset;
    worldOptions.clockOffset = options.value(QStringLiteral("world-ahead")).toLongLong();
    worldOptions.seed = options.value(QStringLiteral("seed")).toULongLong();
    harness::SoakWorld soak;
    if (!harness::startWorld(soak, data.path(), worldOptions))
        return 2;
    tallosim::GameWorld& world = *soak.world;
    world.outages().add(tallosim::OutagePlan{firstDay + OutageOffset, OutageSeconds, Day, days});
    world.setSignInLifetime(SignInLifetime);
    const QString account = world.demoAccount();

    // The user's phone, as far as the program knows it: a webhook on loopback, and the dashboard's address.
    std::mutex receivedMutex;
    std::vector<PlainMessage> received;
    RawHttpServer receiver([&](const RawHttpServer::Request& request) {
        if (std::optional<PlainMessage> message = readPlainMessage(request.body)) {
            std::lock_guard lock(receivedMutex);
            received.push_back(*std::move(message));
        }
        return std::optional<QByteArray>(RawHttpServer::answer(200, {"Content-Type: text/plain"}, "ok"));
    });
    {
        NotifySettings notice;
        notice.rules.networkGoneMinutes = NetworkGoneMinutes;
        notice.rules.summaryHour = SummaryHour;
        notice.rules.dashboardUrl = DashboardUrl;
        notice.channels = {plainWebhookAt(receiver, QStringLiteral("/week"))};
        QString error;
        if (!NotifyFile::save(notice, NotifyFile::path(data.path()), &error)) {
            std::fprintf(stderr, "week: %s\n", qPrintable(error));
            return 2;
        }
    }
    Expected expected;

    QProcess child;
    harness::prepareChild(child, soak, data.path());
    // The program on a machine in the zone asked for (a server's UTC unless told), its clock apart from
    // the world's: the game day turns at Beijing midnight on the world's clock all the same.
    QProcessEnvironment environment = child.processEnvironment();
    environment.insert(QStringLiteral("TZ"), options.value(QStringLiteral("zone")));
    child.setProcessEnvironment(environment);
    std::deque<QString> lastLines; // the program's newest lines, for a failure's report
    QByteArray pending;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        pending += child.readAllStandardOutput();
        qsizetype at;
        while ((at = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(at));
            pending.remove(0, at + 1);
            if (qEnvironmentVariableIsSet("WEEK_TRACE"))
                std::fprintf(stderr, "%s | %s\n", qPrintable(gameTime(world.now())), qPrintable(line));
            expected.line(line, world.now());
            lastLines.push_back(line);
            if (lastLines.size() > 40)
                lastLines.pop_front();
        }
    });
    int passes = 0;
    qint64 rssDayOne = 0;
    const qint64 firstOutageEnd = firstDay + OutageOffset + OutageSeconds;
    QObject::connect(&child, &QProcess::readyReadStandardError, [&] {
        const QByteArray text = child.readAllStandardError();
        for (qsizetype at = text.indexOf(harness::PassFinished); at >= 0;
             at = text.indexOf(harness::PassFinished, at + 1)) {
            ++passes;
            // Day one's memory: after its outage, once every kind of wait has been through once.
            if (rssDayOne == 0 && world.now() >= firstOutageEnd)
                rssDayOne = harness::rssKiB(child.processId());
        }
        for (const QByteArray& line : text.split('\n')) {
            if (!line.isEmpty() && !line.startsWith(harness::PassFinished) && !line.startsWith("soak: failed calls"))
                std::fprintf(stderr, "%s\n", line.constData());
        }
    });

    // One sign-in again has to type a picture code (the second of a week, the first of a shorter run):
    // the demo account asks for one from the sign-in before it until a sign-in with a picture code.
    const size_t pictureSignIn = days > 1 ? 2 : 1;
    Watch watch;
    std::set<QString> pictureCodes; // the codes handed over, upper case
    std::optional<tallosim::Account> plainAccount;
    const auto askForPicture = [&](bool ask) {
        world.withState([&](tallosim::WorldState& state) {
            tallosim::Account* a = state.account(account);
            if (ask) {
                plainAccount = *a;
                a->needsCode = true;
                a->code.clear();
            } else if (plainAccount) {
                *a = *plainAccount;
            }
        });
    };
    bool pictureAsked = false;
    bool pictureDone = false;
    QElapsedTimer sinceLook;
    sinceLook.start();
    // The picture the program saved in its data folder: the code it shows goes into the file beside it.
    const auto handOverPicture = [&] {
        QDirIterator it(data.path(), {QStringLiteral("picture-code-*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString picture = it.next();
            const QString codeFile = picture.left(picture.size() - 4) + QStringLiteral(".txt");
            const QString code = world.pictureCode(account);
            if (QFile::exists(codeFile) || code.isEmpty() || pictureCodes.count(code.toUpper()))
                continue;
            QSaveFile file(codeFile);
            if (file.open(QIODevice::WriteOnly) && file.write(code.toUtf8() + '\n') > 0 && file.commit())
                pictureCodes.insert(code.toUpper());
        }
    };

    int hangs = 0;
    qint64 rssAtEnd = 0;
    qint64 lastSeq = 0;
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    // The program may sleep until its next planned wake; six game hours without a request is a hang.
    const qint64 hangLimitMs = std::max<qint64>(20000, qint64(6 * 3600 * 1000 / speed));
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        readJournal(world, watch, pictureCodes);
        if (world.journal().lastSeq() != lastSeq) {
            lastSeq = world.journal().lastSeq();
            sinceRequest.restart();
        }
        if (!pictureAsked && watch.signIns.size() >= pictureSignIn) {
            pictureAsked = true;
            askForPicture(true);
        }
        if (pictureAsked && !pictureDone) {
            if (!watch.signIns.empty() && watch.signIns.back().picture) {
                pictureDone = true;
                askForPicture(false);
            } else if (sinceLook.elapsed() >= 100) {
                sinceLook.restart();
                handOverPicture();
            }
        }
        if (child.state() != QProcess::Running)
            return;
        if (sinceRequest.elapsed() > hangLimitMs) {
            ++hangs;
            std::fprintf(stderr, "week: no request for %lld ms at %s; the program is stopped\n", hangLimitMs,
                         qPrintable(gameTime(world.now())));
            child.kill();
        } else if (world.now() >= end) {
            rssAtEnd = harness::rssKiB(child.processId());
            tick.stop();
            child.terminate(); // stops at the next pause point, writes its files, ends
        }
    });
    QObject::connect(&child, &QProcess::finished, &QCoreApplication::quit);
    tick.start(20);
    child.start();
    if (!child.waitForStarted(10000)) {
        std::fprintf(stderr, "week: cannot start the program: %s\n", qPrintable(child.errorString()));
        return 2;
    }
    QCoreApplication::exec();
    if (child.state() != QProcess::NotRunning &&
        !child.waitForFinished(int(std::min<qint64>(hangLimitMs, std::numeric_limits<int>::max())))) {
        ++hangs;
        child.kill();
        child.waitForFinished(5000);
    }
    readJournal(world, watch, pictureCodes);
    const qint64 stoppedAt = world.now();
    const std::vector<DayCheck> played = playedDays(world, days);
    const std::vector<tallosim::OutageSpan> spans = world.outages().spans(stoppedAt);
    world.stop();

    QStringList broken;
    int dailyEvents = 0;
    for (const DayCheck& d : played) {
        if (d.done())
            dailyEvents += &d == &played.back() ? 0 : 1; // the day after the last is not one of the days
        else
            broken << QStringLiteral("day %1: %2")
                          .arg(d.date, d.found ? QStringLiteral("hire %1 milk %2 cards %3 task %4")
                                                     .arg(d.hire)
                                                     .arg(d.milk)
                                                     .arg(d.cards)
                                                     .arg(d.task)
                                               : QStringLiteral("not in the world's records"));
    }

    int outages = 0;
    qint64 outageRequests = 0;
    for (const tallosim::OutageSpan& span : spans) {
        if (span.from >= stoppedAt)
            continue; // the next one, not begun
        ++outages;
        outageRequests += span.connections;
        if (qEnvironmentVariableIsSet("WEEK_TRACE")) {
            for (const auto& [listener, n] : span.byListener)
                std::fprintf(stderr, "outage from %s: %s %lld\n", qPrintable(gameTime(span.from)), qPrintable(listener),
                             n);
        }
        if (span.connections > MostOutageConnections)
            broken << QStringLiteral("outage from %1: %2 connections").arg(gameTime(span.from)).arg(span.connections);
    }
    if (outages != days)
        broken << QStringLiteral("%1 outages instead of %2").arg(outages).arg(days);

    int pictures = 0;
    for (const SignIn& s : watch.signIns)
        pictures += s.picture ? 1 : 0;
    if (watch.signIns.empty()) {
        broken << QStringLiteral("no sign-in");
    } else {
        // Each sign-in ends a lifetime after it began; the next is made within the allowed wait.
        for (size_t i = 0; i < watch.signIns.size(); ++i) {
            const qint64 ends = watch.signIns[i].at + SignInLifetime;
            if (ends + SignInAgainFirstTry > stoppedAt)
                break;
            if (i + 1 == watch.signIns.size() || watch.signIns[i + 1].at > ends + SignInAgainWithin)
                broken << QStringLiteral("the sign-in of %1 ended at %2 and was not made again")
                              .arg(gameTime(watch.signIns[i].at), gameTime(ends));
        }
        if (pictures != 1)
            broken << QStringLiteral("%1 sign-ins with a picture code instead of one").arg(pictures);
    }

    const int crashes = hangs == 0 && (child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0) ? 1 : 0;
    if (crashes)
        broken << QStringLiteral("the program ended with %1 (exit %2)")
                      .arg(child.exitStatus() == QProcess::CrashExit ? QStringLiteral("a crash")
                                                                     : QStringLiteral("an error"))
                      .arg(child.exitCode());
    if (hangs)
        broken << QStringLiteral("the program hung");

    const double growth = rssDayOne > 0 ? 100.0 * double(rssAtEnd - rssDayOne) / double(rssDayOne) : 100.0;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back (its quarantine) to catch late uses: the growth is its own.
    constexpr double GrowthLimit = std::numeric_limits<double>::infinity();
#else
    constexpr double GrowthLimit = MostRssGrowthPercent;
#endif
    if (!(growth <= GrowthLimit))
        broken << QStringLiteral("memory %1 KiB on day one, %2 KiB at the end").arg(rssDayOne).arg(rssAtEnd);
    for (const QString& file : harness::unreadableFiles(data.path()))
        broken << QStringLiteral("unreadable %1").arg(file);
    // The program lets its last messages out before it ends: all of them are here by now.
    const QTimeZone zone(options.value(QStringLiteral("zone")).toUtf8());
    const std::vector<QString> summaryDays = summaryDaysBetween(firstDay + StartOffset, stoppedAt, zone);
    int messages = 0;
    {
        std::lock_guard lock(receivedMutex);
        messages = int(received.size());
        if (qEnvironmentVariableIsSet("WEEK_TRACE")) {
            for (const PlainMessage& m : received)
                std::fprintf(stderr, "message: %s | %s | %s\n", qPrintable(m.title), qPrintable(m.link),
                             qPrintable(m.text));
        }
        broken << checkMessages(received, expected, pictures, summaryDays, account);
    }

    const bool ok = broken.isEmpty();
    if (!ok) {
        for (const QString& what : broken)
            std::fprintf(stderr, "week: %s\n", qPrintable(what));
        std::fprintf(stderr, "week: the program's last lines:\n");
        for (const QString& line : lastLines)
            std::fprintf(stderr, "  %s\n", qPrintable(line));
    }
    std::printf("week: days %d daily-events %d signins %zu picture-codes %d outage-requests %lld passes %d crashes %d "
                "rss-growth %.1f%% messages %d summaries %zu %s\n",
                days, dailyEvents, watch.signIns.size(), pictures, outageRequests, passes, crashes, growth, messages,
                summaryDays.size(), ok ? "ok" : "fail");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addOptions({
        {QStringLiteral("days"), QStringLiteral("game days to play"), QStringLiteral("N"), QStringLiteral("7")},
        {QStringLiteral("speed"), QStringLiteral("game seconds per real second"), QStringLiteral("X"),
         QStringLiteral("1800")},
        {QStringLiteral("seed"), QStringLiteral("the world's dice"), QStringLiteral("S"), QStringLiteral("20261214")},
        {QStringLiteral("zone"), QStringLiteral("the program's time zone (TZ)"), QStringLiteral("TZ"),
         QStringLiteral("UTC")},
        {QStringLiteral("world-ahead"), QStringLiteral("seconds the world's clock runs ahead of the program's"),
         QStringLiteral("S"), QStringLiteral("2")},
    });
    harness::addChildOptions(options);
    options.process(app);
    if (options.isSet(QStringLiteral("child")))
        return harness::runChild(options);
    return runWeek(options);
}
