// The friend cache file as found on disk, put back on a small roster. Whatever it holds, the rows
// stay the same friends; and the cache saved from those rows puts the same times and flags back.
#include "FuzzSupport.h"

#include "friends/FriendRoster.h"

#include <vector>

namespace {

const QString Account = QStringLiteral("10001");

// Distinct uids, as after duplicate removal, which runs before the cache is read; one row without
// a record, as a row the list could not read.
void fillRoster(ShownState& state)
{
    std::vector<FriendRecord> records;
    for (const qint64 uid : {qint64(20001), qint64(20002), qint64(-7), qint64(2147483647)}) {
        FriendRecord f;
        f.Uid = uid;
        f.UFrom = uid == 20002 ? 0 : 1;
        f.Nickname = QStringLiteral("f%1").arg(uid);
        records.push_back(f);
    }
    state.addFriends(std::move(records));
    state.addFriend(std::nullopt);
}

struct Cached {
    qint64 uid = 0;
    qint32 leave = 0, action = 0;
    bool need = false, white = false;
    bool operator==(const Cached&) const = default;
};

std::vector<Cached> cached(const ShownState& state)
{
    std::vector<Cached> out;
    for (const FriendRow& row : state.friendRows()) {
        if (row.record)
            out.push_back(
                {row.record->Uid, row.record->LeaveTime, row.record->ActionTime, row.record->Need, row.record->White});
        else
            out.push_back({});
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Session s;
    s.session.Uin = Account;
    fillRoster(s.state);
    const size_t rows = s.state.friendRows().size();
    const QString path = FriendCacheFile(Account);
    Fuzz::check(path.startsWith(Fuzz::dataFolder()), "the friend cache is not in the data folder", path);
    Fuzz::writeFile(path, Fuzz::bytes(data, size));

    LoadFriendCache(s.session);
    Fuzz::check(s.state.friendRows().size() == rows, "the cache added or removed rows");
    const std::vector<Cached> loaded = cached(s.state);

    SaveFriendCache(s.session);
    Fuzz::Session fresh;
    fresh.session.Uin = Account;
    fillRoster(fresh.state);
    LoadFriendCache(fresh.session);
    Fuzz::check(cached(fresh.state) == loaded, "a saved cache does not put the same values back");
    return 0;
}
