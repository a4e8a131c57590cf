#pragma once

#include <QString>

#include <pugixml.hpp>

// The one way the program reads and writes its XML files (host settings, options, timings,
// remembered users, friend cache) and looks names up in them.
namespace XmlFile {

enum class LineEnds { Lf, CrLf };
enum class LoadResult { Loaded, Missing, Unreadable, NotXml };

// Reads and parses a whole file. On anything but Loaded the document is left empty and `reason`
// (when given) says why in a sentence naming the file.
LoadResult load(pugi::xml_document& doc, const QString& path, unsigned int parseOptions = pugi::parse_default,
                QString* reason = nullptr);

// Writes the document as UTF-8, indented by two spaces, through a temporary file that replaces the
// old one only once it is complete: a crash or a full disk mid-write never leaves half a file.
// On failure `reason` holds the file system's message.
bool save(const pugi::xml_document& doc, const QString& path, LineEnds lineEnds = LineEnds::Lf,
          QString* reason = nullptr);
// The same, for a file only its owner may read or write (mode 0600, set before the first byte is
// written): one that holds keys.
bool saveOwnerOnly(const pugi::xml_document& doc, const QString& path, QString* reason = nullptr);

// An empty document given the declaration <?xml version="1.0" encoding="utf-8"?> and its root element.
pugi::xml_node newDocument(pugi::xml_document& doc, const char* rootName);

// Names are matched without regard to letter case. child: the first child element of that name;
// descendant: the first element of that name anywhere below `parent`, depth-first in document order.
pugi::xml_node child(const pugi::xml_node& parent, const char* name);
pugi::xml_node descendant(const pugi::xml_node& parent, const char* name);
pugi::xml_attribute attribute(const pugi::xml_node& node, const char* name);
// Sets the attribute (found without regard to case), adding it when missing.
void setAttribute(pugi::xml_node& node, const char* name, const char* value);

// The element's own text: its text and CDATA children joined, nested elements left out.
QString text(const pugi::xml_node& element);

} // namespace XmlFile
