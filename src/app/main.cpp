// Entry point: the desktop program.
#include "app/Clock.h"
#include "app/DataRoot.h"
#include "app/MessageBox.h"
#include "app/TalloSession.h"
#include "app/UnitTal.h"
#include "game/HostSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace {

struct StartOptions {
    QString hostsFile;
    QString dataDir;
};

StartOptions parseOptions(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tallo plays QQ摩天大楼 for its user."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hosts(QStringLiteral("hosts"),
                                   QStringLiteral("Host settings file (default: hosts.xml in the data folder)."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Folder for the per-user files."),
                                     QStringLiteral("DIR"));
    parser.addOption(hosts);
    parser.addOption(dataDir);
    parser.process(app); // exits with a message on a wrong option
    return {parser.value(hosts), parser.value(dataDir)};
}

// The hosts file named on the command line, else hosts.xml in the data folder, else the real services.
bool loadHosts(const QString& explicitFile, HostSettings* hosts, QString* error)
{
    *hosts = HostSettings::defaults();
    if (!explicitFile.isEmpty())
        return hosts->load(explicitFile, error);
    const QString file = DataRoot::path() + QStringLiteral("/hosts.xml");
    if (QFileInfo::exists(file))
        return hosts->load(file, error);
    return true;
}

void installTranslations(QApplication& app)
{
    // Qt's own buttons ("OK", "Cancel") in Chinese, like the rest of the interface.
    auto* qtbase = new QTranslator(&app);
    if (qtbase->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtbase);
}

int runDesktop(int argc, char** argv)
{
    // The browser panes share their GL contexts with the window; this must precede the application.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallo"));
    QApplication::setApplicationVersion(QStringLiteral(TALLO_VERSION_TEXT));
    // The window hides itself in the tray; only its own close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    const StartOptions options = parseOptions(app);
    if (!options.dataDir.isEmpty()) {
        QDir().mkpath(options.dataDir);
        DataRoot::setOverride(options.dataDir);
    }

    installTranslations(app);
    QApplication::setFont(TFormTal::windowFont());

    HostSettings hosts;
    QString error;
    if (!loadHosts(options.hostsFile, &hosts, &error)) {
        std::fprintf(stderr, "tallo: %s\n", qPrintable(error));
        MessageBox::information(nullptr, QStringLiteral("提示"), error);
        return 1;
    }

    TalloSession session(Clock::system(), hosts);
    int code = 0;
    {
        TFormTal window(session);
        QObject::connect(&window, &TFormTal::windowClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        if (!window.FormCreate())
            return TFormTal::UpdateEndedExitCode; // the update check has told the user why
        window.show();
        code = app.exec();
        if (session.Worker()) {
            // A worker may be in the middle of a request; it must not hold the exit, and ending a
            // running thread through destructors would abort. Everything written is already on disk.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(code);
        }
    }
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    return runDesktop(argc, argv);
}
