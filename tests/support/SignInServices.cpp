/*
 * Answers a target that begins with "/check" with one fixed reply and any other request with a
 * refusal carrying the caller's message, whatever the method, headers or body.
 */
#include "SignInServices.h"

#include <utility>

RawHttpServer::Responder refuseEverySignIn(QByteArray message)
{
    return [message = std::move(message)](const RawHttpServer::Request& r) -> std::optional<QByteArray> {
        const QList<QByteArray> headers = {"Content-Type: text/html; charset=utf-8"};
        if (r.target.startsWith("/check"))
            return RawHttpServer::answer(200, headers, "ptui_checkVC('0','!ABC');");
        return RawHttpServer::answer(200, headers, "ptuiCB('4','0','','0','" + message + "', '10001');");
    };
}
