// tallo-dashboard: every account of a data folder on a web page, from the records the running programs
// keep. It plays nothing and reads no account's secret.
#include "dashboard/DashboardServer.h"
#include "platform/DataRoot.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void quitOnSignal(int)
{
    QCoreApplication::quit();
}

// A password typed on the terminal is not shown; from a pipe it is the first line.
std::string readPassword()
{
    termios old{};
    // `old` is restored below, so the terminal is touched only when its settings could be read.
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        // The prompt goes to standard error, which keeps standard output for the hash alone when
        // it is redirected to a file.
        std::cerr << "密码：" << std::flush;
        termios quiet = old;
        // Only the echo is turned off; the terminal still hands over whole lines, so backspace
        // works as usual.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // At the end of input without a line this stays empty, which main() refuses.
    std::getline(std::cin, line);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The Enter key was not echoed either, so the line is ended here.
        std::cerr << '\n';
    }
    // getline() drops only the '\n'. A line ending in "\r\n" would otherwise leave '\r' as part of
    // the password and give a different hash.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Returns the exit code, so that main() can print the reason and leave in one statement.
int fail(const QString& text)
{
    std::cerr << "tallo-dashboard: " << text.toStdString() << std::endl;
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tallo-dashboard"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLO_VERSION_TEXT));
    // Negative means failure; 1 only says that the library was already initialised. This comes
    // before any password is hashed.
    if (sodium_init() < 0)
        return fail(QStringLiteral("libsodium 无法初始化。"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Every account of the data folder on a web page: state, plan, live log, earnings chart, picture code.\n"
        "On 127.0.0.1 (the default) it prints a link that signs a browser in; any other address needs\n"
        "--password-file and --cert/--key."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("The data folder."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The port (8765; 0 picks a free one)."),
                                  QStringLiteral("PORT"), QStringLiteral("8765"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("The address to listen on (127.0.0.1)."),
                                    QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("A file holding the password's hash (--hash-password)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("The HTTPS certificate (PEM)."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The HTTPS private key (PEM)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("A name the dashboard is reached by (repeatable)."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption hashPassword(QStringLiteral("hash-password"),
                                          QStringLiteral("Read a password from standard input, print its hash."));
    parser.addOptions({dataDir, port, listen, passwordFile, cert, key, host, hashPassword});
    // process() itself ends the program for --help, --version and unknown options, so the code
    // below sees only a command line that parsed.
    parser.process(app);

    // Handled before the folder, port and address are looked at: with --hash-password those
    // options are not checked and no server starts.
    if (parser.isSet(hashPassword)) {
        const std::string password = readPassword();
        if (password.empty())
            return fail(QStringLiteral("密码不能为空。"));
        const QByteArray hash = DashboardAccess::hashPassword(QByteArray::fromStdString(password));
        if (hash.isEmpty())
            return fail(QStringLiteral("无法计算密码的散列。"));
        // This line, saved to a file, is what --password-file reads back.
        std::cout << hash.toStdString() << std::endl;
        return 0;
    }

    // The override must be set before path() is asked for the folder below.
    if (parser.isSet(dataDir))
        DataRoot::setOverride(parser.value(dataDir));
    DashboardConfig config;
    config.dataRoot = DataRoot::path();
    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    // toUInt() already refuses text and negative numbers. The upper limit is needed because the
    // cast to quint16 would wrap: 70000 would become port 4464. 0 passes and asks for a free port.
    if (!ok || portNumber > 65535)
        return fail(QStringLiteral("端口不对：%1").arg(parser.value(port)));
    config.port = static_cast<quint16>(portNumber);
    const QString address = parser.value(listen);
    // QHostAddress parses numeric addresses and looks up no names, so "localhost" is translated by
    // hand; any other name gives a null address and is refused below.
    config.address =
        address == QStringLiteral("localhost") ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(address);
    if (config.address.isNull())
        return fail(QStringLiteral("地址不对：%1").arg(address));
    if (parser.isSet(passwordFile)) {
        QFile file(parser.value(passwordFile));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("无法读取密码文件 %1").arg(file.fileName()));
        // Only the first line counts, at most 1024 bytes of it, without its line end. The prefix
        // test then turns away a file that holds the plain password instead of its hash.
        config.passwordHash = file.readLine(1024).trimmed();
        if (!config.passwordHash.startsWith("$argon2id$"))
            return fail(QStringLiteral("密码文件里不是 argon2id 散列（用 --hash-password 生成）。"));
    }
    config.certFile = parser.value(cert);
    config.keyFile = parser.value(key);
    config.hostNames = parser.values(host);

    // Declared after `app`, so it is destroyed before the application object. The clock is handed
    // in as a function returning seconds.
    DashboardServer server(config, [] { return QDateTime::currentSecsSinceEpoch(); });
    QString error;
    // A port of 0 means that the start failed, with the reason in `error`; the link is asked for
    // only after a start that worked.
    if (server.start(&error) == 0)
        return fail(error);
    std::cout << "tallo-dashboard: " << server.link().toStdString() << std::endl;

    std::signal(SIGINT, quitOnSignal);
    std::signal(SIGTERM, quitOnSignal);
    return app.exec();
}
