#include "game/GameCall.h"

#include "core/HandOver.h"
#include "core/PauseGate.h"
#include "net/CallError.h"
#include "net/Decompressor.h"
#include "game/GameSession.h"
#include "net/HostSettings.h"
#include "game/SignInCheck.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <curl/curl.h>
#include <cxxabi.h>

#include <algorithm>
#include <optional>
#include <utility>

// Off unless asked for (QT_LOGGING_RULES="tallo.calls.info=true"): the user's log gets exactly one
// line per failed call, this says why. Never the URL or the body, which carry keys.
Q_LOGGING_CATEGORY(lcCalls, "tallo.calls", QtWarningMsg)

const AnswerValue& CallAnswer::root() const
{
    if (!document)
        throw CallError("the call kept no parsed answer");
    return *document;
}

LongAnswer& CallAnswer::longList() const
{
    if (!list)
        throw CallError("the call read no long list");
    return *list;
}

QString GameCall::hostSettingFor(GameNetwork network, GameService service)
{
    const bool qzone = network == GameNetwork::Qzone;
    switch (service) {
    case GameService::Game:
        return qzone ? QStringLiteral("QzoneGameHost") : QStringLiteral("PengyouGameHost");
    case GameService::Api:
        return qzone ? QStringLiteral("QzoneApiHost") : QStringLiteral("PengyouApiHost");
    case GameService::Friend:
        return qzone ? QStringLiteral("QzoneFriendHost") : QStringLiteral("PengyouFriendHost");
    }
    return {};
}

CookieString GameCall::cookiesFor(GameNetwork network)
{
    return network == GameNetwork::Qzone ? CookieString::Qzone : CookieString::Pengyou;
}

GameCall GameCall::post(GameNetwork network, GameService service, const QString& pathAndQuery)
{
    GameCall call;
    call.hostSetting = hostSettingFor(network, service);
    call.cookies = cookiesFor(network);
    call.method = Method::Post;
    call.pathAndQuery = pathAndQuery;
    return call;
}

GameCall GameCall::get(GameNetwork network, GameService service, const QString& pathAndQuery)
{
    GameCall call = post(network, service, pathAndQuery);
    call.method = Method::Get;
    return call;
}

GameCall GameCall::getSignedIn(const QString& hostSetting, const QString& pathAndQuery)
{
    GameCall call;
    call.hostSetting = hostSetting;
    call.cookies = CookieString::SignIn;
    call.method = Method::Get;
    call.pathAndQuery = pathAndQuery;
    return call;
}

CallEnvironment CallEnvironment::of(GameSession& session)
{
    TalloContext& context = session.context;
    return CallEnvironment{
        context.hosts,
        context.ui,
        session.Decompressor,
        [&session](CookieString which) {
            switch (which) {
            case CookieString::SignIn:
                return session.QQCookie;
            case CookieString::Qzone:
                return session.GameCookie;
            case CookieString::Pengyou:
                return session.PengyouCookie;
            }
            return QString();
        },
        [&session](const QString& line) { session.AppendLog(line); },
        &session.Answer,
        &session.EventAnswer,
        context.gameSilenceMs,
        &context.failedGameCalls,
        GameDeadlineMs,
        session.ListParser.get(),
        &session.Network,
        &session.SignedOut,
        &context.notify,
        &session.AfterAnswer,
        &context.state,
    };
}

void FollowUps::add(std::function<void()> work)
{
    if (m_handlers > 0)
        m_work.push_back(std::move(work));
    else
        work();
}

FollowUps::During::During(FollowUps* followUps) : m_followUps(followUps)
{
    if (m_followUps)
        ++m_followUps->m_handlers;
}

FollowUps::During::~During()
{
    if (m_followUps)
        --m_followUps->m_handlers;
}

std::vector<std::function<void()>> FollowUps::takeFrom(size_t mark)
{
    if (mark >= m_work.size())
        return {};
    std::vector<std::function<void()>> taken(std::make_move_iterator(m_work.begin() + qsizetype(mark)),
                                             std::make_move_iterator(m_work.end()));
    m_work.erase(m_work.begin() + qsizetype(mark), m_work.end());
    return taken;
}

QByteArray FormBody(const FormLines& lines)
{
    // Joined as text and converted once.
    qsizetype length = 0;
    for (const auto& [key, value] : lines)
        length += key.size() + value.size() + 2;
    QString text;
    text.reserve(length);
    for (const auto& [key, value] : lines) {
        if (!text.isEmpty())
            text += u'&';
        text += key;
        text += u'=';
        text += value;
    }
    // Blanks and control characters at either end of the whole text go, as the services expect.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return QStringView(text).sliced(begin, end - begin).toUtf8();
}

namespace {

AnswerDocument* slotOf(const CallEnvironment& environment, GameCall::Slot slot)
{
    switch (slot) {
    case GameCall::Slot::Answer:
        return environment.answer;
    case GameCall::Slot::EventAnswer:
        return environment.eventAnswer;
    case GameCall::Slot::Own:
        break;
    }
    return nullptr;
}

// The sign-in has ended: said once, and the pass this call belongs to cannot go on.
[[noreturn]] void signedOut(const CallEnvironment& environment)
{
    if (!environment.signedOut->exchange(true))
        environment.appendLog(QStringLiteral("[系统]QQ登录已失效。"));
    throw SignInEnded{};
}

enum class Outcome {
    Answered,      // read and handled
    Failed,        // a server was reached, but the answer or its handling failed
    NetworkFailed, // no server was reached in time: no connection, a time-out
};

// One sending of the call, start to end; it writes no line.
Outcome send(const CallEnvironment& environment, const GameCall& call)
{
    if (environment.signedOut && environment.signedOut->load())
        throw SignInEnded{};
    std::optional<HttpClient> client;
    try {
        AnswerDocument* slot = call.reading == GameCall::Reading::Json ? slotOf(environment, call.slot) : nullptr;
        if (slot)
            slot->reset(); // whatever happens next, the previous call's answer is not there to be read
        client.emplace(call.collectsCookies ? HttpClient::Cookies::Keep : HttpClient::Cookies::Ignore);
        const QString cookies = environment.cookies(call.cookies);
        PrepareGameClient(*client, cookies, environment.hosts, environment.decompressor,
                          environment.silenceMs > 0 ? environment.silenceMs : call.silenceMs, environment.deadlineMs);
        const QByteArray url =
            "http://" + environment.hosts.value(call.hostSetting).toUtf8() + call.pathAndQuery.toUtf8();
        CallAnswer answer;
        if (call.method == GameCall::Method::Post) {
            const QByteArray body = FormBody(call.lines);
            answer.body = client->post(url, body);
        } else {
            answer.body = client->get(url);
        }
        if (environment.signedOut &&
            (SignInCheck::SentToSignInPage(environment.hosts, url, client->finalUrl()) ||
             (call.hostSetting == QLatin1String("QzoneOpenInfoHost") && SignInCheck::OpenKeyRefused(answer.body))))
            signedOut(environment);
        if (call.collectsCookies)
            answer.cookies = client->collectCookies();
        if (call.arrived)
            call.arrived();
        if (call.reading == GameCall::Reading::Json) {
            if (call.longList.isEmpty()) {
                answer.document = ParseAnswer(answer.body);
            } else {
                answer.list = std::make_shared<LongAnswer>(answer.body, call.longList, environment.longAnswerParser);
                answer.document = answer.list->root();
            }
            // A call sent without a session (a network the account does not play) is refused for
            // that, not because a sign-in ended.
            if (environment.signedOut && !cookies.isEmpty() && SignInCheck::GameRefused(*answer.document))
                signedOut(environment);
            if (slot)
                *slot = answer.document;
        }
        if (call.handler) {
            FollowUps* const followUps = environment.followUps;
            // A call sent from inside a handler would wait on the UI thread: it belongs in a follow-up.
            Q_ASSERT(!followUps || !followUps->inHandler());
            const size_t mark = followUps ? followUps->size() : 0;
            std::exception_ptr failed;
            try {
                environment.ui.run([&] {
                    const FollowUps::During during(followUps);
                    const ShownState::EarningsHold hold(environment.state);
                    call.handler(answer);
                });
            } catch (...) {
                failed = std::current_exception();
            }
            // What the handler left runs here, as it would have at the end of the handler; a failure of
            // the handler after it had left them is still this call's failure, said after their lines.
            if (followUps) {
                for (std::function<void()>& work : followUps->takeFrom(mark))
                    work();
            }
            if (failed)
                std::rethrow_exception(failed);
        }
        return Outcome::Answered;
    } catch (const WorkerTerminated&) {
        throw;
    } catch (const SignInEnded&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        qCInfo(lcCalls) << call.hostSetting << "call failed:" << e.what();
    } catch (...) {
        // Every other failure, whatever its kind, is this call's failure too: one line, nothing else.
        qCInfo(lcCalls) << call.hostSetting << "call failed";
    }
    return client && NetworkWatch::IsNetworkResult(client->transferResult()) ? Outcome::NetworkFailed : Outcome::Failed;
}

// What is sent to learn whether the network is back: a read of the held call's host that changes
// nothing there, without cookies and without a handler. The held call itself may act (a purchase); a
// time-out after its server took it would then act twice if it were the probe.
GameCall networkProbe(const GameCall& held)
{
    GameCall probe;
    probe.hostSetting = held.hostSetting;
    probe.method = GameCall::Method::Get;
    probe.pathAndQuery = QStringLiteral("/");
    probe.reading = GameCall::Reading::Raw;
    probe.slot = GameCall::Slot::Own;
    probe.silenceMs = held.silenceMs;
    return probe;
}

// The network is gone: this call waits for it at the worker's pause points, a probe is sent after each
// wait until a server answers it, and then the call is sent, once.
Outcome waitForNetwork(const CallEnvironment& environment, const GameCall& call, PauseGate& gate)
{
    environment.network->waiting(true);
    const auto over = qScopeGuard([watch = environment.network] { watch->waiting(false); });
    const QString gone = QStringLiteral("网络连接失败，暂停执行策略，等待网络恢复。");
    environment.appendLog(QStringLiteral("[系统]") + gone);
    if (environment.notify && *environment.notify)
        (*environment.notify)(gone, true);
    // The probe's answer, whatever it is, says only that a server was reached: no sign-in is judged by it
    // and nothing of it is kept.
    CallEnvironment probing = environment;
    probing.cookies = [](CookieString) { return QString(); };
    probing.signedOut = nullptr;
    probing.followUps = nullptr;
    const GameCall probe = networkProbe(call);
    for (qint64 wait = NetworkWatch::FirstProbeMs;; wait = std::min(wait * 2, NetworkWatch::LongestProbeMs)) {
        gate.delay(wait, PauseGate::Tasks::Leave); // the window's reads wait for the network with this call
        if (send(probing, probe) != Outcome::NetworkFailed)
            break;
    }
    // Said before the held call's own lines.
    const QString back = QStringLiteral("网络已恢复，继续执行策略。");
    environment.appendLog(QStringLiteral("[系统]") + back);
    if (environment.notify && *environment.notify)
        (*environment.notify)(back, false);
    return send(environment, call);
}

} // namespace

bool NetworkWatch::IsNetworkResult(int curlResult)
{
    switch (curlResult) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

bool RunGameCall(const CallEnvironment& environment, const GameCall& call)
{
    NetworkWatch* const watch = environment.network;
    PauseGate* const gate = PauseGate::current();
    const Outcome outcome = watch && gate && watch->waits() && watch->isDown()
                                ? waitForNetwork(environment, call, *gate)
                                : send(environment, call);
    if (watch) {
        if (outcome == Outcome::NetworkFailed)
            watch->networkFailed();
        else
            watch->answered();
    }
    if (outcome == Outcome::Answered)
        return true;
    if (environment.failedCalls)
        ++*environment.failedCalls;
    if (!call.failureLine.isEmpty())
        environment.appendLog(call.failureLine);
    return false;
}

bool RunGameCall(GameSession& session, const GameCall& call)
{
    return RunGameCall(CallEnvironment::of(session), call);
}
