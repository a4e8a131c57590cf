// hosts.xml: the thirteen settings, their file form, and what a bad file does.
#include "QtPrinters.h"
#include "TestSupport.h"

#include "net/HostSettings.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

QByteArray hostsFile(const QByteArray& elements)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Hosts>\n" + elements + "</Hosts>\n";
}

} // namespace

TEST(HostSettingsTest, DefaultsNameEveryServiceWithAPlainHost)
{
    const QStringList expected = {
        QStringLiteral("QzoneGameHost"),     QStringLiteral("PengyouGameHost"), QStringLiteral("QzoneApiHost"),
        QStringLiteral("PengyouApiHost"),    QStringLiteral("QzoneFriendHost"), QStringLiteral("PengyouFriendHost"),
        QStringLiteral("GameResourceHost"),  QStringLiteral("QQLoginHost"),     QStringLiteral("QQCaptchaHost"),
        QStringLiteral("QzoneOpenInfoHost"), QStringLiteral("QQAppImageHost"),  QStringLiteral("QzoneImageCacheHost"),
        QStringLiteral("UpdateHost")};
    EXPECT_EQ(HostSettings::names(), expected);
    const HostSettings defaults = HostSettings::defaults();
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        const QString host = defaults.value(name);
        EXPECT_FALSE(host.isEmpty());
        EXPECT_FALSE(host.contains(QLatin1Char('/')) || host.contains(QLatin1Char(' ')));
    }
}

TEST(HostSettingsTest, SaveWritesOneElementPerSettingAndLoadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hosts.xml"));
    HostSettings hosts = HostSettings::defaults();
    hosts.set(QStringLiteral("QQLoginHost"), QStringLiteral("127.0.0.1:40001"));
    hosts.set(QStringLiteral("UpdateHost"), QStringLiteral("localhost:8080"));
    QString error;
    ASSERT_TRUE(hosts.save(path, &error)) << error.toStdString();

    const QByteArray text = readFileBytes(path);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << text.constData();
    EXPECT_TRUE(text.contains("<QQLoginHost>127.0.0.1:40001</QQLoginHost>"));
    // One element per setting, in the settings' order.
    qsizetype at = 0;
    for (const QString& name : HostSettings::names()) {
        const qsizetype found = text.indexOf(QByteArray("<" + name.toUtf8() + ">"), at);
        EXPECT_GT(found, at - 1) << name.toStdString();
        at = found;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("hosts.xml")})
        << "no temporary file left behind";

    HostSettings loaded;
    ASSERT_TRUE(loaded.load(path, &error)) << error.toStdString();
    for (const QString& name : HostSettings::names())
        EXPECT_EQ(loaded.value(name), hosts.value(name)) << name.toStdString();
}

TEST(HostSettingsTest, LoadKeepsBuiltInValuesForLeftOutSettingsAndIgnoresUnknownOnes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hosts.xml"));
    ASSERT_TRUE(writeFileBytes(path, hostsFile("  <QzoneGameHost> 127.0.0.1:5000 </QzoneGameHost>\n"
                                               "  <SomethingElse>whatever/at/all</SomethingElse>\n"
                                               "  <!-- a comment -->\n")));
    HostSettings hosts;
    QString error;
    ASSERT_TRUE(hosts.load(path, &error)) << error.toStdString();
    EXPECT_EQ(hosts.value(QStringLiteral("QzoneGameHost")), QStringLiteral("127.0.0.1:5000"));
    EXPECT_EQ(hosts.value(QStringLiteral("QQLoginHost")),
              HostSettings::defaults().value(QStringLiteral("QQLoginHost")));
    EXPECT_EQ(hosts.value(QStringLiteral("SomethingElse")), QString());
}

TEST(HostSettingsTest, ABadFileChangesNothingAndSaysWhy)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"not XML", "<Hosts><QzoneGameHost>a</Hosts>"},
        {"another root", "<?xml version=\"1.0\"?><Servers><QzoneGameHost>a.example</QzoneGameHost></Servers>"},
        {"a path in the value", hostsFile("<QQLoginHost>a.example/evil?x=</QQLoginHost>")},
        {"user part in the value", hostsFile("<QQLoginHost>me@a.example</QQLoginHost>")},
        {"blank inside", hostsFile("<QQLoginHost>a.example b</QQLoginHost>")},
        {"port out of range", hostsFile("<QQLoginHost>a.example:70000</QQLoginHost>")},
        {"port not a number", hostsFile("<QQLoginHost>a.example:http</QQLoginHost>")},
        {"blank before the port", hostsFile("<QQLoginHost>a.example: 80</QQLoginHost>")},
        {"tab before the port", hostsFile("<QQLoginHost>a.example:&#9;80</QQLoginHost>")},
        {"port of six digits", hostsFile("<QQLoginHost>a.example:051715</QQLoginHost>")},
        {"signed port", hostsFile("<QQLoginHost>a.example:+80</QQLoginHost>")},
        {"empty value", hostsFile("<QQLoginHost></QQLoginHost>")},
        {"a good element before a bad one",
         hostsFile("<QzoneGameHost>second.example:2</QzoneGameHost><QQLoginHost>a.example b</QQLoginHost>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("hosts.xml"));
        ASSERT_TRUE(writeFileBytes(path, hostsFile("<QzoneGameHost>first.example:1</QzoneGameHost>\n")));
        HostSettings hosts;
        ASSERT_TRUE(hosts.load(path));
        ASSERT_TRUE(writeFileBytes(path, c.content));
        QString error;
        EXPECT_FALSE(hosts.load(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(hosts.value(QStringLiteral("QzoneGameHost")), QStringLiteral("first.example:1"));
        EXPECT_EQ(hosts.value(QStringLiteral("QQLoginHost")),
                  HostSettings::defaults().value(QStringLiteral("QQLoginHost")));
    }
    HostSettings hosts;
    QString error;
    EXPECT_FALSE(hosts.load(dir.filePath(QStringLiteral("missing.xml")), &error));
    EXPECT_FALSE(error.isEmpty());
}
