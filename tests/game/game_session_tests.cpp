// The game session's handlers on fixtures: the two static files and their tables, the key hash, the
// basic information, the own floor snapshot and the floor level table. No server: the handlers
// are given what a call would have handed them.
#include "GameServices.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "core/HandOver.h"
#include "game/AnswerValue.h"
#include "game/GameSession.h"
#include "game/GameTables.h"
#include "game/OwnStore.h"
#include "game/SessionBootstrap.h"
#include "game/TalloContext.h"
#include "net/CallError.h"
#include "state/ShownState.h"

#include <gtest/gtest.h>

namespace {

// 2026-12-14 10:00:00 on the test clock, as a Beijing Unix time.
constexpr qint64 kNow = 1797213600;

// A parse error is only a non-fatal expectation, so the test goes on with whatever was read. By
// default pugixml drops comments while parsing, so the ones in the fixtures leave no node behind.
pugi::xml_document xml(const char* text)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text)) << text;
    return doc;
}

class GameSessionTest : public ::testing::Test, protected TestServices<ManualClock> {
protected:
    GameSessionTest() {}

    // The log as its line texts, without the date-time and " [大楼]".
    QStringList logTexts() const { return logTextsOf(state); }

    QString guestName(qint32 id) const
    {
        const GuestEntry* g = state.findGuest(id);
        return g ? g->name : QStringLiteral("(no row)");
    }
};

// ---- the configuration file ----

TEST_F(GameSessionTest, TheConfigurationGivesTheVersionTokenAndTheGuestTypes)
{
    ApplyGameConfig(session, xml("<data><config version='1.2.3'/><shop><s type='1'/></shop>"
                                 "<guest><!-- types -->text<g f='7' e='1' g='2' i='101' lv='3'/><empty/>"
                                 "<g f='x' e='5'/><G F='12' LV='1'/></guest></data>"));
    EXPECT_EQ(session.BToken, QStringLiteral("1.2.3"));
    ASSERT_EQ(state.guests().size(), 3u) << "a child without attributes adds no row";
    const GuestEntry& first = state.guests()[0];
    EXPECT_EQ(first.f, 7);
    EXPECT_EQ(first.e, 1);
    EXPECT_EQ(first.g, 2);
    EXPECT_EQ(first.i, 101);
    EXPECT_EQ(first.lv, 3);
    EXPECT_EQ(state.guests()[1].f, 0) << "a number that is not whole reads as 0";
    EXPECT_EQ(state.guests()[1].e, 5);
    EXPECT_EQ(state.guests()[2].f, 12) << "names without regard to case";
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]读取配置信息成功。")});
}

// Both elements are required, but the token is stored before the guest element is looked for. With
// config present and guest absent, the handler throws and BToken still holds "2.0"; a caller that
// catches the error finds the new token there.
TEST_F(GameSessionTest, AConfigurationWithoutItsElementsFails)
{
    struct Case {
        const char* name;
        const char* text;
        const char* token; // BToken afterwards
    };
    const Case cases[] = {
        // The search starts below the document element: a root named config is not the element.
        {"the document element itself is config", "<config version='9'><guest><g f='1'/></guest></config>", ""},
        {"no guest element", "<data><config version='2.0'/></data>", "2.0"},
        {"no config element", "<data><guest><g f='1'/></guest></data>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is shared by the cases, so a token left from the case before could pass for
        // this one's.
        session.BToken.clear();
        EXPECT_THROW(ApplyGameConfig(session, xml(c.text)), CallError);
        EXPECT_EQ(session.BToken, QString::fromLatin1(c.token));
    }
    // The success line comes last in the handler, so none of the three failures has logged it.
    EXPECT_TRUE(logTexts().isEmpty());
}

// ---- the language file ----

constexpr char Language[] = "<language>"
                            "<game><s i='shop_1' t='理发店'/><s i='g_12' t='白领|想做个头发|下班后'/>"
                            "<s i='g_7' t='学生|只有一个竖线'/><s i='g_99' t='无人|a|b'/>"
                            "<s i='g_012' t='零开头|a|b'/></game>"
                            "<error><e i='5' t='金币不足'/><!-- note --><e i='50' t='座椅已满'/></error>"
                            "<prop><p i='101' n='洗发水' price='10'/></prop>"
                            "<task><t i='1000' info='服务5位顾客' g='100' t='5' fu='0' la='1'/></task>"
                            "</language>";

TEST_F(GameSessionTest, TheLanguageNamesGuestsAndFillsTheOtherTablesInOrder)
{
    state.editGuestLookup([&](auto& rows) { rows = {GuestEntry{7, 0, 0, 0, 1, {}}, GuestEntry{12, 0, 0, 0, 1, {}}}; });
    ApplyLanguage(session, xml(Language));

    EXPECT_EQ(guestName(12), QStringLiteral("白领"));
    EXPECT_EQ(guestName(7), QString()) << "a text with one \"|\" names nothing";
    EXPECT_EQ(state.guests().size(), 2u) << "an entry for an unknown type adds no row, nor does g_012 name type 12";

    ASSERT_EQ(state.errors().size(), 2u);
    EXPECT_EQ(state.findError(5)->text, QStringLiteral("金币不足"));
    EXPECT_EQ(state.findError(50)->text, QStringLiteral("座椅已满"));
    EXPECT_EQ(state.findError(15), nullptr);
    ASSERT_NE(state.findProp(101), nullptr);
    EXPECT_EQ(state.findProp(101)->name, QStringLiteral("洗发水"));
    ASSERT_EQ(state.tasks().size(), 1u);
    EXPECT_EQ(state.tasks()[0].id, 1000);
    EXPECT_EQ(state.tasks()[0].info, QStringLiteral("服务5位顾客"));
    EXPECT_EQ(state.tasks()[0].t, 5);
    EXPECT_EQ(state.tasks()[0].la, 1);
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[系统]分析系统所有游客名称完毕。"),
                                       QStringLiteral("[系统]分析系统所有错误名称完毕。"),
                                       QStringLiteral("[系统]分析系统所有道具名称完毕。"),
                                       QStringLiteral("[系统]分析系统所有任务完毕。")}));
}

TEST_F(GameSessionTest, AHundredThousandGuestTypesAreNamedInOneReadingOfTheirTable)
{
    // Each name found by its caption at once: a walk over every row for each entry would take hours.
    constexpr int Types = 100000;
    state.editGuestLookup([](std::vector<GuestEntry>& guests) {
        for (int f = 1; f <= Types; ++f)
            guests.push_back(GuestEntry{f, 0, 0, 0, 1, {}});
        guests.push_back(GuestEntry{Types, 0, 0, 0, 1, {}}); // a second row of the same caption
    });
    QByteArray doc = "<language><game>";
    for (int f = Types; f >= 1; --f)
        doc += "<s i='g_" + QByteArray::number(f) + "' t='n" + QByteArray::number(f) + "|a|b'/>";
    doc += "</game><error/><prop/><task/></language>";
    ApplyLanguage(session, xml(doc.constData()));
    EXPECT_EQ(state.guests()[0].name, QStringLiteral("n1"));
    EXPECT_EQ(state.guests()[Types - 1].name, QStringLiteral("n%1").arg(Types));
    EXPECT_EQ(state.guests()[Types].name, QString()) << "the first row of a caption is the one named";
}

TEST_F(GameSessionTest, ALanguageFileThatFailsPartWayKeepsThePartsBefore)
{
    state.editPropLookup([&](auto& rows) { rows = {PropEntry{1, QStringLiteral("旧道具")}}; });
    EXPECT_THROW(ApplyLanguage(session, xml("<language><game/><error><e i='5' t='金币不足'/></error>"
                                            "<prop><p i='1' n='a'/><p i='x' n='b'/></prop><task/></language>")),
                 CallError);
    EXPECT_EQ(state.findError(5)->text, QStringLiteral("金币不足"));
    EXPECT_EQ(state.props().size(), 1u) << "the rows before the bad id stay";
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[系统]分析系统所有游客名称完毕。"),
                                       QStringLiteral("[系统]分析系统所有错误名称完毕。")}));

    state.clearLog();
    EXPECT_THROW(ApplyLanguage(session, xml("<language><error/><prop/><task/></language>")), CallError)
        << "no game element";
    EXPECT_TRUE(logTexts().isEmpty());
}

TEST_F(GameSessionTest, LongTextsAreCutToTheirFieldsOnACharacterBoundary)
{
    state.editGuestLookup([&](auto& rows) { rows = {GuestEntry{1, 0, 0, 0, 1, {}}}; });
    const QString longName = QString(30, QChar(u'顾'));   // 60 GBK bytes
    const QString longError = QString(200, QChar(u'错')); // 400 GBK bytes
    const QByteArray doc = "<l><game><s i='g_1' t='" + longName.toUtf8() + "|a|b'/></game><error><e i='1' t='" +
                           longError.toUtf8() + "'/></error><prop><p i='1' n='x" + longName.toUtf8() +
                           "'/></prop><task/></l>";
    ApplyLanguage(session, xml(doc.constData()));
    EXPECT_EQ(guestName(1), QString(20, QChar(u'顾'))) << "41 bytes hold 20 two-byte characters";
    EXPECT_EQ(state.findError(1)->text, QString(127, QChar(u'错')));
    EXPECT_EQ(state.findProp(1)->name, QString(QStringLiteral("x") + QString(20, QChar(u'顾'))));
}

// ---- the key hash ----

TEST_F(GameSessionTest, GTkComesFromTheCookieNamedSkey)
{
    struct Case {
        const char* name;
        const char* cookies;
        const char* gtk; // nullptr: not found
    };
    const Case cases[] = {
        {"between two others", "uin=o0000010001; skey=@abcdefg; ptisp=ctc", "583737345"},
        {"after cookies whose names end in skey", "pskey=@AbCd123; p_skey=@AbCd123; skey=@abcdefg; x=1", "583737345"},
        {"an empty skey", "skey=; uin=1", "5381"},
        {"at the end", "uin=o0000010001; skey=@abcdefg", "583737345"},
        {"no blank after the semicolon", "skey=@abcdefg;uin=1", "583737345"},
        {"only a p_skey", "p_skey=@abcdefg; uin=1", nullptr},
        {"a skey value inside another cookie", "x=skey=@abcdefg; uin=1", nullptr},
        {"after a quoted value holding semicolons", "a=\"x;y=z\"; skey=@abcdefg", "583737345"},
        {"a skey inside a quoted value", "a=\"x;skey=@abcdefg\"", nullptr},
        {"a skey inside a quoted value left open", "a=\"x; skey=@abcdefg", nullptr},
        {"a quoted skey keeps its quotes", "uin=1; skey=\"@abcdefg\"", "1227340613"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.clearLog();
        session.GTk.clear();
        session.QQCookie = QString::fromLatin1(c.cookies);
        DeriveGTk(session);
        EXPECT_EQ(session.GTk, QString::fromLatin1(c.gtk ? c.gtk : ""));
        EXPECT_EQ(logTexts(), QStringList{c.gtk ? QStringLiteral("[系统]获取腾讯通信KEY成功。")
                                                : QStringLiteral("[系统]获取腾讯通信KEY失败。")});
    }
}

// ---- the basic information ----

// The init object of the start page; an empty error text leaves the member out.
AnswerDocument init(const QByteArray& result, const QByteArray& error = "\"0\"")
{
    const QByteArray head = error.isEmpty() ? QByteArray("{") : QByteArray("{\"error\":" + error + ",");
    return parseAnswer(head + "\"result\":" + result + "}");
}

// floors holds three entries, with a comma after the first and a semicolon after the second. An
// entry begins with the floor number and the shop kind: 101 is kind 1, 555 is kind 7 and 102 is
// kind 4.
const QByteArray BasicResult = R"({"u":{"uid":500001,"nickname":"小楼","sex":1,"exp":120,"score":7,"gb":5000,
    "diamond":3,"mb":9,"floors":"101|1|0|0,555|7|1|1;102|4|0|0"},"hire":0,"milk":0,"fanpai":"",
    "tasks":{"1000":{"d":[{"c":2}]}}})";

TEST_F(GameSessionTest, TheBasicInformationFillsTheTabTheFloorsAndTheKindFlags)
{
    int events = 0;
    session.startDailyEvents = [&](const AnswerValue& result) {
        ++events;
        EXPECT_EQ(readAnswerText(result, u"fanpai"), QString()) << "the events get the init object's result";
    };
    const AnswerDocument answer = init(BasicResult);
    ReadUserBasicInfo(session, *answer);

    const UserInfo& u = state.userInfo();
    EXPECT_EQ(u.MyNick, QStringLiteral("小楼"));
    EXPECT_EQ(u.MySex, QStringLiteral("男"));
    EXPECT_EQ(u.MyExp, 120);
    EXPECT_EQ(u.MyScore, 7);
    EXPECT_EQ(u.MyGB, 5000);
    EXPECT_EQ(u.MyUid, QStringLiteral("500001"));
    EXPECT_EQ(u.Mydiamond, 3);
    EXPECT_EQ(u.MyMB, 9);
    EXPECT_EQ(session.GameUid, QStringLiteral("500001"));

    const QVector<ComboEntry>& floors = state.ownFloor().MyFloors;
    ASSERT_EQ(floors.size(), 2) << "the kind 7 entry between them adds nothing";
    EXPECT_EQ(floors[0].text, QStringLiteral("101【理发店】"));
    EXPECT_EQ(floors[0].value, QStringLiteral("101"));
    EXPECT_EQ(floors[1].text, QStringLiteral("102【瑜伽店】"));
    EXPECT_EQ(floors[1].value, QStringLiteral("102"));
    EXPECT_EQ(state.parseLayer().Check, (std::array<bool, 4>{true, false, false, true}));
    EXPECT_EQ(events, 1);
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]获取用户基本信息成功。")});
}

// The shop kinds are the account's own: a second sign-in keeps none of the first account's.
TEST_F(GameSessionTest, EachSignInHasItsOwnShopKinds)
{
    ReadUserBasicInfo(session, *init(BasicResult));
    ASSERT_EQ(state.parseLayer().Check, (std::array<bool, 4>{true, false, false, true}));
    const AnswerDocument second = init(R"({"u":{"uid":500002,"nickname":"二号","sex":2,"exp":1,"score":1,"gb":1,
        "diamond":0,"mb":0,"floors":"201|2|0|0"},"tasks":{"1000":{"d":[{"c":0}]}}})");
    ReadUserBasicInfo(session, *second);
    EXPECT_EQ(state.parseLayer().Check, (std::array<bool, 4>{false, true, false, false}));

    // A start page that cannot be read leaves no kinds at all, not the previous account's.
    context.hosts.set(QStringLiteral("QzoneGameHost"), QStringLiteral("127.0.0.1:1"));
    OpenQzoneStartPage(session);
    EXPECT_EQ(state.parseLayer().Check, (std::array<bool, 4>{}));
}

TEST_F(GameSessionTest, AnInitObjectWithAnErrorChangesNothing)
{
    int events = 0;
    session.startDailyEvents = [&](const AnswerValue&) { ++events; };
    for (const QByteArray& error : {QByteArray("\"1\""), QByteArray()}) {
        SCOPED_TRACE(error.constData());
        state.clearLog();
        ReadUserBasicInfo(session, *init(BasicResult, error));
        EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]获取用户信息失败。")});
    }
    EXPECT_EQ(events, 0);
    EXPECT_EQ(state.userInfo().MyNick, QString());
    EXPECT_TRUE(state.ownFloor().MyFloors.isEmpty());
}

TEST_F(GameSessionTest, AMissingMemberFailsTheHandlingButKeepsWhatWasRead)
{
    const AnswerDocument answer = init(R"({"u":{"nickname":"小楼","sex":2,"exp":"many"}})");
    EXPECT_THROW(ReadUserBasicInfo(session, *answer), CallError);
    EXPECT_EQ(state.userInfo().MyNick, QStringLiteral("小楼"));
    EXPECT_EQ(state.userInfo().MySex, QStringLiteral("女"));
    EXPECT_FALSE(state.userInfo().MyExp.has_value());
    EXPECT_TRUE(logTexts().isEmpty());
}

// ---- the own floor ----

TEST(FloorLevel, ThresholdsArePassedOnlyWhenExceeded)
{
    qint64 all = 0;
    for (int k = 0; k < 70; ++k) {
        if (k <= 8)
            all += 400 + 100 * k;
        else if (k <= 19)
            all += 1800 + 600 * (k - 9);
        else if (k <= 29)
            all += 8900 + 1100 * (k - 20);
        else if (k <= 39)
            all += 21800 + 3000 * (k - 30);
        else if (k <= 49)
            all += 58800 + 10000 * (k - 40);
        else if (k <= 59)
            all += 168800 + 20000 * (k - 50);
        else
            all += 378800 + 30000 * (k - 60);
    }
    struct Case {
        qint64 exp;
        qint64 level;
        qint64 left;
    };
    const Case cases[] = {
        {0, 1, 0},
        {400, 1, 400},
        {401, 2, 1},
        {1000, 3, 100},
        {900, 2, 500},
        {901, 3, 1},
        {all, 70, 378800 + 30000 * 9},
        {all + 1, 71, 1},
        {-5, 1, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exp);
        const FloorLevel level = floorLevelOf(c.exp);
        EXPECT_EQ(level.level, c.level);
        EXPECT_EQ(level.left, c.left);
    }
}

// x decides the list: 2 is a work chair, 1 a rest chair. tp 0 marks an empty chair. Some numbers
// are given as texts, and the last two chairs leave members out, to show what the reading
// tolerates.
const QByteArray StoreAnswer = R"({"errno":0,"result":{
    "store_info":{"name":"一号店","exp":1000,"star":2,"type":3},
    "goder":{"time":0,"level":4},
    "chairs":[
      {"id":11,"x":2,"y":1,"lv":3,"lu":true,"g_id":0,"tp":0,"ac":101,"st":2,"ot":1800,"ct":600,"steal":1},
      {"id":12,"x":2,"y":2,"lv":1,"lu":false,"g_id":91,"tp":5,"ac":"102","st":1,"ha":30,"ot":1800,"ct":600,
       "min":4,"prop":5,"num":6,"steal":1},
      {"id":21,"x":1,"y":1,"lv":2,"g_id":92,"tp":6,"ac":103,"st":1,"min":4,"prop":5,"num":"6","steal":1},
      {"id":22,"x":1,"y":2,"lv":2,"g_id":93,"tp":6,"steal":2},
      {"id":23,"x":1,"y":3,"lv":2,"g_id":94,"tp":6}
    ],
    "user_info":{"exp":321,"gb":4500}}})";

TEST_F(GameSessionTest, TheSnapshotLaysOutTheFloorAndItsChairRecords)
{
    state.editGuestLookup([&](auto& rows) { rows = {GuestEntry{5, 0, 0, 0, 1, QStringLiteral("白领")}}; });
    ApplyOwnStore(session, *parseAnswer(StoreAnswer));

    const OwnFloorInfo& own = state.ownFloor();
    EXPECT_EQ(own.MyFloorName, QStringLiteral("一号店"));
    EXPECT_EQ(own.MyFloorExp, 1000);
    EXPECT_EQ(own.MyFloorStar, 2);
    EXPECT_EQ(own.MyFloorLv, 3);
    EXPECT_EQ(own.Exp2, QStringLiteral("/100"));
    EXPECT_EQ(own.MyGoder, kNow) << "a fortune baby time of 0 is ready now";
    EXPECT_EQ(own.MyGoderLv, 4);
    EXPECT_EQ(session.OwnStoreType.load(), 3);
    EXPECT_EQ(state.userInfo().MyExp, 321);
    EXPECT_EQ(state.userInfo().MyGB, 4500);

    const auto& work = state.chairRows(ChairList::MyWorkChair);
    const auto& rest = state.chairRows(ChairList::MySleepChair);
    ASSERT_EQ(work.size(), 2u);
    ASSERT_EQ(rest.size(), 3u);
    const ChairRecord& empty = *work[0].record;
    EXPECT_EQ(empty.Id, 11);
    EXPECT_EQ(empty.Level, 3);
    EXPECT_TRUE(empty.Lu);
    EXPECT_EQ(empty.Ask, 0) << "an empty chair holds zeros whatever the answer says";
    EXPECT_EQ(empty.State, 0);
    EXPECT_EQ(empty.EndTime, 0);
    EXPECT_FALSE(empty.Steal);

    const ChairRecord& busy = *work[1].record;
    EXPECT_EQ(busy.GuestId, 91);
    EXPECT_EQ(busy.GuestType, 5);
    EXPECT_EQ(busy.Ask, 102) << "a text holding a whole number is read";
    EXPECT_EQ(busy.Ha, 30);
    EXPECT_EQ(busy.EndTime, kNow + 1200) << "ot - ct from now";
    EXPECT_EQ(busy.Min + busy.Prop + busy.Num, 0) << "a work chair keeps these at 0";
    EXPECT_TRUE(busy.Steal) << "steal 1 on a work chair with a guest";

    EXPECT_EQ(rest[0].record->Min, 4);
    EXPECT_EQ(rest[0].record->Num, 6);
    EXPECT_EQ(rest[0].record->EndTime, 0) << "no ot: no end time";
    EXPECT_TRUE(rest[0].record->Steal);
    EXPECT_FALSE(rest[1].record->Steal) << "steal 2";
    EXPECT_FALSE(rest[2].record->Steal) << "no steal";
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("[系统]读取个人信息成功。")});
}

TEST_F(GameSessionTest, ASnapshotRefusedOrBrokenLeavesTheRightTraces)
{
    state.editErrorLookup([&](auto& rows) { rows = {ErrorEntry{3, QStringLiteral("店铺不存在")}}; });
    ApplyOwnStore(session, *parseAnswer(StoreAnswer));
    state.clearLog();

    ApplyOwnStore(session, *parseAnswer(R"({"errno":3})"));
    ApplyOwnStore(session, *parseAnswer(R"({"errno":30})"));
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("[系统]读取自身信息出错:店铺不存在"),
                                       QStringLiteral("[系统]读取自身信息出错,错误未知。")}));
    EXPECT_EQ(state.ownFloor().MyFloorName, QStringLiteral("一号店")) << "a refusal keeps the previous floor";
    EXPECT_EQ(state.chairRows(ChairList::MySleepChair).size(), 3u);

    // An end time without the server's time: the lists were already emptied and partly filled.
    state.clearLog();
    EXPECT_THROW(ApplyOwnStore(session, *parseAnswer(R"({"errno":0,"result":{"store_info":{"name":"二号店"},
        "goder":{"time":60,"level":1},"chairs":[{"id":1,"x":1,"tp":0},{"id":2,"x":1,"tp":4,"ot":5}]}})")),
                 CallError);
    EXPECT_EQ(state.ownFloor().MyFloorName, QStringLiteral("二号店"));
    EXPECT_EQ(state.chairRows(ChairList::MySleepChair).size(), 1u);
    EXPECT_TRUE(state.chairRows(ChairList::MyWorkChair).empty());
    EXPECT_TRUE(logTexts().isEmpty());
}

TEST_F(GameSessionTest, FloorExpToLvReadsTheShownExperience)
{
    FloorExpToLv(state);
    EXPECT_FALSE(state.ownFloor().MyFloorLv.has_value()) << "nothing while the experience is unknown";
    state.editOwnFloor([&](OwnFloorInfo& own) { own.MyFloorExp = 401; });
    FloorExpToLv(state);
    EXPECT_EQ(state.ownFloor().MyFloorLv, 2);
    EXPECT_EQ(state.ownFloor().Exp2, QStringLiteral("/1"));
}

} // namespace
