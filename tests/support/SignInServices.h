#pragma once

#include "RawHttpServer.h"

#include <QByteArray>

// A QQ sign-in service that checks an account without asking for a picture and refuses every sign-in
// with `message` (UTF-8) as its text, the way a wrong password is answered.
RawHttpServer::Responder refuseEverySignIn(QByteArray message);
