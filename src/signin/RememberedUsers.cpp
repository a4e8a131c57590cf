#include "signin/RememberedUsers.h"

#include "app/DataRoot.h"
#include "platform/DataProtection.h"
#include "signin/UnitQQ.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <pugixml.hpp>

namespace {

// pugixml only writes "\n"; the file keeps the CR LF line ends of its readable form.
class CrLfWriter final : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override
    {
        const auto* bytes = static_cast<const char*>(data);
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] == '\n')
                out.append('\r');
            out.append(bytes[i]);
        }
    }
    QByteArray out;
};

pugi::xml_node childNoCase(const pugi::xml_node& parent, const QByteArray& name)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && qstricmp(child.name(), name.constData()) == 0)
            return child;
    }
    return {};
}

pugi::xml_attribute attributeNoCase(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (qstricmp(a.name(), name) == 0)
            return a;
    }
    return {};
}

void setAttribute(pugi::xml_node& node, const char* name, const QByteArray& value)
{
    pugi::xml_attribute a = attributeNoCase(node, name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value.constData());
}

QString attributeText(const pugi::xml_attribute& a)
{
    return QString::fromUtf8(a.value());
}

enum class FileState { Missing, Loaded, Unreadable };

FileState loadUsersFile(pugi::xml_document& doc, QString* error = nullptr)
{
    QFile file(RememberedUsers::UsersFilePath());
    if (!file.exists())
        return FileState::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取 %1：%2").arg(file.fileName(), file.errorString());
        return FileState::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                        pugi::parse_default | pugi::parse_declaration | pugi::parse_comments);
    if (!parsed || !doc.document_element()) {
        if (error)
            *error = QStringLiteral("%1 不是有效的 XML 文件：%2")
                         .arg(file.fileName(), QString::fromUtf8(parsed.description()));
        return FileState::Unreadable;
    }
    return FileState::Loaded;
}

bool isHexDigest(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

QByteArray elementName(const QString& account)
{
    return "u" + account.toLatin1();
}

} // namespace

namespace RememberedUsers {

QString UsersFilePath()
{
    return DataRoot::path() + QStringLiteral("/mq/user.xml");
}

bool IsElementAccount(const QString& account)
{
    if (account.size() < 5 || account.size() > 20)
        return false;
    for (const QChar c : account) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QStringList LoadUserList()
{
    QStringList accounts;
    pugi::xml_document doc;
    if (loadUsersFile(doc) != FileState::Loaded)
        return accounts;
    for (pugi::xml_node child = doc.document_element().first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || attributeText(attributeNoCase(child, "user")) != u"1")
            continue;
        const QString qq = attributeText(attributeNoCase(child, "qq"));
        if (!qq.isEmpty())
            accounts.append(qq);
    }
    return accounts;
}

UserSettings LoadUserSettings(const QString& account)
{
    UserSettings settings;
    if (!IsElementAccount(account))
        return settings;
    pugi::xml_document doc;
    if (loadUsersFile(doc) != FileState::Loaded)
        return settings;
    const pugi::xml_node element = childNoCase(doc.document_element(), elementName(account));
    if (!element)
        return settings;
    settings.found = true;

    if (const pugi::xml_attribute pass = attributeNoCase(element, "pass")) {
        settings.hasPass = true;
        const QString stored = attributeText(pass);
        if (isHexDigest(stored)) {
            settings.digest = stored;
        } else if (!stored.isEmpty()) {
            if (const std::optional<QByteArray> plain = DataProtection::unprotect(stored))
                settings.digest = QString::fromUtf8(*plain);
        }
    }
    if (const pugi::xml_attribute user = attributeNoCase(element, "user")) {
        settings.hasUser = true;
        settings.user = attributeText(user) == u"1";
    }
    if (const pugi::xml_attribute passSave = attributeNoCase(element, "passsave")) {
        settings.hasPassSave = true;
        settings.passSave = attributeText(passSave) == u"1";
    }
    return settings;
}

bool SaveUserSettings(const QString& account, bool rememberUser, bool rememberPass, const QString& passwordField,
                      QString* error)
{
    if (!IsElementAccount(account)) {
        if (error)
            *error = QStringLiteral("帐号 %1 不能保存").arg(account);
        return false;
    }
    const QString path = UsersFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("无法创建文件夹 %1").arg(QFileInfo(path).absolutePath());
        return false;
    }

    pugi::xml_document doc;
    const FileState state = loadUsersFile(doc, error);
    // An unreadable file may still be repaired by hand: it is not replaced by a new one.
    if (state == FileState::Unreadable)
        return false;
    if (state == FileState::Missing)
        doc.append_child("users");
    pugi::xml_node declaration = doc.first_child();
    if (declaration.type() != pugi::node_declaration) {
        declaration = doc.prepend_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
    }
    // What is written is UTF-8, whatever an older file declared.
    setAttribute(declaration, "encoding", "utf-8");

    pugi::xml_node root = doc.document_element();
    const QByteArray name = elementName(account);
    pugi::xml_node element = childNoCase(root, name);
    const QByteArray userFlag = rememberUser ? "1" : "0";
    if (!element) {
        element = root.append_child(name.constData());
        element.append_attribute("qq").set_value(account.toLatin1().constData());
        element.append_attribute("user").set_value(userFlag.constData());
    } else {
        setAttribute(element, "user", userFlag);
    }

    bool complete = true;
    QString protectError;
    QString sealed;
    if (rememberPass) {
        const QString digest = ToGbk(passwordField).size() == 32 ? passwordField : TripleMd5Hex(passwordField);
        sealed = DataProtection::protect(digest.toUtf8(), &protectError);
        complete = !sealed.isEmpty();
    }
    if (rememberPass && complete) {
        setAttribute(element, "pass", sealed.toLatin1());
        setAttribute(element, "passsave", "1");
    } else {
        // Never the digest in the clear: when it cannot be protected it is not remembered at all.
        if (pugi::xml_attribute pass = attributeNoCase(element, "pass"))
            pass.set_value("");
        if (pugi::xml_attribute passSave = attributeNoCase(element, "passsave"))
            passSave.set_value("0");
    }

    CrLfWriter writer;
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writer.out) != writer.out.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("无法写入 %1：%2").arg(path, file.errorString());
        return false;
    }
    if (!complete) {
        if (error)
            *error = QStringLiteral("密码未能保存：%1").arg(protectError);
        return false;
    }
    return true;
}

} // namespace RememberedUsers
