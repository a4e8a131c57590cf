#include "app/HeadlessRunner.h"

#include "app/PictureCodeFile.h"
#include "app/StopSignals.h"

#include "core/PauseGate.h"
#include "core/ShownText.h"
#include "game/NetworkWatch.h"
#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"
#include "signin/QQLogin.h"
#include "state/WorkPlan.h"
#include "update/UpdateCheck.h"
#include "worker/AccountMessages.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const std::unique_lock hold = StopSignals::output();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// How often the first sign-in looks for its picture code.
constexpr long PictureCodePollMs = 500;

// How long the program's end waits for its last messages (a play stopped, an update required) to go out.
constexpr int MessagesAtEndMs = 15000;

} // namespace

HeadlessRunner::HeadlessRunner(AccountPlay& play, Options options, QObject* parent)
    : QObject(parent), m_play(play), m_options(std::move(options))
{}

HeadlessRunner::~HeadlessRunner()
{
    if (m_messages && !m_messages->finish(MessagesAtEndMs))
        printLine(m_options.err, tr("the last messages could not all be sent before the end"));
    StopSignals::release(this);
    if (m_play.workers().pictureCodes == m_pictureCodes.get())
        m_play.workers().pictureCodes = nullptr;
}

TimeSettings HeadlessRunner::demoTimings()
{
    TimeSettings demo;
    demo.TimeAction = 1;
    demo.TimeScan = 2;
    return demo;
}

bool HeadlessRunner::readPassword(const QString& passwordFile, QString* password, QString* error)
{
    if (!passwordFile.isEmpty()) {
        // Only the file's name ever appears in a message, never a byte of what it holds.
        QFile file(passwordFile);
        const QFileInfo info(passwordFile);
        if (info.isDir()) {
            *error = tr("the password file %1 is a folder").arg(passwordFile);
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            *error = tr("cannot read the password file %1: %2").arg(passwordFile, file.errorString());
            return false;
        }
        *password = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (password->isEmpty()) {
            *error = tr("the password file %1 is empty: the password goes on its first line").arg(passwordFile);
            return false;
        }
        if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            printLine(stderr,
                      tr("tallo: warning: other users can read the password file %1 (chmod 600 it)").arg(passwordFile));
        return true;
    }
    const QByteArray fromEnv = qgetenv("TALLO_PASSWORD");
    if (!fromEnv.isEmpty()) {
        *password = QString::fromUtf8(fromEnv);
        return true;
    }
    if (!::isatty(STDIN_FILENO)) {
        *error = tr("no password: give --password-file FILE or set TALLO_PASSWORD");
        return false;
    }
    std::fputs("QQ密码：", stderr);
    std::fflush(stderr);
    termios old{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (haveTerminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // A stop signal during the prompt gives the terminal its echo back.
        StopSignals::setTerminalToRestore(&old);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (haveTerminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        StopSignals::setTerminalToRestore(nullptr);
    }
    std::fputc('\n', stderr);
    *password = QString::fromStdString(line);
    return true;
}

bool HeadlessRunner::waitForService(const std::function<bool()>& tryOnce, const QString& gone, const QString& back)
{
    std::FILE* const err = m_options.err;
    bool stopped = false;
    // A service that cannot be reached is a gone network to a program left alone on a server: one line, then
    // another try after each of the worker's network waits (doubling up to their longest), until it answers.
    // The waits run on a thread of their own, so the program's event loop (its stop signals) runs meanwhile.
    PauseGate gate(m_play.clock(), /*startPaused=*/false);
    m_serviceWait = &gate;
    std::unique_ptr<QThread> probes(QThread::create([&] {
        bool waited = false;
        try {
            for (qint64 wait = NetworkWatch::FirstProbeMs;; wait = std::min(wait * 2, NetworkWatch::LongestProbeMs)) {
                if (tryOnce())
                    break;
                if (!std::exchange(waited, true))
                    printLine(err,
                              gone.arg(NetworkWatch::FirstProbeMs / 1000).arg(NetworkWatch::LongestProbeMs / 60000));
                gate.delay(wait);
            }
            if (waited)
                printLine(err, back);
        } catch (const WorkerTerminated&) {
            stopped = true;
        }
    }));
    QEventLoop loop;
    connect(probes.get(), &QThread::finished, &loop, &QEventLoop::quit);
    probes->start();
    if (!probes->isFinished())
        loop.exec();
    probes->wait();
    m_serviceWait = nullptr;
    return !stopped && !m_stopping;
}

bool HeadlessRunner::checkUpdate()
{
    const HostSettings& hosts = m_play.context().hosts;
    const QString programFile = DataRoot::programFile();
    const QString descriptor = m_options.updateDescriptor;
    std::FILE* const err = m_options.err;
    UpdateCheckResult result;
    const bool answered = waitForService(
        [&] {
            try {
                result = fetchUpdateDescriptor(hosts, programFile, descriptor);
            } catch (...) {
                // Nothing may leave the waiting thread (it would end the program): no descriptor, as a
                // failed check.
                result = {};
            }
            return result.outcome != UpdateCheckResult::Failed;
        },
        tr("the update server cannot be read; waiting for it (next try in %1 s, then twice as long each time, at "
           "most %2 min)"),
        tr("the update server answers again; starting"));
    if (!answered)
        return false;

    const QString ownVersion = QStringLiteral(TALLO_VERSION_TEXT);
    const QString published = oneLineText(cutShownText(result.FileVer));
    switch (result.outcome) {
    case UpdateCheckResult::Current:
        return true;
    case UpdateCheckResult::OtherBuild:
        printLine(err, tr("the update server's %1 is another file than this program, but not a newer version; going on")
                           .arg(published));
        return true;
    case UpdateCheckResult::NotCurrent: {
        // Without a window nothing is downloaded over the program: the line says where the new file is
        // and what to do with it (and a message, to a user away from the machine).
        const QString line =
            tr("version %1 is out (this program is %2) and must be installed before it plays: download %3 "
               "(MD5 %4) over %5 and keep its run bit; an installed program is updated the way it was "
               "installed (its package or cmake --install)")
                .arg(published, ownVersion,
                     oneLineText(cutShownText(updateAddress(hosts, QStringLiteral("/mq/") + result.FileUrl))),
                     oneLineText(cutShownText(result.FileMd5)), programFile);
        printLine(err, line);
        if (m_messages)
            m_messages->noteUpdateRequired(line, m_options.qq);
        return false;
    }
    case UpdateCheckResult::Failed:
        break;
    }
    printLine(err, QStringLiteral("Tallo提示您：获取软件更新源失败。"));
    return false;
}

bool HeadlessRunner::signIn(QString* cookies)
{
    QQLogin login(m_play.context().hosts);
    // The account check is a read: a sign-in service that does not answer yet (a server's network at boot)
    // is waited for like the update server, and the sign-in goes on once it answers.
    QQLogin::CheckResult check;
    const bool answered = waitForService(
        [&] {
            check = login.CheckAccount(m_options.qq);
            return check.answered;
        },
        tr("the QQ sign-in service does not answer; waiting for it (next try in %1 s, then twice as long each "
           "time, at most %2 min)"),
        tr("the QQ sign-in service answers again; signing in"));
    if (!answered)
        return false;
    QString code = check.code;
    if (check.needsPicture) {
        const QByteArray picture = login.LoadPictureCode(m_options.qq, check.pictureType);
        if (picture.isEmpty()) {
            printLine(m_options.err, QStringLiteral("Tallo提醒您:随机码图片读取失败。"));
            return false;
        }
        code = pictureCode(picture);
        if (code.isEmpty())
            return false;
    }
    if (code.toUtf8().size() < 4) {
        printLine(m_options.err, QStringLiteral("Tallo提醒您:随机码错误。"));
        return false;
    }
    const QQLogin::SignInResult result = login.SignIn(m_options.qq, m_options.password, code);
    if (!result.ok) {
        // The service's message is printed as it came, but never longer than a line should be.
        printLine(m_options.err, result.message.isEmpty()
                                     ? QStringLiteral("Tallo提醒您:QQ登录失败。")
                                     : QStringLiteral("Tallo提醒您:") + oneLineText(cutShownText(result.message)));
        return false;
    }
    *cookies = login.LoginCookies;
    return true;
}

QString HeadlessRunner::pictureCode(const QByteArray& picture)
{
    // A service has no terminal: the code comes through the data folder, as for a sign-in again.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    PictureCodeFile codes([](const QString&) {}, terminal);
    QString error;
    if (!codes.savePicture(m_options.qq, picture, &error)) {
        printLine(m_options.err,
                  tr("cannot save the picture code to %1: %2").arg(PictureCodeFile::picturePath(m_options.qq), error));
        return {};
    }
    // The record names both files before the line does, so whoever reads the line finds them there too.
    m_play.records().status().setPictureCode(PictureCodeFile::picturePath(m_options.qq),
                                             PictureCodeFile::codePath(m_options.qq));
    printLine(m_options.err,
              (terminal ? tr("picture code: the picture is %1; write its code into %2 or type it here")
                        : tr("picture code: the picture is %1; write its code into %2"))
                  .arg(PictureCodeFile::picturePath(m_options.qq), PictureCodeFile::codePath(m_options.qq)));
    for (;;) {
        if (const std::optional<PictureCodeSource::Answer> answer = codes.takeAnswer())
            return answer->code;
        timespec pause{0, PictureCodePollMs * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
}

void HeadlessRunner::stopBySignal(int signal)
{
    if (m_stopping)
        return;
    // Named as the program was started: tallo-headless, or tallo --headless.
    printLine(m_options.err, QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(": ") +
                                 StopSignals::stopLine(signal));
    stop(Ok);
}

void HeadlessRunner::stop(int code)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_exitCode = code;
    if (m_serviceWait)
        m_serviceWait->terminate();
    // Stop as the button does (pause at the next pause point, then the friend cache), then end it.
    if (m_play.workers().current() && m_play.state().startCaption() == QStringLiteral("停止"))
        m_play.startOrStop();
    m_play.workers().stop();
    if (m_playing)
        printLine(m_options.err, tr("in all: passes %1, %2").arg(m_passesDone).arg(tallyText(m_total)));
    QCoreApplication::exit(m_exitCode);
}

QString HeadlessRunner::tallyText(const Tally& tally) const
{
    return tr("actions %1, coins %2, guests served %3, friends visited %4")
        .arg(tally.actions)
        .arg(tally.coins)
        .arg(tally.guestsServed)
        .arg(tally.friendsVisited);
}

void HeadlessRunner::countLine()
{
    ++m_pass.actions;
    ++m_total.actions;
}

void HeadlessRunner::countEarnings(const EarningsDelta& delta)
{
    for (Tally* tally : {&m_pass, &m_total}) {
        tally->coins += delta[Earning::Coins];
        tally->guestsServed += delta[Earning::GuestsServed];
        tally->friendsVisited += delta[Earning::FriendFloors];
    }
}

void HeadlessRunner::printPassSummary()
{
    const WorkPlan& plan = m_play.state().plan();
    const bool last = m_options.passes >= 0 && m_passesDone >= m_options.passes;
    const QString next = last            ? tr("no next pass")
                         : plan.sleeps() ? tr("next wake %1").arg(beijingClockText(plan.wakeTime))
                                         : tr("next pass at once");
    printLine(m_options.err, tr("pass %1: %2; %3").arg(m_passesDone).arg(tallyText(m_pass), next));
    m_pass = {};
}

int HeadlessRunner::run()
{
    // Standard output is the log: the shown state need not keep the lines as well. From here, so that a
    // notify.xml that cannot be used is said there too.
    m_play.state().setKeepLog(false);
    connect(&m_play.state(), &ShownState::logAppended, this,
            [out = m_options.out](const QString& line) { printLine(out, line); });
    m_messages = AccountMessages::fromDataFolder(m_play);
    if (!m_options.skipUpdateCheck && !checkUpdate())
        return m_stopping ? m_exitCode : UpdateEnded;

    QString cookies;
    m_play.records().noteSigningIn(m_options.qq);
    if (!signIn(&cookies)) {
        m_play.records().status().end(QStringLiteral("QQ登录没有成功"));
        return SignInFailed;
    }

    // A sign-in that ends while the program plays is made again with the same password; its picture
    // code, if the service wants one, comes through the data folder.
    m_play.workers().passwordFor = [password = m_options.password](const QString&) { return password; };
    m_pictureCodes = std::make_unique<PictureCodeFile>(
        [this](const QString& line) { m_play.ui().run([&] { m_play.state().appendLog(line); }); },
        ::isatty(STDIN_FILENO) == 1);
    m_play.workers().pictureCodes = m_pictureCodes.get();

    m_play.closeQuietly = [this] { stop(Ok); };
    QString error;
    if (m_options.demoPace && !QFileInfo::exists(SettingsFiles::TimingFile(m_options.qq))) {
        // Written, so that the sign-in's daily events wait as briefly and the timing dialog shows them.
        if (!SettingsFiles::SaveTimeSettings(m_options.qq, demoTimings(), &error)) {
            printLine(m_options.err, error);
            return SetupFailed;
        }
        printLine(m_options.err, tr("demo pace: %1 s after each action, %2 s after each friend (written to %3)")
                                     .arg(demoTimings().TimeAction)
                                     .arg(demoTimings().TimeScan)
                                     .arg(SettingsFiles::TimingFile(m_options.qq)));
    }
    if (!m_play.afterSignIn(m_options.qq, cookies, /*startGame=*/true, &error)) {
        printLine(m_options.err, error);
        return SetupFailed;
    }
    if (!m_play.settings().timingFileExists()) {
        m_play.settings().timeSettings.set(TimeSettings{});
        if (!m_play.settings().saveTiming(&error)) {
            printLine(m_options.err, error);
            return SetupFailed;
        }
        printLine(m_options.err, QStringLiteral("Tallo提示：还没有时间设置，已按默认值写入 %1。")
                                     .arg(SettingsFiles::TimingFile(m_options.qq)));
    }

    // The plan is fixed in the worker's last hand-over of a pass, just before passFinished: it is
    // printed when a sleep follows, not after the pass that ends the run.
    connect(&m_play.state(), &ShownState::planChanged, this, [this] {
        if (m_options.passes < 0 || m_passesDone + 1 < m_options.passes)
            printLine(m_options.out, planLine(m_play.state().plan()));
    });

    // What each pass did, from the lines and earnings announced on this thread.
    connect(&m_play.state(), &ShownState::logAppended, this, &HeadlessRunner::countLine);
    connect(&m_play.state(), &ShownState::earningsAdded, this, &HeadlessRunner::countEarnings);

    GameWorker* worker = m_play.workers().current();
    connect(
        worker, &GameWorker::passFinished, this,
        [this] {
            ++m_passesDone;
            printPassSummary();
            if (m_options.passes >= 0 && m_passesDone >= m_options.passes)
                stop(Ok);
        },
        Qt::QueuedConnection);
    connect(
        worker, &GameWorker::ended, this, [this] { stop(m_exitCode); }, Qt::QueuedConnection);
    // Its thread started with it: it may have ended before anyone listened.
    if (worker->isEnded())
        QMetaObject::invokeMethod(
            this, [this] { stop(m_exitCode); }, Qt::QueuedConnection);

    if (m_options.passes == 0) {
        // No pass, but the sign-in's whole start: the worker's bootstrap ends before the program does. A
        // stop signal meanwhile still ends the program at once.
        worker->waitUntilPaused();
        return Ok;
    }
    // From here the event loop runs: a stop signal stops the worker at its next pause point. The program
    // catches the signals from its start; a runner used on its own (a harness) from here.
    StopSignals::install(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    StopSignals::handOver(this, [this](int signal) { stopBySignal(signal); });
    m_playing = true;
    m_play.startOrStop();
    return QCoreApplication::exec();
}
