// The Qzone start page: the init object cut out of its script, parsed as an answer, and read into
// the basic information tab and the floor list. The same bytes also go to the other two searches of
// the session's start over text from outside: the open-key answer and the sign-in's cookie string.
#include "FuzzSupport.h"

#include "core/TextScans.h"
#include "game/AnswerValue.h"
#include "game/SessionBootstrap.h"
#include "net/CallError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    if (const std::optional<Pattern::Match> info = TextScans::openInfo(bytes))
        Fuzz::check(info->start <= info->end && info->end <= bytes.size() && info->groups.size() == 3,
                    "an open-key match outside its text");
    if (const std::optional<QByteArray> skey = skeyOf(bytes))
        Fuzz::check(!skey->contains(';') || skey->contains('"'), "an skey that runs into the next cookie");

    const std::optional<QByteArray> init = initWorldObject(bytes);
    if (!init)
        return 0;
    Fuzz::check(init->startsWith('{') && init->endsWith('}'), "an init object without its braces");

    Fuzz::Session s;
    try {
        s.session.Answer = parseAnswer(*init);
        ReadUserBasicInfo(s.session, *s.session.Answer);
    } catch (const CallError&) {
        return 0;
    }
    // One entry per floor of a known kind, each naming its floor in front of the kind.
    for (const ComboEntry& floor : s.state.ownFloor().MyFloors)
        Fuzz::check(floor.text.startsWith(floor.value) && floor.text.size() > floor.value.size(),
                    "a floor entry whose caption does not name its floor", floor.text);
    return 0;
}
