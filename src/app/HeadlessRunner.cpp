#include "app/HeadlessRunner.h"

#include "app/PictureCodeFile.h"

#include "core/ShownText.h"
#include "platform/DataRoot.h"
#include "settings/SettingsFiles.h"
#include "signin/QQLogin.h"
#include "update/UpdateCheck.h"
#include "worker/GameWorker.h"
#include "worker/TalloSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

void printLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The first sign-in's picture code: a line typed on standard input, or the code written into the file
// the status record names (where the dashboard puts what is typed into its page), whichever comes first.
// Standard input at its end (a user service has none) leaves the file; once the stop signals are
// handled, one of them ends the wait with no code and its handler ends the program.
QString waitForPictureCode(const QString& codeFile)
{
    bool stdinOpen = true;
    for (;;) {
        QFile file(codeFile);
        if (file.open(QIODevice::ReadOnly)) {
            // A file still being written may be empty for a moment: only a line with something on it counts.
            const QString code = QString::fromUtf8(file.readLine(256)).trimmed();
            file.close();
            if (!code.isEmpty()) {
                QFile::remove(codeFile);
                return code;
            }
        }
        pollfd watched[2] = {{stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
        if (::poll(watched, 2, 250) <= 0)
            continue;
        if (watched[1].revents & POLLIN)
            return {};
        if (watched[0].revents & (POLLIN | POLLHUP)) {
            std::string line;
            if (std::getline(std::cin, line))
                return QString::fromStdString(line).trimmed();
            stdinOpen = false;
        }
    }
}

} // namespace

HeadlessRunner::HeadlessRunner(TalloSession& session, Options options, QObject* parent)
    : QObject(parent), m_session(session), m_options(std::move(options))
{}

HeadlessRunner::~HeadlessRunner()
{
    if (m_session.pictureCodes == m_pictureCodes.get())
        m_session.pictureCodes = nullptr;
    if (g_signalPipe[0] >= 0) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
}

bool HeadlessRunner::readPassword(const QString& passwordFile, QString* password, QString* error)
{
    if (!passwordFile.isEmpty()) {
        // Only the file's name ever appears in a message, never a byte of what it holds.
        QFile file(passwordFile);
        const QFileInfo info(passwordFile);
        if (info.isDir()) {
            *error = QStringLiteral("the password file %1 is a folder").arg(passwordFile);
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the password file %1: %2").arg(passwordFile, file.errorString());
            return false;
        }
        *password = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (password->isEmpty()) {
            *error =
                QStringLiteral("the password file %1 is empty: the password goes on its first line").arg(passwordFile);
            return false;
        }
        if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            printLine(stderr, QStringLiteral("tallo: warning: other users can read the password file %1 (chmod 600 it)")
                                  .arg(passwordFile));
        return true;
    }
    const QByteArray fromEnv = qgetenv("TALLO_PASSWORD");
    if (!fromEnv.isEmpty()) {
        *password = QString::fromUtf8(fromEnv);
        return true;
    }
    if (!::isatty(STDIN_FILENO)) {
        *error = QStringLiteral("no password: give --password-file FILE or set TALLO_PASSWORD");
        return false;
    }
    std::fputs("QQ密码：", stderr);
    std::fflush(stderr);
    termios old{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (haveTerminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (haveTerminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::fputc('\n', stderr);
    *password = QString::fromStdString(line);
    return true;
}

bool HeadlessRunner::checkUpdate()
{
    const UpdateCheckResult result = FetchUpdateDescriptor(m_session.context().hosts, DataRoot::programFile());
    switch (result.outcome) {
    case UpdateCheckResult::Current:
        return true;
    case UpdateCheckResult::NotCurrent:
        printLine(m_options.err, QStringLiteral("Tallo提示：有新版本 %1，请在窗口中下载更新（检测更新）。")
                                     .arg(OneLineText(CutShownText(result.FileVer))));
        return false;
    case UpdateCheckResult::Failed:
        break;
    }
    printLine(m_options.err, QStringLiteral("Tallo提示您：获取软件更新源失败。"));
    return false;
}

bool HeadlessRunner::signIn(QString* cookies)
{
    QQLogin login(m_session.context().hosts);
    const QQLogin::CheckResult check = login.CheckAccount(m_options.qq);
    if (!check.answered) {
        printLine(m_options.err, QStringLiteral("Tallo提醒您:QQ登录服务没有应答。"));
        return false;
    }
    QString code = check.code;
    if (check.needsPicture) {
        const QByteArray picture = login.LoadPictureCode(m_options.qq, check.pictureType);
        if (picture.isEmpty()) {
            printLine(m_options.err, QStringLiteral("Tallo提醒您:随机码图片读取失败。"));
            return false;
        }
        const QString path =
            DataRoot::path() + QStringLiteral("/picture-code-") + m_options.qq + QStringLiteral(".jpg");
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size() || !file.commit()) {
            printLine(m_options.err, QStringLiteral("cannot save the picture code to %1").arg(path));
            return false;
        }
        printLine(m_options.err, QStringLiteral("随机码图片：%1").arg(path));
        const QString codeFile = PictureCodeFile::codePath(m_options.qq);
        // A code left from an earlier picture belongs to that picture.
        QFile::remove(codeFile);
        m_session.status().setPictureCode(path, codeFile);
        std::fputs("随机码：", m_options.err);
        std::fflush(m_options.err);
        code = waitForPictureCode(codeFile);
        QFile::remove(path);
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
                                     : QStringLiteral("Tallo提醒您:") + OneLineText(CutShownText(result.message)));
        return false;
    }
    *cookies = login.LoginCookies;
    return true;
}

void HeadlessRunner::installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        stop(Ok);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void HeadlessRunner::stop(int code)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_exitCode = code;
    // Stop as the button does (pause at the next pause point, then the friend cache), then end it.
    if (m_session.Worker() && m_session.state().startCaption() == QStringLiteral("停止"))
        m_session.startOrStop();
    m_session.stopWorker();
    QCoreApplication::exit(m_exitCode);
}

int HeadlessRunner::run()
{
    if (!m_options.skipUpdateCheck && !checkUpdate())
        return UpdateEnded;

    // Standard output is the log: the shown state need not keep the lines as well.
    m_session.state().setKeepLog(false);
    connect(&m_session.state(), &ShownState::logAppended, this,
            [out = m_options.out](const QString& line) { printLine(out, line); });

    QString cookies;
    m_session.noteSigningIn(m_options.qq);
    if (!signIn(&cookies)) {
        m_session.status().end(QStringLiteral("QQ登录没有成功"));
        return SignInFailed;
    }

    // A sign-in that ends while the program plays is made again with the same password; its picture
    // code, if the service wants one, comes through the data folder.
    m_session.passwordFor = [password = m_options.password](const QString&) { return password; };
    m_pictureCodes = std::make_unique<PictureCodeFile>(
        [this](const QString& line) { m_session.ui().run([&] { m_session.state().appendLog(line); }); },
        ::isatty(STDIN_FILENO) == 1);
    m_session.pictureCodes = m_pictureCodes.get();

    m_session.closeQuietly = [this] { stop(Ok); };
    QString error;
    if (!m_session.afterSignIn(m_options.qq, cookies, /*startGame=*/true, &error)) {
        printLine(m_options.err, error);
        return SetupFailed;
    }
    if (!m_session.timingFileExists()) {
        m_session.timeSettings.set(TimeSettings{});
        if (!m_session.SaveTimeSettings(&error)) {
            printLine(m_options.err, error);
            return SetupFailed;
        }
        printLine(m_options.err, QStringLiteral("Tallo提示：还没有时间设置，已按默认值写入 %1。")
                                     .arg(SettingsFiles::TimingFile(m_options.qq)));
    }

    // The plan is fixed in the worker's last hand-over of a pass, just before passFinished: it is
    // printed when a sleep follows, not after the pass that ends the run.
    connect(&m_session.state(), &ShownState::planChanged, this, [this] {
        if (m_options.passes < 0 || m_passesDone + 1 < m_options.passes)
            printLine(m_options.out, PlanLine(m_session.state().plan()));
    });

    GameWorker* worker = m_session.Worker();
    connect(
        worker, &GameWorker::passFinished, this,
        [this] {
            ++m_passesDone;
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

    installSignalHandlers();
    if (m_options.passes == 0) {
        // No pass, but the sign-in's whole start: the worker's bootstrap ends before the program does.
        worker->waitUntilPaused();
        return Ok;
    }
    m_session.startOrStop();
    return QCoreApplication::exec();
}
