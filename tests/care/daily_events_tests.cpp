// The daily events' calls: what each sends, how each reads its answer, which error numbers refuse
// it, and the landlady's choice. A loopback server answers as each case needs.
#include "GameServices.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "RawHttpServer.h"
#include "TestSupport.h"

#include "care/DailyEvents.h"
#include "core/HandOver.h"
#include "game/AnswerValue.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

namespace {

using Request = RawHttpServer::Request;

// Wraps a body in a complete 200 answer. The "<html>" cases go through it too, so a call that
// fails on them fails on the content and not on the HTTP status.
QByteArray json(const QByteArray& body)
{
    return RawHttpServer::answer(200, {"Content-Type: text/plain"}, body);
}

class DailyEventsTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    DailyEventsTest()
        : server([this](const Request& r) {
              std::lock_guard lock(mutex);
              const auto found = answers.find(r.target);
              return std::optional<QByteArray>(found == answers.end() ? json(R"({"errno":0,"result":{}})")
                                                                      : found->second);
          })
    {
        pointAllHostsAt(server.hostPort());
        TimeSettings quick;
        quick.TimeAction = 0;
        timeSettings.set(quick);
        session.BToken = QStringLiteral("1.2.3");
        state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{5, QStringLiteral("今天已经领过了")}}; });
    }

    // Replaces the path's answer. It stays in force for later calls, across loop cases too, until
    // it is set again.
    void answer(const char* target, const QByteArray& body)
    {
        std::lock_guard lock(mutex);
        answers[QByteArray(target)] = json(body);
    }

    QStringList logTexts() const { return logTextsOf(state); }

    // The requests as "target body".
    QStringList sent() const
    {
        // Holds all requests since the server started, so a test that loops must cut off those of
        // earlier cases.
        QStringList out;
        for (const Request& r : server.requests())
            out << QString::fromUtf8(r.target + ' ' + r.body);
        return out;
    }

    std::mutex mutex;
    std::map<QByteArray, QByteArray> answers;
    RawHttpServer server;
};

TEST_F(DailyEventsTest, TheLandladyGetsTheFirstOptionThatHoldsAThousand)
{
    struct Case {
        const char* name;
        QByteArray options;
        const char* sentId; // nullptr: no answer is sent
    };
    const Case cases[] = {
        {"500, 1000, 2000", R"({"a":"500","b":"1000","c":"2000"})", "b"},
        {"10000 before 1000", R"({"a":"10000","b":"1000"})", "a"},
        {"inside a longer text", R"({"x":"交1000金币吧"})", "x"},
        {"no option holds 1000", R"({"a":"500","b":"100"})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("/?c=user&a=getHireInfo", R"({"errno":0,"result":{"answer":)" + c.options + "}}");
        answer("/?c=user&a=addHireMoney", R"({"errno":0,"result":{"score":300}})");
        const size_t before = server.requests().size();
        state.clearLog();
        GetHireInfo(session);
        const QStringList all = sent();
        const QStringList requests = all.mid(qsizetype(before));
        if (c.sentId) {
            EXPECT_EQ(requests, (QStringList{QStringLiteral("/?c=user&a=getHireInfo b=1.2.3"),
                                             QStringLiteral("/?c=user&a=addHireMoney id=") +
                                                 QString::fromLatin1(c.sentId) + QStringLiteral("&b=1.2.3")}));
            EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]回答包租婆问题成功,获取金币:300。")});
        } else {
            EXPECT_EQ(requests.size(), 1);
            EXPECT_EQ(logTexts(),
                      QStringList{QStringLiteral("[系统]辅助判断答题出错，请用户自己上线处理包租婆的答题。")});
        }
    }
    EXPECT_EQ(state.counter(Counter::MBAdd), 900);
    EXPECT_EQ(state.userInfo().MyGB, 900);
}

TEST_F(DailyEventsTest, AQuestionWithoutOptionsOrWithOptionsThatAreNotTextsFails)
{
    for (const QByteArray& result : {QByteArray(R"({"question":"?"})"), QByteArray(R"({"answer":{"a":1000}})")}) {
        SCOPED_TRACE(result.constData());
        state.clearLog();
        answer("/?c=user&a=getHireInfo", R"({"errno":0,"result":)" + result + "}");
        GetHireInfo(session);
        EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]获取包租婆的问题失败。")});
    }
}

// Each call's own test of the error number, its lines and what it adds.
TEST_F(DailyEventsTest, EachCallReadsItsAnswerByItsOwnRules)
{
    struct Case {
        const char* name;
        const char* target;
        QByteArray answer;
        std::function<void(GameSession&)> call;
        QString line;
    };
    const Case cases[] = {
        {"task reward with coins", "/?c=task&a=getTaskBonus", R"({"errno":0,"result":{"gb":500}})",
         [](GameSession& s) { GetTaskBonus(s, 1000); }, QStringLiteral("[系统]任务完成，获得金币:500。")},
        {"task reward without coins", "/?c=task&a=getTaskBonus", R"({"errno":0,"result":{}})",
         [](GameSession& s) { GetTaskBonus(s, 1000); }, QStringLiteral("[系统]任务完成。")},
        {"task reward refused", "/?c=task&a=getTaskBonus", R"({"errno":5})",
         [](GameSession& s) { GetTaskBonus(s, 1000); }, QStringLiteral("[系统]完成任务失败，错误:今天已经领过了。")},
        {"task reward with a number below 0 takes the success path", "/?c=task&a=getTaskBonus",
         R"({"errno":-1,"result":{}})", [](GameSession& s) { GetTaskBonus(s, 1000); },
         QStringLiteral("[系统]任务完成。")},
        {"task reward unknown error", "/?c=task&a=getTaskBonus", R"({"errno":7})",
         [](GameSession& s) { GetTaskBonus(s, 1000); }, QStringLiteral("[系统]完成任务失败，错误未知。")},
        {"milk", "/?c=user&a=getMilk", R"({"errno":0})", [](GameSession& s) { GetMilk(s); },
         QStringLiteral("[系统]获取牛奶成功。")},
        {"milk refused", "/?c=user&a=getMilk", R"({"errno":5})", [](GameSession& s) { GetMilk(s); },
         QStringLiteral("[系统]获取牛奶失败，错误：今天已经领过了。")},
        {"milk refused, unknown", "/?c=user&a=getMilk", R"({"errno":9})", [](GameSession& s) { GetMilk(s); },
         QStringLiteral("[系统]获取牛奶失败。")},
        {"card", "/?c=act&a=fanpai", R"({"errno":0})", [](GameSession& s) { Fanpai(s, 2); },
         QStringLiteral("[系统]处理每日翻牌事件成功。")},
        {"card refused by a number below 0", "/?c=act&a=fanpai", R"({"errno":-2})",
         [](GameSession& s) { Fanpai(s, 2); }, QStringLiteral("[系统]处理每日翻牌事件失败，错误未知。")},
        {"landlady answer refused", "/?c=user&a=addHireMoney", R"({"errno":5})",
         [](GameSession& s) { AddHireMoney(s, QStringLiteral("b")); },
         QStringLiteral("[系统]回答包租婆问题失败，错误：今天已经领过了。")},
        {"landlady answer not JSON", "/?c=user&a=addHireMoney", "<html>",
         [](GameSession& s) { AddHireMoney(s, QStringLiteral("b")); }, QStringLiteral("[系统]回答包租婆的问题出错。")},
        {"card not JSON", "/?c=act&a=fanpai", "<html>", [](GameSession& s) { Fanpai(s, 1); },
         QStringLiteral("[系统]处理每日翻牌事件失败。")},
        {"task reward not JSON", "/?c=task&a=getTaskBonus", "<html>", [](GameSession& s) { GetTaskBonus(s, 1000); },
         QStringLiteral("[系统]领取任务失败。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        answer(c.target, c.answer);
        c.call(session);
        EXPECT_EQ(logTexts(), QStringList{c.line});
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().version, "HTTP/1.0");
    }
    EXPECT_EQ(state.counter(Counter::MBAdd), 500) << "only the reward with coins adds any";
    answer("/?c=user&a=getMilk", R"({"errno":0})");
    GetMilk(session);
    EXPECT_FALSE(session.Answer) << "the events keep their answers in EventAnswer";
    ASSERT_TRUE(session.EventAnswer);
    EXPECT_EQ(readAnswerInt(*session.EventAnswer, u"errno"), 0);
}

TEST_F(DailyEventsTest, TheStartFollowsTheFlagsInItsOrder)
{
    struct Case {
        const char* name;
        QByteArray result;
        QStringList targets;
    };
    const QString hire = QStringLiteral("/?c=user&a=getHireInfo");
    const QString milk = QStringLiteral("/?c=user&a=getMilk");
    const QString card = QStringLiteral("/?c=act&a=fanpai");
    const QString task = QStringLiteral("/?c=task&a=getTaskBonus");
    const QByteArray tasks5 = R"("tasks":{"1000":{"d":[{"c":5}]}})";
    const QByteArray tasks4 = R"("tasks":{"1000":{"d":[{"c":4}]}})";
    const Case cases[] = {
        {"milk and three cards",
         R"({"hire":0,"milk":1,"fanpai":"1|3|0",)" + tasks4 + "}",
         {milk, card + QStringLiteral(" 3"), card + QStringLiteral(" 2"), card + QStringLiteral(" 1")}},
        {"no cards left", R"({"hire":0,"milk":0,"fanpai":"0|0|3",)" + tasks4 + "}", {}},
        {"an empty card text", R"({"fanpai":"",)" + tasks4 + "}", {}},
        {"everything",
         R"({"hire":1,"milk":1,"fanpai":"0|1|3",)" + tasks5 + "}",
         {hire, milk, card + QStringLiteral(" 1"), task}},
    };
    answer("/?c=user&a=getHireInfo", R"({"errno":0,"result":{"answer":{"a":"100"}}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        const AnswerDocument result = parseAnswer(c.result);
        startDailyEvents(session, *result);
        QStringList targets;
        const std::vector<Request> all = server.requests();
        for (size_t i = before; i < all.size(); ++i) {
            const QString target = QString::fromUtf8(all[i].target);
            const qsizetype position = all[i].body.indexOf("position=");
            targets << (position < 0 ? target : target + u' ' + QString::fromUtf8(all[i].body.mid(position + 9)));
        }
        EXPECT_EQ(targets, c.targets);
    }
    EXPECT_EQ(state.counter(Counter::servicetime), 5);
}

// The card count comes from the page and each card is a request and a wait during sign-in: a count no
// real day has is cut to the cap, the highest cards turned first as always.
TEST_F(DailyEventsTest, TheCardsTurnedAreCapped)
{
    QStringList capped;
    for (int position = MaxDailyCards; position >= 1; --position)
        capped << QString::number(position);
    const struct {
        const char* name;
        QByteArray fanpai;
        QStringList positions;
    } cases[] = {
        {"a count of 1000", "0|1000|0", capped},
        {"a count too long for any number", "0|99999999999999999999999|0", capped},
        {"the cap itself", "0|20|0", capped},
        {"two", "0|2|1", {QStringLiteral("2"), QStringLiteral("1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        startDailyEvents(session, *parseAnswer(R"({"fanpai":")" + c.fanpai + R"(","tasks":{"1000":{"d":[{"c":0}]}}})"));
        QStringList positions;
        const std::vector<Request> all = server.requests();
        for (size_t i = before; i < all.size(); ++i) {
            EXPECT_EQ(all[i].target, "/?c=act&a=fanpai");
            positions << QString::fromUtf8(all[i].body.mid(all[i].body.indexOf("position=") + 9));
        }
        EXPECT_EQ(positions, c.positions);
    }
}

} // namespace
