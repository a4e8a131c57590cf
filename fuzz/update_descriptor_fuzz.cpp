// The update server's descriptor and the file name a download is saved under. Whatever FileUrl
// says, the name is empty or a single file inside the download folder.
#include "FuzzSupport.h"

#include "update/UpdateCheck.h"

#include <QDir>
#include <QFileInfo>

namespace {

void checkFileName(const QString& fileUrl)
{
    const QString name = updateFileName(fileUrl);
    if (name.isEmpty())
        return;
    const QString folder = Fuzz::dataFolder() + QStringLiteral("/download");
    const QString saved = QDir::cleanPath(folder) + u'/' + name;
    Fuzz::check(QFileInfo(saved).absolutePath() == QDir::cleanPath(folder), "a download name leaves its folder", name);
    Fuzz::check(QDir::cleanPath(saved) == saved, "a download name is not a plain file name", name);
    for (const QChar c : name)
        Fuzz::check(c.unicode() >= 0x20 && c.unicode() != 0x7f, "a download name holds a control character", name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    const QString programMd5 = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");

    const UpdateCheckResult result = readUpdateDescriptor(body, programMd5);
    if (result.outcome == UpdateCheckResult::Current)
        Fuzz::check(result.FileMd5.compare(programMd5, Qt::CaseInsensitive) == 0, "current although the digests differ",
                    result.FileMd5);
    if (result.outcome != UpdateCheckResult::Failed)
        checkFileName(result.FileUrl);
    checkFileName(QString::fromUtf8(body));
    return 0;
}
