#pragma once

// A game session as the program holds one, for benchmarks that play calls outside the worker: the
// shown state, the UI hand-over (to the calling thread) and the settings, with every host pointed at one
// place or at the bundled world's services.

#include "GameServices.h"

#include <QString>

#include <memory>

namespace tallosim {
class GameWorld;
}

namespace Bench {

// The bundled world with that many friends on each network (0: the demo world's own few), its clock
// held, no admin endpoint; null (and a line on standard error) when it did not start.
std::unique_ptr<tallosim::GameWorld> startWorld(int friends);

class Session : public GameServices {
public:
    // Every host setting at `host` ("127.0.0.1:PORT").
    explicit Session(const QString& host);
    // Every host setting at the world's service of that name.
    explicit Session(const tallosim::GameWorld& world);

    // Signs in to the world with its demo account as the program does and opens both start pages, so
    // the session holds the game's cookies. False (and a line on standard error) when a step failed.
    bool signIn(const tallosim::GameWorld& world);
};

} // namespace Bench
