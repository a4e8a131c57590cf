/*
 * Holds the game's fixed numbers and texts and turns them into the two XML files a client
 * downloads. Each table is a function-local static, built on the first call and constant from then
 * on, so the row pointers handed out by guestType and propRow stay valid for the rest of the run.
 * configXml and languageXml walk the same tables that the lookups read, which keeps the served
 * files in step with the rows the lookups return. The price, limit and level functions depend on
 * nothing but their argument.
 */
#include "GameTables.h"

#include <pugixml.hpp>

#include <sstream>

namespace tallosim {

// Two readers depend on these rows: errorText, for the msg of a refusal, and languageXml, for the
// client's own table. A new Err value needs a row here, or its refusals go out with an empty msg
// and the client's table has no entry for it.
const std::vector<ErrorRow>& errorTable()
{
    static const std::vector<ErrorRow> rows = {
        {Err::Busy, "系统繁忙，请稍后再试"},
        {Err::NotSignedIn, "您的登录已失效，请重新登录"},
        {Err::OldVersion, "游戏版本已更新，请刷新页面"},
        {Err::BadField, "请求参数错误"},
        {Err::NoFloor, "楼层不存在"},
        {Err::NotYourFloor, "这不是您的楼层"},
        {Err::NotFriend, "对方不是您的好友"},
        {Err::NoUser, "用户不存在"},
        {Err::UnknownCommand, "未知的操作"},
        {Err::NoCoins, "金币不足"},
        {Err::NoBuildingCoins, "楼币不足"},
        {Err::NoChair, "椅子不存在"},
        {Err::ChairsFull, "椅子数量已达上限，请先升星"},
        {Err::ChairNeedsStar, "椅子等级不能超过楼层星级"},
        {Err::StarMax, "楼层星级已达上限"},
        {Err::FloorLevelLow, "楼层等级不足，不能升星"},
        {Err::ChairLevelMax, "椅子等级已达上限"},
        {Err::ChairTaken, "椅子上已经有顾客了"},
        {Err::GuestGone, "顾客已经离开了"},
        {Err::NoFreeRestChair, "没有空闲的休息椅子"},
        {Err::NoServiceWanted, "顾客现在不需要服务"},
        {Err::PropMissing, "道具不足，请先购买道具"},
        {Err::WrongProp, "道具不符合顾客的要求"},
        {Err::NoSuchProp, "道具不存在"},
        {Err::NotWorkChair, "这不是工作椅子"},
        {Err::NotRestChair, "这不是休息椅子"},
        {Err::NothingToCollect, "没有可以收获的物品"},
        {Err::AlreadyCollected, "您已经收获过了"},
        {Err::GoderResting, "招财宝宝还在休息"},
        {Err::GoderNoGuest, "招财宝宝还没有邀请顾客"},
        {Err::GuestRefuses, "顾客不愿意跟您走"},
        {Err::WrongShopKind, "只能邀请同类店铺的顾客"},
        {Err::LureLimit, "今天拉客次数已用完"},
        {Err::TaskNotDone, "任务尚未完成"},
        {Err::NoSuchTask, "任务不存在"},
        {Err::HireDone, "包租婆今天已经来过了"},
        {Err::NoSuchAnswer, "没有这个答案"},
        {Err::MilkDone, "今天已经领过牛奶了"},
        {Err::NoCards, "今天的翻牌次数已用完"},
        {Err::CardTurned, "这张牌已经翻过了"},
    };
    return rows;
}

QString errorText(int id)
{
    for (const auto& r : errorTable()) {
        if (r.id == id)
            return QString::fromUtf8(r.text);
    }
    return {};
}

// The first row reads: type 1, shop kind 1, credit 5, 60 coins, prop 101, star 1, 6 minutes of
// work. Each kind has three rows, and the prop of a row is one that propTable lists under the same
// kind; keep that pairing when adding guests. The "|" inside the words splits the language entry
// into further parts.
const std::vector<GuestType>& guestTypes()
{
    static const std::vector<GuestType> rows = {
        {1, 1, "学生", "想剪个清爽的短发|周末才有空", 5, 60, 101, 1, 6},
        {2, 1, "白领", "下班后来做个造型|时间很紧", 8, 100, 102, 2, 10},
        {3, 1, "明星", "明天要上节目|出手大方", 15, 220, 103, 3, 20},
        {4, 2, "小朋友", "想吃草莓蛋糕|一定要甜", 5, 60, 201, 1, 6},
        {5, 2, "上班族", "给同事订生日蛋糕|要准时", 8, 100, 202, 2, 10},
        {6, 2, "美食家", "只吃最好的点心|很挑剔", 15, 220, 203, 3, 20},
        {7, 3, "家庭主妇", "难得放松一下|喜欢聊天", 5, 60, 301, 1, 6},
        {8, 3, "模特", "要保持好皮肤|很注意细节", 8, 100, 302, 2, 10},
        {9, 3, "贵妇", "只做最贵的护理|从不还价", 15, 220, 303, 3, 20},
        {10, 4, "大学生", "想练出好身材|刚刚入门", 5, 60, 401, 1, 6},
        {11, 4, "舞蹈老师", "来放松一下筋骨|动作标准", 8, 100, 402, 2, 10},
        {12, 4, "瑜伽达人", "每天都要练习|要求很高", 15, 220, 403, 3, 20},
    };
    return rows;
}

// Null for an unknown type, so callers test the result. The pointer leads into the static table
// and is not theirs to free.
const GuestType* guestType(int f)
{
    for (const auto& g : guestTypes()) {
        if (g.f == f)
            return &g;
    }
    return nullptr;
}

const std::vector<PropRow>& propTable()
{
    static const std::vector<PropRow> rows = {
        {101, 1, "剪刀", 20}, {102, 1, "洗发水", 30}, {103, 1, "发胶", 50}, {201, 2, "奶油", 20},
        {202, 2, "面粉", 30}, {203, 2, "水果", 50},   {301, 3, "精油", 20}, {302, 3, "浴盐", 30},
        {303, 3, "面膜", 50}, {401, 4, "瑜伽垫", 20}, {402, 4, "毛巾", 30}, {403, 4, "矿泉水", 50},
    };
    return rows;
}

const PropRow* propRow(int id)
{
    for (const auto& p : propTable()) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

// The last two numbers of a row are the reward and the target: task 1000 pays 500 coins once 5
// guests are served.
const std::vector<TaskRow>& taskTable()
{
    static const std::vector<TaskRow> rows = {
        {1000, "今天服务5位顾客", 500, 5},
        {1001, "邀请好友的顾客到自己的店里", 300, 3},
        {1002, "到好友家收获物品", 300, 5},
    };
    return rows;
}

QString shopKindName(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("理发店");
    case 2:
        return QStringLiteral("蛋糕店");
    case 3:
        return QStringLiteral("SPA店");
    case 4:
        return QStringLiteral("瑜伽店");
    default:
        return QStringLiteral("店铺");
    }
}

// configXml publishes this token and GameWorld compares the "b" field of a game call with it as
// text. Changing it here changes both, and a client still holding the earlier config.xml is then
// refused with OldVersion.
QString gameVersion()
{
    return QStringLiteral("20110315");
}

// Priced for counts 5 to 14: 14 chairs give 240000, while 15, the highest limit workChairLimit
// returns, falls through to 0.
int workChairOpenPrice(int n)
{
    switch (n) {
    case 5:
        return 1000;
    case 6:
    case 7:
        return 3000;
    case 8:
    case 9:
        return 10000;
    case 10:
    case 11:
        return 40000;
    case 12:
        return 60000;
    case 13:
        return 120000;
    case 14:
        return 240000;
    default:
        return 0;
    }
}

int restChairOpenPrice(int n)
{
    switch (n) {
    case 3:
        return 3000;
    case 4:
        return 10000;
    case 5:
        return 40000;
    default:
        return 0;
    }
}

// The range test comes before the index, so levels outside 1 to 6 never reach the array. Level 3
// reads prices[2], 15000; level 7 gives 0.
int chairUpgradePrice(int level)
{
    static const int prices[] = {2000, 8000, 15000, 30000, 60000, 120000};
    return level >= 1 && level <= 6 ? prices[level - 1] : 0;
}

int starRaisePrice(int star)
{
    static const int prices[] = {10000, 30000, 100000, 250000, 750000, 1200000};
    return star >= 1 && star <= 6 ? prices[star - 1] : 0;
}

// Stars 1 to 7 index the array, so star 3 allows 10 chairs. Above 7 the last limit, 15, holds on;
// at 0 or below the limit is 5.
int workChairLimit(int star)
{
    static const int limits[] = {6, 8, 10, 12, 13, 14, 15};
    return star >= 1 && star <= 7 ? limits[star - 1] : (star > 7 ? 15 : 5);
}

int restChairLimit(int star)
{
    static const int limits[] = {3, 4, 5, 6, 6, 6, 6};
    return star >= 1 && star <= 7 ? limits[star - 1] : (star > 7 ? 6 : 3);
}

namespace {
// Experience needed for step k alone, not the running total. Each band starts above the end of the
// one before (1200 at k = 8, 1800 at k = 9), and floorLevel relies on the values rising
// throughout. Inside a band the offset is counted from its first k: k = 25 gives 8900 + 1100 * 5 =
// 14400.
qint64 levelThreshold(int k)
{
    if (k <= 8)
        return 400 + 100 * k;
    if (k <= 19)
        return 1800 + 600 * (k - 9);
    if (k <= 29)
        return 8900 + 1100 * (k - 20);
    if (k <= 39)
        return 21800 + 3000 * (k - 30);
    if (k <= 49)
        return 58800 + 10000 * (k - 40);
    if (k <= 59)
        return 168800 + 20000 * (k - 50);
    return 378800 + 30000 * (k - 60);
}

std::string toText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

// The declaration is added by hand so that the encoding is stated; pugixml writes its own, without
// an encoding, when the document has none.
pugi::xml_document startDocument()
{
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    return doc;
}
} // namespace

// Pays for one step after another out of exp. The comparison is strict: 400 is still level 1, 401
// is level 2 with 1 left over, and 901 pays 400 and 500 and reaches level 3. The loop needs no
// break, because the thresholds rise and a remainder too small for one step is too small for those
// after it. With 70 steps the highest level is 71.
int floorLevel(qint64 exp)
{
    int count = 0;
    for (int k = 0; k < 70; ++k) {
        if (exp > levelThreshold(k)) {
            exp -= levelThreshold(k);
            ++count;
        }
    }
    return count + 1;
}

// One level per 5000 experience, capped at 10: 4999 gives 1, 5000 gives 2, and everything from
// 45000 up gives 10.
int goderLevelForExp(qint64 exp)
{
    return 1 + static_cast<int>(qMin<qint64>(exp / 5000, 9));
}

QByteArray configXml()
{
    pugi::xml_document doc = startDocument();
    auto root = doc.append_child("data");
    auto config = root.append_child("config");
    // The temporary QByteArray lives only to the end of this statement. That is enough, as pugixml
    // copies the text into the attribute.
    config.append_attribute("version") = gameVersion().toUtf8().constData();
    config.append_attribute("res") = "/skyscraper/qzone/res/";
    config.append_attribute("lang") = "CH";
    auto shops = root.append_child("shop");
    for (int kind = 1; kind <= 4; ++kind) {
        auto s = shops.append_child("s");
        s.append_attribute("type") = kind;
        s.append_attribute("name") = shopKindName(kind).toUtf8().constData();
    }
    auto guests = root.append_child("guest");
    guests.append_child(pugi::node_comment).set_value(" f: type, e: credit, g: coins, i: prop, lv: star ");
    for (const auto& g : guestTypes()) {
        auto n = guests.append_child("g");
        n.append_attribute("f") = g.f;
        n.append_attribute("e") = g.e;
        n.append_attribute("g") = g.g;
        n.append_attribute("i") = g.i;
        n.append_attribute("lv") = g.lv;
    }
    const std::string text = toText(doc);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The loops follow the built-in tables, so errorTexts can replace a wording but not add an entry:
// a text for 101 takes the place of that row's, a text for a number without a row is ignored.
// Replacements reach only this file; errorText, and with it the msg of a refusal, keeps the
// built-in wording.
QByteArray languageXml(const std::map<int, QString>& errorTexts)
{
    pugi::xml_document doc = startDocument();
    auto root = doc.append_child("language");
    root.append_attribute("name") = "CH";
    auto game = root.append_child("game");
    for (int kind = 1; kind <= 4; ++kind) {
        auto s = game.append_child("s");
        s.append_attribute("i") = QStringLiteral("shop_%1").arg(kind).toUtf8().constData();
        s.append_attribute("t") = shopKindName(kind).toUtf8().constData();
    }
    for (const auto& g : guestTypes()) {
        auto s = game.append_child("s");
        s.append_attribute("i") = QStringLiteral("g_%1").arg(g.f).toUtf8().constData();
        // Joins name and words with the same "|" that the words use themselves, so type 1 comes
        // out as three parts: name, first phrase, second phrase.
        const QString t = QString::fromUtf8(g.name) + QLatin1Char('|') + QString::fromUtf8(g.words);
        s.append_attribute("t") = t.toUtf8().constData();
    }
    auto errors = root.append_child("error");
    for (const auto& e : errorTable()) {
        auto n = errors.append_child("e");
        n.append_attribute("i") = e.id;
        const auto other = errorTexts.find(e.id);
        if (other == errorTexts.end())
            n.append_attribute("t") = e.text;
        else
            n.append_attribute("t") = other->second.toUtf8().constData();
    }
    auto props = root.append_child("prop");
    for (const auto& p : propTable()) {
        auto n = props.append_child("p");
        n.append_attribute("i") = p.id;
        n.append_attribute("n") = p.name;
        n.append_attribute("price") = p.price;
    }
    auto tasks = root.append_child("task");
    for (const auto& t : taskTable()) {
        auto n = tasks.append_child("t");
        n.append_attribute("i") = t.id;
        n.append_attribute("info") = t.info;
        n.append_attribute("g") = t.g;
        n.append_attribute("t") = t.t;
        n.append_attribute("fu") = 0;
        n.append_attribute("la") = 1;
    }
    const std::string text = toText(doc);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tallosim
