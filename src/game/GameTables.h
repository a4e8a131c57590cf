#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <pugixml.hpp>

class GameCaller;
class ShownState;
struct GameSession;

// The states of a seated guest ("st" of a chair) that the care acts on.
namespace GuestState {
constexpr qint32 AwaitsService = 2; // the guest waits to be served
constexpr qint32 LeftItems = 4;     // the guest has finished and left items to collect
} // namespace GuestState

// The game's two static files, read once per sign-in: the configuration (the version token BToken
// and the guest types) and the Chinese language file (guest names, error texts, props, tasks).
// What they give lands in the shown state's four lookup tables.

// Download and apply; a failure writes the step's one failure line.
void LoadGameConfig(GameSession& session);
void LoadLanguage(GameSession& session);

// A downloaded file as the handlers read it (UTF-8 whatever it declares). Throws CallError when it is
// not well-formed XML.
pugi::xml_document parseGameFile(const QByteArray& body);

// The handlers (UI thread). They throw CallError where the file lacks what they need; the parts
// applied before that keep what they wrote.
void ApplyGameConfig(GameSession& session, const pugi::xml_document& XmlDoc);
void ApplyLanguage(GameCaller& caller, const pugi::xml_document& XmlDoc);
