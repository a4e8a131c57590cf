#include "game/CallRunner.h"

#include "core/HandOver.h"
#include "core/PauseGate.h"
#include "game/GameCaller.h"
#include "game/NetworkWatch.h"
#include "game/SignInCheck.h"
#include "net/CallError.h"
#include "net/Decompressor.h"
#include "net/HostSettings.h"
#include "state/ShownState.h"

#include <QLoggingCategory>

#include <cxxabi.h>

#include <exception>
#include <optional>
#include <utility>

// Off unless asked for (QT_LOGGING_RULES="tallo.calls.info=true"): the user's log gets exactly one
// line per failed call, this says why. Never the URL or the body, which carry keys.
Q_LOGGING_CATEGORY(lcCalls, "tallo.calls", QtWarningMsg)

CallEnvironment CallEnvironment::of(GameCaller& caller)
{
    return CallEnvironment{
        caller.hostSettings(),
        caller.uiHandOver(),
        caller.answerDecompressor(),
        [&caller](CookieString which) { return caller.cookieString(which); },
        [&caller](const QString& line) { caller.logLine(line); },
        caller.answerSlot(GameCall::Slot::Answer),
        caller.answerSlot(GameCall::Slot::EventAnswer),
        caller.callSilenceMs(),
        &caller.failedCallCount(),
        GameDeadlineMs,
        &caller.networkWatch(),
        &caller.outageTeller(),
        &caller,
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
    if (!environment.signIn->signInEnded().exchange(true))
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
    GameCaller* const signIn = environment.signIn;
    if (signIn && signIn->signInEnded().load())
        throw SignInEnded{};
    std::optional<HttpClient> client;
    try {
        AnswerDocument* slot = call.reading == GameCall::Reading::Json ? slotOf(environment, call.slot) : nullptr;
        if (slot)
            slot->reset(); // whatever happens next, the previous call's answer is not there to be read
        client.emplace(call.collectsCookies ? HttpClient::Cookies::Keep : HttpClient::Cookies::Ignore);
        const QString cookies = environment.cookies(call.cookies);
        prepareGameClient(*client, cookies, environment.hosts, environment.decompressor,
                          environment.silenceMs > 0 ? environment.silenceMs : call.silenceMs, environment.deadlineMs);
        const QByteArray url =
            "http://" + environment.hosts.value(call.hostSetting).toUtf8() + call.pathAndQuery.toUtf8();
        CallAnswer answer;
        if (call.method == GameCall::Method::Post) {
            const QByteArray body = formBody(call.lines);
            answer.body = client->post(url, body);
        } else {
            answer.body = client->get(url);
        }
        if (signIn &&
            (SignInCheck::sentToSignInPage(environment.hosts, url, client->finalUrl()) ||
             (call.hostSetting == QLatin1String("QzoneOpenInfoHost") && SignInCheck::openKeyRefused(answer.body))))
            signedOut(environment);
        if (call.collectsCookies)
            answer.cookies = client->collectCookies();
        if (call.arrived)
            call.arrived();
        if (call.reading == GameCall::Reading::Json) {
            if (call.longList.isEmpty()) {
                answer.document = parseAnswer(answer.body);
            } else {
                answer.list = std::make_shared<LongAnswer>(answer.body, call.longList,
                                                           signIn ? signIn->longAnswerParser() : nullptr);
                answer.document = answer.list->root();
            }
            // A call sent without a session (a network the account does not play) is refused for
            // that, not because a sign-in ended.
            if (signIn && !cookies.isEmpty() && SignInCheck::gameRefused(*answer.document))
                signedOut(environment);
            if (slot)
                *slot = answer.document;
        }
        if (call.handler) {
            FollowUps* const followUps = signIn ? &signIn->handlerFollowUps() : nullptr;
            // A call sent from inside a handler would wait on the UI thread: it belongs in a follow-up.
            Q_ASSERT(!followUps || !followUps->inHandler());
            const size_t mark = followUps ? followUps->size() : 0;
            std::exception_ptr failed;
            try {
                environment.ui.run([&] {
                    const FollowUps::During during(followUps);
                    const ShownState::EarningsHold hold(signIn ? &signIn->shownState() : nullptr);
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
    return client && NetworkWatch::isNetworkResult(client->transferResult()) ? Outcome::NetworkFailed : Outcome::Failed;
}

// The network is gone: this call waits for it at the worker's pause points, a probe is sent after each
// wait until a server answers it, and then the call is sent, once.
Outcome waitForNetwork(const CallEnvironment& environment, const GameCall& call, PauseGate& gate)
{
    // The probe's answer, whatever it is, says only that a server was reached: no sign-in is judged by it
    // and nothing of it is kept.
    CallEnvironment probing = environment;
    probing.cookies = [](CookieString) { return QString(); };
    probing.signIn = nullptr;
    const GameCall probe = NetworkWatch::probeFor(call);
    Outcome outcome = Outcome::NetworkFailed;
    environment.network->waitForNetwork(
        gate, environment.appendLog, environment.notice, [&] { return send(probing, probe) != Outcome::NetworkFailed; },
        [&] { outcome = send(environment, call); });
    return outcome;
}

} // namespace

bool runGameCall(const CallEnvironment& environment, const GameCall& call)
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

bool runGameCall(GameCaller& caller, const GameCall& call)
{
    return runGameCall(CallEnvironment::of(caller), call);
}
