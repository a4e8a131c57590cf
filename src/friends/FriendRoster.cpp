#include "friends/FriendRoster.h"

#include "core/BeijingTime.h"
#include "core/GbkText.h"
#include "core/HandOver.h"
#include "core/XmlFile.h"
#include "game/AnswerValue.h"
#include "game/CallRunner.h"
#include "game/ErrorText.h"
#include "game/GameCaller.h"
#include "game/GameSession.h"
#include "game/TalloContext.h"
#include "platform/DataRoot.h"
#include "state/ShownState.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

namespace {

constexpr int NicknameBytes = 40;
constexpr int FloorsBytes = 255;

struct Network {
    GameNetwork network;
    const char* tag; // "[空间]" or "[朋友]"
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Hands the list's friends to `read` one at a time, in order: from the members of "result" (which the
// caller has found to be an object) or straight from the answer's text.
using FriendWalk = std::function<void(const AnswerValue& result, const std::function<void(const AnswerValue&)>& read)>;

void applyFriendList(GameSession& session, const AnswerValue& answer, const Network& n, const FriendWalk& walk)
{
    ShownState& state = session.context.state;
    const QString tag = text(n.tag);
    const qint64 error = readAnswerInt(answer, u"error");
    if (error != 0) {
        session.friendListFailed = true;
        session.appendLog(refusalLine(state, error,
                                      {tag + QStringLiteral("加载好友失败，错误："),
                                       tag + QStringLiteral("加载好友失败，错误未知。"), /*fullStop=*/false}));
        return;
    }
    const bool qzone = n.network == GameNetwork::Qzone;
    if (qzone)
        state.resetFriends();
    // The rows read before a failing member stay, as they would in the window's list.
    state.editFriends([&](ShownState::FriendsEdit& rows) {
        const AnswerValue& result = answerMember(answer, FriendListMember);
        walk(result, [&](const AnswerValue& f) {
            FriendRecord record;
            record.Exp = static_cast<qint32>(readAnswerInt(f, u"exp"));
            record.Floors = readAnswerText(f, u"floors").toUtf8().left(FloorsBytes);
            // Kept by every row: without the room the conversion took for the longest text it might have made.
            record.Floors.squeeze();
            record.UFrom = qzone ? static_cast<qint32>(readAnswerInt(f, u"u_from")) : 0;
            // The game's uid is 32 bits wide; the record keeps it widened.
            record.Uid = static_cast<qint32>(readAnswerInt(f, u"uid"));
            record.Nickname = cutToGbkBytes(readAnswerText(f, u"nickname"), NicknameBytes);
            rows.add(std::move(record));
        });
    });
    session.appendLog(tag + QStringLiteral("加载好友完毕。"));
}

void applyFriendTree(GameSession& session, const AnswerValue& answer, const Network& n)
{
    applyFriendList(session, answer, n, [](const AnswerValue& result, const auto& read) {
        for (const AnswerValue::Member& member : result.members())
            read(member.value);
    });
}

void applyFriendWalk(GameSession& session, LongAnswer& answer, const Network& n)
{
    applyFriendList(session, *answer.root(), n, [&answer](const AnswerValue&, const auto& read) {
        answer.forEachListMember([&read](const AnswerValue::Member& member) { read(member.value); });
    });
}

void refreshFriend(GameSession& session, const Network& n, void (*answer)(GameSession&, LongAnswer&))
{
    GameCall call =
        GameCall::get(n.network, GameService::Friend,
                      QStringLiteral("/?c=friend&a=refreshFriend&u=") + session.GameUid + QStringLiteral("&b=") +
                          session.BToken + QStringLiteral("&v=") + QString::number(beijingNow(session.context.clock)));
    call.failureLine = text(n.tag) + QStringLiteral("获取好友信息失败。");
    // Ten thousand friends as one tree would be the largest thing the program ever holds; each friend
    // is read from the answer's text on its own instead.
    call.longList = FriendListMember.toString();
    call.handler = [&session, answer](const CallAnswer& a) { answer(session, a.longList()); };
    if (!runGameCall(session, call))
        session.friendListFailed = true; // perhaps after the Qzone list had removed every row
}

const Network Qzone{GameNetwork::Qzone, "[空间]"};
const Network Pengyou{GameNetwork::Pengyou, "[朋友]"};

// A cache attribute as a number; a text that is not one reads as 0.
qint32 numberOf(const pugi::xml_attribute& attribute)
{
    bool ok = false;
    const qint32 value = QString::fromUtf8(attribute.value()).toInt(&ok);
    return ok ? value : 0;
}

// A cache element as the save writes it back: the values read as the load reads them. An element
// without a uid names no friend, and one whose uid a row has after all would be written twice: both
// are dropped.
std::optional<GameSession::CachedFriend> keptEntry(const pugi::xml_node& element, const QHash<QString, int>& rowOfUid)
{
    bool ok = false;
    const qint32 id = QString::fromUtf8(XmlFile::attribute(element, "uid").value()).toInt(&ok);
    if (!ok || rowOfUid.contains(QString::number(id)))
        return std::nullopt;
    return GameSession::CachedFriend{
        id, numberOf(XmlFile::attribute(element, "action")), numberOf(XmlFile::attribute(element, "Need")) == 1,
        numberOf(XmlFile::attribute(element, "level")), numberOf(XmlFile::attribute(element, "White")) == 1};
}

// One friend's element of the cache file, its attributes in the order the file has always had.
void appendEntry(pugi::xml_node& root, const GameSession::CachedFriend& f)
{
    pugi::xml_node element = root.append_child("Friend");
    element.append_attribute("uid") = f.uid;
    element.append_attribute("action") = f.actionTime;
    element.append_attribute("Need") = f.need ? "1" : "0";
    element.append_attribute("Level") = f.leaveTime;
    element.append_attribute("White") = f.white ? "1" : "0";
}

} // namespace

void RefreshQzoneFriend(GameSession& session)
{
    refreshFriend(session, Qzone, &refreshQzoneFriendList);
}

void RefreshPengyouFriend(GameSession& session)
{
    refreshFriend(session, Pengyou, &refreshPengyouFriendList);
}

void RefreshQzoneFriendAnswer(GameSession& session, const AnswerValue& answer)
{
    applyFriendTree(session, answer, Qzone);
}

void RefreshPengyouFriendAnswer(GameSession& session, const AnswerValue& answer)
{
    applyFriendTree(session, answer, Pengyou);
}

void refreshQzoneFriendList(GameSession& session, LongAnswer& answer)
{
    applyFriendWalk(session, answer, Qzone);
}

void refreshPengyouFriendList(GameSession& session, LongAnswer& answer)
{
    applyFriendWalk(session, answer, Pengyou);
}

void RemoveDuplicateFriends(GameCaller& caller)
{
    ShownState& state = caller.shownState();
    const std::vector<FriendRow>& rows = state.friendRows();
    const auto uid = [&rows](size_t i) { return rows[i].record ? rows[i].record->Uid : 0; };
    const auto qzone = [&rows](size_t i) { return rows[i].record && rows[i].record->UFrom == 1; };
    // By uid; of two rows with one uid the Qzone row sorts after the other. The rows stay where they
    // are: only their positions are sorted.
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return uid(a) != uid(b) ? uid(a) < uid(b) : !qzone(a) && qzone(b); });
    // Walking back from the end and dropping one of each equal neighbouring pair leaves, of each uid,
    // its first Qzone row, or its last row when none is a Qzone row. Picked in one pass here (erasing
    // in the middle of ten thousand rows one by one would move them all again and again).
    std::vector<FriendRow> kept;
    kept.reserve(rows.size());
    for (size_t begin = 0; begin < order.size();) {
        size_t end = begin + 1;
        while (end < order.size() && uid(order[end]) == uid(order[begin]))
            ++end;
        size_t pick = order[end - 1];
        for (size_t i = begin; i < end; ++i) {
            if (qzone(order[i])) {
                pick = order[i];
                break;
            }
        }
        kept.push_back(rows[pick]);
        begin = end;
    }
    state.resetFriends(std::move(kept));
    caller.logLine(QStringLiteral("[系统]删除重复好友成功。"));
}

QString FriendCacheFile(const QString& qq)
{
    return DataRoot::accountFile(qq, QStringLiteral("Friend.xml"));
}

void LoadFriendCache(GameSession& session)
{
    const QString path = FriendCacheFile(session.Uin);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    pugi::xml_document doc;
    if (XmlFile::load(doc, path) != XmlFile::LoadResult::Loaded) {
        // A damaged cache costs the stored times, never the start of the worker.
        session.appendLog(QStringLiteral("[系统]加载好友缓存时间失败，缓存文件无法读取。"));
        return;
    }
    // The stored times of every row, with one redraw of the list.
    session.context.ui.run([&] {
        session.context.state.editFriends([&](ShownState::FriendsEdit& edit) {
            QHash<QString, int> rowOfUid;
            const std::vector<FriendRow>& rows = edit.rows();
            for (int i = int(rows.size()) - 1; i >= 0; --i) {
                if (rows[size_t(i)].record)
                    rowOfUid.insert(QString::number(rows[size_t(i)].record->Uid), i); // the first row wins
            }
            for (const pugi::xml_node element : doc.document_element().children()) {
                if (element.type() != pugi::node_element)
                    continue;
                const auto found = rowOfUid.constFind(QString::fromUtf8(XmlFile::attribute(element, "uid").value()));
                if (found == rowOfUid.constEnd()) {
                    // A friend the failed list did not bring: kept as it stands, for the saves of this session.
                    if (session.friendListFailed) {
                        if (const auto entry = keptEntry(element, rowOfUid))
                            session.friendCacheKept.push_back(*entry);
                    }
                    continue;
                }
                FriendRecord* record = edit.record(*found);
                if (const pugi::xml_attribute a = XmlFile::attribute(element, "level"))
                    record->LeaveTime = numberOf(a);
                if (const pugi::xml_attribute a = XmlFile::attribute(element, "action"))
                    record->ActionTime = numberOf(a);
                if (const pugi::xml_attribute a = XmlFile::attribute(element, "Need"))
                    record->Need = numberOf(a) == 1;
                if (const pugi::xml_attribute a = XmlFile::attribute(element, "White"))
                    record->White = numberOf(a) == 1;
            }
        });
    });
    session.appendLog(QStringLiteral("[系统]加载好友缓存时间成功。"));
}

void SaveFriendCache(GameSession& session)
{
    // What the file keeps of each friend is taken on the UI thread, where the rows live; the file is
    // written on the calling thread (the worker's), so the window never waits for the disk.
    std::vector<GameSession::CachedFriend> kept;
    session.context.ui.run([&] {
        const std::vector<FriendRow>& rows = session.context.state.friendRows();
        kept.reserve(rows.size());
        for (const FriendRow& row : rows) {
            if (row.record) {
                const FriendRecord& f = *row.record;
                kept.push_back({static_cast<qint32>(f.Uid), f.ActionTime, f.Need, f.LeaveTime, f.White});
            }
        }
    });
    const QString path = FriendCacheFile(session.Uin);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // Written a part at a time: ten thousand friends as one document in memory would be several megabytes
    // for a file of one.
    XmlFile::PartedSave file(path, "friends");
    int inPart = 0;
    const auto add = [&](const GameSession::CachedFriend& f) {
        pugi::xml_node part = file.part();
        appendEntry(part, f);
        if (++inPart == 512) {
            inPart = 0;
            file.flush();
        }
    };
    for (const GameSession::CachedFriend& f : kept)
        add(f);
    for (const GameSession::CachedFriend& f : session.friendCacheKept)
        add(f);
    file.commit();
}

void LoadFriendRoster(GameSession& session)
{
    session.friendListFailed = false;
    session.friendCacheKept.clear();
    {
        session.listParser = std::make_unique<LongAnswerParser>();
        const auto releaseParser = qScopeGuard([&session] { session.listParser.reset(); });
        RefreshQzoneFriend(session);
        RefreshPengyouFriend(session);
    }
    session.context.ui.run([&] { RemoveDuplicateFriends(session); });
    LoadFriendCache(session);
}
