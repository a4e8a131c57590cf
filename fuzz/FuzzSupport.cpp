#include "FuzzSupport.h"

#include "core/Clock.h"
#include "platform/DataRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir* g_dataFolder = nullptr;

} // namespace

// Called once by libFuzzer before the first input (and by the replay program's main). Qt's text
// codecs, locale and file functions want an application object; the program never runs without one.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tallo-fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives as long as the process
    }
    if (!g_dataFolder) {
        // One folder per process, so parallel runs never share files; TMPDIR chooses where.
        g_dataFolder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tallo-fuzz-XXXXXX"));
        if (!g_dataFolder->isValid())
            Fuzz::fail("cannot make the data folder", g_dataFolder->errorString());
        DataRoot::setOverride(g_dataFolder->path());
        // The folder goes when the process ends normally; a crash leaves it for the inquiry.
        std::atexit([] {
            delete g_dataFolder;
            g_dataFolder = nullptr;
        });
    }
    return 0;
}

namespace Fuzz {

QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString dataFolder()
{
    check(g_dataFolder != nullptr, "LLVMFuzzerInitialize has not run");
    return g_dataFolder->path();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write the input file", path + QStringLiteral(": ") + file.errorString());
}

void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail.isEmpty() ? "" : ": ",
                 detail.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace Fuzz
