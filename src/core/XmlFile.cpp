#include "core/XmlFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// pugixml may hand over its output in several chunks, so each write appends; save then has one
// buffer whose size it can check against what reached the file.
class BufferWriter final : public pugi::xml_writer {
public:
    explicit BufferWriter(XmlFile::LineEnds lineEnds) : m_crlf(lineEnds == XmlFile::LineEnds::CrLf) {}

    void write(const void* data, size_t size) override
    {
        const auto* bytes = static_cast<const char*>(data);
        if (!m_crlf) {
            out.append(bytes, static_cast<qsizetype>(size));
            return;
        }
        // pugixml only writes "\n".
        for (size_t i = 0; i < size; ++i) {
            // Bytes are judged one at a time, so a chunk may end anywhere: "a\nb" becomes a, \r,
            // \n, b.
            if (bytes[i] == '\n')
                out.append('\r');
            out.append(bytes[i]);
        }
    }

    QByteArray out;

private:
    bool m_crlf;
};

void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

bool sameName(const char* a, const char* b)
{
    return qstricmp(a, b) == 0;
}

} // namespace

namespace XmlFile {

LoadResult load(pugi::xml_document& doc, const QString& path, unsigned int parseOptions, QString* reason)
{
    // Emptied first, so the early returns below cannot leave an earlier file's content in the
    // document.
    doc.reset();
    QFile file(path);
    if (!file.exists()) {
        setReason(reason, QStringLiteral("%1 不存在").arg(QDir::toNativeSeparators(path)));
        return LoadResult::Missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setReason(reason, QStringLiteral("无法读取 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return LoadResult::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    // load_buffer parses its own copy, so the tree stays valid after `bytes` is gone.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), parseOptions);
    // Some parse options, such as pugi::parse_fragment, accept input without a root element, hence
    // the separate test.
    if (!parsed || !doc.document_element()) {
        setReason(reason, QStringLiteral("%1 不是有效的 XML 文件：%2")
                              .arg(QDir::toNativeSeparators(path),
                                   QString::fromUtf8(parsed ? "No document element found" : parsed.description())));
        // A failed parse can leave the nodes read before the error.
        doc.reset();
        return LoadResult::NotXml;
    }
    return LoadResult::Loaded;
}

namespace {

bool saveWith(const pugi::xml_document& doc, const QString& path, XmlFile::LineEnds lineEnds, QString* reason,
              bool ownerOnly)
{
    BufferWriter writer(lineEnds);
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setReason(reason, file.errorString());
        return false;
    }
    // The temporary file becomes the file: narrowing it before it holds anything leaves no moment in
    // which others could read it.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        setReason(reason, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (file.write(writer.out) != writer.out.size() || !file.commit()) {
        setReason(reason, file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool save(const pugi::xml_document& doc, const QString& path, LineEnds lineEnds, QString* reason)
{
    return saveWith(doc, path, lineEnds, reason, false);
}

bool saveOwnerOnly(const pugi::xml_document& doc, const QString& path, QString* reason)
{
    return saveWith(doc, path, LineEnds::Lf, reason, true);
}

pugi::xml_node newDocument(pugi::xml_document& doc, const char* rootName)
{
    doc.reset();
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    return doc.append_child(rootName);
}

pugi::xml_node child(const pugi::xml_node& parent, const char* name)
{
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && sameName(node.name(), name))
            return node;
    }
    return {};
}

pugi::xml_node descendant(const pugi::xml_node& parent, const char* name)
{
    return parent.find_node([name](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && sameName(node.name(), name);
    });
}

pugi::xml_attribute attribute(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (sameName(a.name(), name))
            return a;
    }
    return {};
}

// An attribute found under another spelling keeps it: setting "Level" on an element with "level"
// changes that value and adds no second attribute.
void setAttribute(pugi::xml_node& node, const char* name, const char* value)
{
    pugi::xml_attribute a = attribute(node, name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value);
}

QString text(const pugi::xml_node& element)
{
    // Joined as bytes and decoded once at the end: <a>x<b>y</b>z</a> gives "xz".
    QByteArray joined;
    for (const pugi::xml_node part : element.children()) {
        if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata)
            joined += part.value();
    }
    return QString::fromUtf8(joined);
}

} // namespace XmlFile
