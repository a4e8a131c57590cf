#include "signin/RememberedUsers.h"

#include "core/GbkText.h"
#include "core/QQDigest.h"
#include "core/XmlFile.h"
#include "platform/DataProtection.h"
#include "platform/DataRoot.h"

#include <QDir>
#include <QFileInfo>

namespace {

// pugixml gives "" as the value of a missing attribute, so absent and empty read the same here.
QString attributeText(const pugi::xml_attribute& a)
{
    return QString::fromUtf8(a.value());
}

enum class FileState { Missing, Loaded, Unreadable };

// Folds the load results into the three cases the callers act on; a file that is not XML counts as
// unreadable. pugixml drops declarations and comments by default. They are parsed here because
// SaveUserSettings looks for the declaration and writes the comments back.
FileState loadUsersFile(pugi::xml_document& doc, QString* error = nullptr)
{
    switch (XmlFile::load(doc, RememberedUsers::UsersFilePath(),
                          pugi::parse_default | pugi::parse_declaration | pugi::parse_comments, error)) {
    case XmlFile::LoadResult::Loaded:
        return FileState::Loaded;
    case XmlFile::LoadResult::Missing:
        return FileState::Missing;
    case XmlFile::LoadResult::Unreadable:
    case XmlFile::LoadResult::NotXml:
        break;
    }
    return FileState::Unreadable;
}

// 32 hex digits in either case, the length of an MD5 digest written as text.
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

// An XML name cannot start with a digit, hence the letter: 12345 becomes "u12345".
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

bool isElementAccount(const QString& account)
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
        // The attributes decide, not the element's name. Comments are children too and are skipped
        // by their type.
        if (child.type() != pugi::node_element || attributeText(XmlFile::attribute(child, "user")) != u"1")
            continue;
        const QString qq = attributeText(XmlFile::attribute(child, "qq"));
        if (!qq.isEmpty())
            accounts.append(qq);
    }
    return accounts;
}

UserSettings LoadUserSettings(const QString& account)
{
    UserSettings settings;
    if (!isElementAccount(account))
        return settings;
    pugi::xml_document doc;
    if (loadUsersFile(doc) != FileState::Loaded)
        return settings;
    const pugi::xml_node element = XmlFile::child(doc.document_element(), elementName(account).constData());
    if (!element)
        return settings;
    settings.found = true;

    if (const pugi::xml_attribute pass = XmlFile::attribute(element, "pass")) {
        settings.hasPass = true;
        const QString stored = attributeText(pass);
        if (isHexDigest(stored)) {
            settings.digest = stored;
        } else if (!stored.isEmpty()) {
            if (const std::optional<QByteArray> plain = DataProtection::unprotect(stored))
                settings.digest = QString::fromUtf8(*plain);
        }
    }
    if (const pugi::xml_attribute user = XmlFile::attribute(element, "user")) {
        settings.hasUser = true;
        settings.user = attributeText(user) == u"1";
    }
    if (const pugi::xml_attribute passSave = XmlFile::attribute(element, "passsave")) {
        settings.hasPassSave = true;
        settings.passSave = attributeText(passSave) == u"1";
    }
    return settings;
}

bool SaveUserSettings(const QString& account, bool rememberUser, bool rememberPass, const QString& passwordField,
                      QString* error)
{
    if (!isElementAccount(account)) {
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
    XmlFile::setAttribute(declaration, "encoding", "utf-8");

    pugi::xml_node root = doc.document_element();
    const QByteArray name = elementName(account);
    pugi::xml_node element = XmlFile::child(root, name.constData());
    const QByteArray userFlag = rememberUser ? "1" : "0";
    if (!element) {
        element = root.append_child(name.constData());
        element.append_attribute("qq").set_value(account.toLatin1().constData());
        element.append_attribute("user").set_value(userFlag.constData());
    } else {
        // The element is found by its name; a "qq" edited by hand (or by an older build) would
        // otherwise keep listing a number that is not this account.
        pugi::xml_attribute qq = XmlFile::attribute(element, "qq");
        if (!qq)
            qq = element.prepend_attribute("qq");
        qq.set_value(account.toLatin1().constData());
        XmlFile::setAttribute(element, "user", userFlag.constData());
    }

    bool complete = true;
    QString protectError;
    QString sealed;
    if (rememberPass) {
        const QString digest = toGbk(passwordField).size() == 32 ? passwordField : tripleMd5Hex(passwordField);
        sealed = DataProtection::protect(digest.toUtf8(), &protectError);
        complete = !sealed.isEmpty();
    }
    if (rememberPass && complete) {
        XmlFile::setAttribute(element, "pass", sealed.toLatin1().constData());
        XmlFile::setAttribute(element, "passsave", "1");
    } else {
        // Never the digest in the clear: when it cannot be protected it is not remembered at all.
        if (pugi::xml_attribute pass = XmlFile::attribute(element, "pass"))
            pass.set_value("");
        if (pugi::xml_attribute passSave = XmlFile::attribute(element, "passsave"))
            passSave.set_value("0");
    }

    // The file keeps the CR LF line ends of its readable form.
    QString reason;
    if (!XmlFile::save(doc, path, XmlFile::LineEnds::CrLf, &reason)) {
        if (error)
            *error = QStringLiteral("无法写入 %1：%2").arg(path, reason);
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
