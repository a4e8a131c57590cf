// The Qzone start page: the init object cut out of its script, parsed as an answer, and read into
// the basic information tab and the floor list.
#include "FuzzSupport.h"

#include "game/AnswerValue.h"
#include "game/CallError.h"
#include "game/SessionBootstrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QByteArray> init = InitWorldObject(Fuzz::Bytes(data, size));
    if (!init)
        return 0;
    Fuzz::Check(init->startsWith('{') && init->endsWith('}'), "an init object without its braces");

    Fuzz::Session s;
    try {
        s.session.Answer = ParseAnswer(*init);
        ReadUserBasicInfo(s.session, *s.session.Answer);
    } catch (const CallError&) {
        return 0;
    }
    // One entry per floor of a known kind, each naming its floor in front of the kind.
    for (const ComboEntry& floor : s.store.ownFloor().MyFloors)
        Fuzz::Check(floor.text.startsWith(floor.value) && floor.text.size() > floor.value.size(),
                    "a floor entry whose caption does not name its floor", floor.text);
    return 0;
}
