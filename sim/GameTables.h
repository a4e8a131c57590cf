#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

namespace tallosim {

// Refusal numbers of the game; each has a row in the "error" table of CH.xml.
namespace Err {
enum : int {
    Busy = 1,
    NotSignedIn = 2,
    OldVersion = 3,
    BadField = 4,
    NoFloor = 5,
    NotYourFloor = 6,
    NotFriend = 7,
    NoUser = 8,
    UnknownCommand = 9,
    NoCoins = 101,
    NoBuildingCoins = 102,
    NoChair = 103,
    ChairsFull = 104,
    ChairNeedsStar = 105,
    StarMax = 106,
    FloorLevelLow = 107,
    ChairLevelMax = 108,
    ChairTaken = 110,
    GuestGone = 111,
    NoFreeRestChair = 112,
    NoServiceWanted = 113,
    PropMissing = 114,
    WrongProp = 115,
    NoSuchProp = 116,
    NotWorkChair = 117,
    NotRestChair = 118,
    NothingToCollect = 120,
    AlreadyCollected = 121,
    GoderResting = 130,
    GoderNoGuest = 131,
    GuestRefuses = 140,
    WrongShopKind = 141,
    LureLimit = 142,
    TaskNotDone = 150,
    NoSuchTask = 151,
    HireDone = 160,
    NoSuchAnswer = 161,
    MilkDone = 170,
    NoCards = 180,
    CardTurned = 181,
};
}

struct ErrorRow {
    int id;
    const char* text;
};

struct GuestType {
    int f;    // type id: the "tp" of a chair
    int kind; // shop kind 1..4 the guest visits
    const char* name;
    const char* words; // the other parts of the language entry
    int e;             // credit for a service
    int g;             // coins left when finished
    int i;             // prop the guest asks for, and leaves now and then
    int lv;            // star a floor needs before this guest comes
    int workMinutes;
};

struct PropRow {
    int id;
    int kind;
    const char* name;
    int price; // coins per piece
};

struct TaskRow {
    int id;
    const char* info;
    int g; // coins of the reward
    int t; // target count
};

const std::vector<ErrorRow>& errorTable();
QString errorText(int id);
const std::vector<GuestType>& guestTypes();
const GuestType* guestType(int f);
const std::vector<PropRow>& propTable();
const PropRow* propRow(int id);
const std::vector<TaskRow>& taskTable();
QString shopKindName(int kind); // "理发店" …

// The client version token of config.xml: every game call carries it as "b=".
QString gameVersion();

// Prices and limits of the game (coins). 0 means "not possible".
int workChairOpenPrice(int workChairCount);
int restChairOpenPrice(int restChairCount);
int chairUpgradePrice(int level);
int starRaisePrice(int star);
int workChairLimit(int star);
int restChairLimit(int star);
int floorLevel(qint64 exp);
int goderLevelForExp(qint64 exp);

// The static game files, generated from the tables above.
QByteArray configXml();
// errorTexts: texts served in place of the error table's own, by refusal number.
QByteArray languageXml(const std::map<int, QString>& errorTexts = {});

} // namespace tallosim
