#pragma once

#include "game/AnswerValue.h"
#include "net/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

enum class GameNetwork { Qzone, Pengyou };
// Which of a network's servers: the main game API (and start page), the secondary API (store
// visits, item collection), the friend lists.
enum class GameService { Game, Api, Friend };
// The worker's three cookie strings: of the QQ sign-in, of the Qzone and of the Pengyou start page.
enum class CookieString { SignIn, Qzone, Pengyou };

using FormLines = std::vector<std::pair<QString, QString>>;

// What a handler gets to read.
struct CallAnswer {
    AnswerDocument document;          // JSON answers: the parsed answer (the same one the call's slot holds)
    QByteArray body;                  // the body as received, inflated
    QString cookies;                  // collectCookies of the call's client, when the call collects them
    std::shared_ptr<LongAnswer> list; // a call with a long list: the answer, whose root is `document`

    // The parsed answer; a raw call has none, and reading it fails the call.
    const AnswerValue& root() const;
    // The answer of a call with a long list; any other call has none, and reading it fails the call.
    LongAnswer& longList() const;
};

// A game call is data: where it goes, what it sends, where its answer is kept, who reads it and
// what the log says when anything fails.
struct GameCall {
    enum class Method { Get, Post };
    enum class Reading { Json, Raw };             // Raw: static files, start pages, anything not JSON
    enum class Slot { Answer, EventAnswer, Own }; // Own: kept only for this call's handler

    QString hostSetting; // e.g. "QzoneGameHost"
    CookieString cookies = CookieString::Qzone;
    Method method = Method::Post;
    QString pathAndQuery; // sent as it is, e.g. "/?c=goder&a=invitGuest"
    FormLines lines;      // POST: key=value lines in this order, sent without percent-encoding
    Reading reading = Reading::Json;
    Slot slot = Slot::Answer;
    bool collectsCookies = false; // the answer's cookies are read (the start pages); others skip it
    // Json: the root's member that holds a long list (a friend list of thousands). Its members are not
    // in the tree the handler and the slot get: the handler reads them one at a time from
    // CallAnswer::longList(), so the answer is never held whole as a tree.
    QString longList;
    // On the calling thread once the whole answer is in, before it is read.
    std::function<void()> arrived;
    // On the UI thread while the caller waits; an exception it throws fails the call.
    std::function<void(const CallAnswer&)> handler;
    // The one log line of a failed call; empty for the few calls that drop failures silently.
    QString failureLine;
    int silenceMs = GameSilenceMs;

    // Host and cookie string chosen together from the network.
    static GameCall post(GameNetwork network, GameService service, const QString& pathAndQuery);
    static GameCall get(GameNetwork network, GameService service, const QString& pathAndQuery);
    // Calls made with the sign-in's cookies: static files, the open key exchange, the start pages.
    static GameCall getSignedIn(const QString& hostSetting, const QString& pathAndQuery);

    static QString hostSettingFor(GameNetwork network, GameService service);
    static CookieString cookiesFor(GameNetwork network);
};

// The lines joined with "&", blanks around the whole text removed, nothing encoded.
QByteArray formBody(const FormLines& lines);
