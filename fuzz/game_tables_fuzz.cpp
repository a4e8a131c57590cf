// The game's two static files, config.xml and CH.xml, as downloaded: parsed once, then handed to
// both handlers (the configuration first, so the language file finds guest types to name). A
// handler may refuse a file that lacks what it needs; every text it keeps fits its field.
#include "FuzzSupport.h"

#include "core/GbkText.h"
#include "game/GameTables.h"
#include "net/CallError.h"

namespace {

void checkFits(const QString& text, int bytes, const char* field)
{
    Fuzz::check(toGbk(text).size() <= bytes, field, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pugi::xml_document doc;
    try {
        doc = parseGameFile(Fuzz::bytes(data, size));
    } catch (const CallError&) {
        return 0;
    }
    Fuzz::Session s;
    try {
        ApplyGameConfig(s.session, doc);
    } catch (const CallError&) {
    }
    try {
        ApplyLanguage(s.session, doc);
    } catch (const CallError&) {
    }

    const ShownState& state = s.state;
    for (const GuestEntry& g : state.guests())
        checkFits(g.name, 41, "a guest name longer than its field");
    for (const ErrorEntry& e : state.errors())
        checkFits(e.text, 255, "an error text longer than its field");
    for (const PropEntry& p : state.props())
        checkFits(p.name, 41, "a prop name longer than its field");
    for (const TaskEntry& t : state.tasks())
        checkFits(t.info, 83, "a task text longer than its field");
    return 0;
}
