#include "TestSupport.h"

#include "app/DataRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ScopedDataRoot::ScopedDataRoot()
{
    DataRoot::setOverride(m_dir.path());
}

ScopedDataRoot::~ScopedDataRoot()
{
    DataRoot::setOverride({});
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}
