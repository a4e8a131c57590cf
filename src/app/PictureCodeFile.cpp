#include "app/PictureCodeFile.h"

#include "platform/DataRoot.h"

#include <QFile>
#include <QSaveFile>

#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

PictureCodeFile::PictureCodeFile(std::function<void(const QString&)> tell, bool readTerminal)
    : m_tell(std::move(tell)), m_readTerminal(readTerminal)
{}

QString PictureCodeFile::picturePath(const QString& account)
{
    return pictureCodeImagePath(account);
}

QString PictureCodeFile::codePath(const QString& account)
{
    return pictureCodeTextPath(account);
}

bool PictureCodeFile::savePicture(const QString& account, const QByteArray& jpeg, QString* error)
{
    m_account = account;
    // A code left from an earlier picture belongs to that picture.
    QFile::remove(codePath(account));
    QSaveFile file(picturePath(account));
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void PictureCodeFile::pictureNeeded(const QString& account, const QByteArray& jpeg)
{
    const QString path = picturePath(account);
    QString error;
    if (!savePicture(account, jpeg, &error)) {
        m_tell(QStringLiteral("[系统]重新登录需要验证码，但图片无法保存到%1：%2。请把验证码写入%3。")
                   .arg(path, error, codePath(account)));
        return;
    }
    m_tell(QStringLiteral("[系统]重新登录需要验证码：图片已保存到%1，请把验证码写入%2%3。")
               .arg(path, codePath(account), m_readTerminal ? QStringLiteral("（或在这里输入）") : QString()));
}

std::optional<PictureCodeSource::Answer> PictureCodeFile::takeAnswer()
{
    const QString path = codePath(m_account);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // A file still being written may be empty for a moment: only a line with something on it counts.
        const QString code = QString::fromUtf8(file.readLine(256)).trimmed();
        file.close();
        if (!code.isEmpty()) {
            QFile::remove(path);
            QFile::remove(picturePath(m_account));
            return Answer{code, {}, {}};
        }
    }
    if (m_readTerminal && ::isatty(STDIN_FILENO)) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 0) == 1 && (in.revents & POLLIN)) {
            std::string line;
            if (std::getline(std::cin, line)) {
                const QString code = QString::fromStdString(line).trimmed();
                if (!code.isEmpty()) {
                    QFile::remove(picturePath(m_account));
                    return Answer{code, {}, {}};
                }
            }
        }
    }
    return std::nullopt;
}
