// Sign-in, open key, start pages, static game files and the update server, seen from the wire.
#include "CodePicture.h"
#include "GameTables.h"
#include "SimClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <set>
#include <vector>

using namespace tallosim;

namespace {

// Runs a GameWorld inside the test process and talks to its listeners over HTTP, then compares the
// replies with what the world object reports directly. Sign-in tests follow a fixed order: /check
// comes first, the picture code is then read from the world, and a digest of password and code
// goes to /login. The cookies from that step carry the later open key and start page requests.
// This start time also serves as a number in the open key requests.
constexpr qint64 kT0 = 1300000000;

// Gives each test a fresh world, started on a temporary folder that holds a made-up program file.
// The file is written and closed before the world starts, so its full content is on disk from the
// first request on.
class Services : public ::testing::Test {
protected:
    void SetUp() override
    {
        WorldOptions o;
        o.holdClock = true;
        o.startTime = kT0;
        o.programFile = dir.filePath(QStringLiteral("tallo"));
        QFile f(o.programFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal is split because a hex escape takes every hex digit after it, and the E of
        // ELF would be read as part of \x7f. The length 18 covers that byte and the 17 characters
        // of "ELF program bytes"; 5000 repeats make 90000 bytes.
        program = QByteArray("\x7f"
                             "ELF program bytes ",
                             18)
                      .repeated(5000);
        f.write(program);
        f.close();
        world = std::make_unique<GameWorld>(o);
        QString error;
        ASSERT_TRUE(world->start(&error)) << error.toStdString();
    }

    // Members are destroyed in reverse order, so the world goes first and the folder with its
    // program file outlives it. Keep this declared above the world.
    QTemporaryDir dir;
    QByteArray program;
    std::unique_ptr<GameWorld> world;
};

struct PtuiCB {
    QStringList args;
};

// Returns the five quoted arguments of a ptuiCB call, or an empty list when the body holds no such
// call. Entry 0 of capturedTexts is the whole match, so mid(1) drops it and the result code lands
// at index 0 and the message at index 4.
QStringList ptuiArgs(const QByteArray& body)
{
    const QRegularExpression re(QStringLiteral("ptuiCB\\('(.*?)'\\,'(.*?)'\\,'(.*?)'\\,'(.*?)'\\,'(.*?)'\\);"));
    const auto m = re.match(QString::fromUtf8(body));
    return m.hasMatch() ? m.capturedTexts().mid(1) : QStringList();
}

TEST_F(Services, HostsFileNamesEveryListenerOnLoopbackAndEachAnswers)
{
    const QString path = dir.filePath(QStringLiteral("hosts.xml"));
    ASSERT_TRUE(world->writeHostsFile(path));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.toUtf8().constData()));
    pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "Hosts");

    QStringList names;
    std::set<QString> hosts;
    for (pugi::xml_node n : root.children()) {
        names << QString::fromUtf8(n.name());
        const QString text = QString::fromUtf8(n.text().get());
        EXPECT_TRUE(text.startsWith(QLatin1String("127.0.0.1:"))) << text.toStdString();
        // The element name is the setting name, so the file and the running world must agree on
        // the address for each one.
        EXPECT_EQ(text, world->host(names.back()));
        // The set drops duplicates, so two settings sharing a port would leave fewer than 13
        // entries below.
        hosts.insert(text);
        // Every listener answers HTTP (a 404 for a path it does not serve is an answer too).
        const SimResponse r = simGet(QStringLiteral("http://%1/nothing-here").arg(text));
        // A curl code of 0 shows that a full HTTP exchange took place; a dead port would fail
        // here, before the status matters.
        EXPECT_EQ(r.curlCode, 0) << text.toStdString();
        EXPECT_EQ(r.status, 404);
    }
    // List equality also compares order, so the file must list the settings in the order of
    // hostSettings().
    EXPECT_EQ(names, GameWorld::hostSettings());
    EXPECT_EQ(names.size(), 13);
    EXPECT_EQ(hosts.size(), 13u) << "each setting has a listener of its own";
    // The parent folders do not exist, and the call has to report the failure through its return
    // value.
    EXPECT_FALSE(world->writeHostsFile(dir.filePath(QStringLiteral("missing/folder/hosts.xml"))));
}

TEST_F(Services, CheckTellsWhetherAPictureIsNeeded)
{
    // Picks the first two quoted arguments out of the reply: ptui_checkVC('0','!ABC') would give 0
    // and !ABC. The first says whether a picture is needed, with 0 for no, and the second is the
    // code to sign in with when it is not.
    const QRegularExpression quoted(QStringLiteral("'(.*?)','(.*?)'"));
    const SimResponse plain = simGet(
        url(*world, "QQLoginHost", QStringLiteral("/check?uin=%1&appid=15000101&r=0.5").arg(world->demoAccount())));
    const auto m1 = quoted.match(QString::fromUtf8(plain.body));
    ASSERT_TRUE(m1.hasMatch()) << plain.body.constData();
    EXPECT_EQ(m1.captured(1), QStringLiteral("0"));
    EXPECT_GE(m1.captured(2).size(), 4) << "the code box needs four characters";
    EXPECT_EQ(m1.captured(2), world->pictureCode(world->demoAccount()));
    EXPECT_FALSE(plain.cookieString().isEmpty());

    const SimResponse pic = simGet(
        url(*world, "QQLoginHost", QStringLiteral("/check?uin=%1&appid=15000101&r=0.5").arg(world->codeAccount())));
    const auto m2 = quoted.match(QString::fromUtf8(pic.body));
    ASSERT_TRUE(m2.hasMatch());
    // For this account the reply only says that a picture is needed; the four-character code is
    // read from the world instead.
    EXPECT_NE(m2.captured(1), QStringLiteral("0"));
    EXPECT_EQ(world->pictureCode(world->codeAccount()).size(), 4);
}

TEST_F(Services, PictureIsAJpegShowingTheCode)
{
    // The reply is ignored. The request is made for its effect on the world, so that the code read
    // next is the one the picture will show.
    simGet(url(*world, "QQLoginHost", QStringLiteral("/check?uin=%1&appid=15000101&r=0.5").arg(world->codeAccount())));
    const QString code = world->pictureCode(world->codeAccount());
    const SimResponse r = simGet(
        url(*world, "QQCaptchaHost",
            QStringLiteral("/getimage?aid=10000101&vc_type=abc&uin=%1&0.500000000000000").arg(world->codeAccount())));
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(r.body.startsWith("\xff\xd8")) << "JPEG start of image";
    const QImage img = QImage::fromData(r.body, "JPG");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), CodePicture::kWidth);
    // Read the letters back off the picture: each dot of the 5 × 7 font is dark where inked, pale elsewhere.
    for (int i = 0; i < code.size(); ++i) {
        const QPoint o = CodePicture::glyphOrigin(i);
        for (int row = 0; row < CodePicture::kGlyphRows; ++row) {
            for (int col = 0; col < CodePicture::kGlyphColumns; ++col) {
                // Samples two pixels in from the corner of the dot, because JPEG compression
                // smears the edges between dark and pale. Column 3, for instance, is read at the
                // glyph origin plus 3 * kScale + 2.
                const QPoint centre = o + QPoint(col * CodePicture::kScale + 2, row * CodePicture::kScale + 2);
                const int grey = qGray(img.pixel(centre));
                // The limits 110 and 150 leave a gap between inked and blank, so compression noise
                // is tolerated but a washed-out dot fails either way.
                if (CodePicture::glyphDot(code.at(i), col, row))
                    EXPECT_LT(grey, 110) << "letter " << i << " dot " << col << "," << row;
                else
                    EXPECT_GT(grey, 150) << "letter " << i << " dot " << col << "," << row;
            }
        }
    }
    EXPECT_FALSE(r.cookieString().isEmpty());
}

TEST_F(Services, LoginChecksDigestAndCode)
{
    // One /check serves all five cases below. The demo code is accepted twice in a row without a
    // new request, unlike a picture code, which works once.
    simGet(url(*world, "QQLoginHost", QStringLiteral("/check?uin=%1&appid=15000101&r=0.5").arg(world->demoAccount())));
    const QString demoCode = world->pictureCode(world->demoAccount());
    struct Case {
        const char* name;
        QString uin;
        QString password;
        QString code;
        bool accepted;
        const char* messageHas;
    };
    // Each refused row changes one thing that matters, and the expected message text tells a bad
    // code from a bad password. An unknown account gets the same password message as a wrong
    // password.
    const Case cases[] = {
        {"right password", world->demoAccount(), world->demoPassword(), demoCode, true, "成功"},
        {"code in lower case", world->demoAccount(), world->demoPassword(), demoCode.toLower(), true, "成功"},
        {"wrong password", world->demoAccount(), QStringLiteral("wrong-one"), demoCode, false, "密码"},
        {"wrong code", world->demoAccount(), world->demoPassword(), QStringLiteral("!XXX"), false, "验证码"},
        {"unknown account", QStringLiteral("99999"), QStringLiteral("whatever1"), demoCode, false, "密码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The digest is made from the code as typed while the URL carries it in upper case. The
        // lower-case row is accepted only because signInDigest raises the code to upper case
        // itself.
        const QString p = signInDigest(c.password, c.code);
        const SimResponse r = simGet(url(*world, "QQLoginHost",
                                         QStringLiteral("/login?u=%1&p=%2&verifycode=%3&aid=15000101&u1=x&ptredirect=0")
                                             .arg(c.uin, p, c.code.toUpper())));
        const QStringList args = ptuiArgs(r.body);
        ASSERT_EQ(args.size(), 5) << r.body.constData();
        EXPECT_EQ(args[0] == QLatin1String("0"), c.accepted);
        EXPECT_TRUE(args[4].contains(QString::fromUtf8(c.messageHas))) << args[4].toStdString();
        // The skey cookie must be present exactly when the sign-in is accepted, so a refused
        // attempt may not leave one behind.
        EXPECT_EQ(!r.cookie(QStringLiteral("skey")).isEmpty(), c.accepted);
        if (c.accepted) {
            // The program finds skey only when another cookie follows it.
            EXPECT_FALSE(gtk(r.cookieString()).isEmpty()) << r.cookieString().toStdString();
        }
    }
}

TEST_F(Services, PictureAccountSignsInWithTheCodeOnceOnly)
{
    simGet(url(*world, "QQLoginHost", QStringLiteral("/check?uin=%1&appid=15000101&r=0.5").arg(world->codeAccount())));
    const QString code = world->pictureCode(world->codeAccount());
    // Built once and sent twice, so the two requests are identical and only the state of the world
    // can explain the different answers: 0 at first, then 4.
    const QString loginUrl = QStringLiteral("/login?u=%1&p=%2&verifycode=%3&aid=15000101")
                                 .arg(world->codeAccount(), signInDigest(world->codePassword(), code), code);
    EXPECT_EQ(ptuiArgs(simGet(url(*world, "QQLoginHost", loginUrl)).body).value(0), QStringLiteral("0"));
    EXPECT_EQ(ptuiArgs(simGet(url(*world, "QQLoginHost", loginUrl)).body).value(0), QStringLiteral("4"))
        << "a used picture code is refused";
    // A stored digest (32 hex digits in the password box) gives the same "p".
    const QString digest = tripleMd5Hex(world->codePassword().toLatin1()).toLower();
    EXPECT_EQ(signInDigest(digest, code), signInDigest(world->codePassword(), code));
}

TEST(PictureCodeScenario, AFixedCodeIsShownAtEveryCheck)
{
    WorldOptions o;
    // This world needs no fixture: it has no program file or admin listener, and its only account
    // comes from the scenario text, which is loaded before start(). The account and the user are
    // joined by uid 5.
    o.adminListener = false;
    GameWorld world(o);
    ASSERT_TRUE(world.loadScenarioText(R"({"accounts": [{"uin": "30001", "password": "secret5", "pictureCode": true,
        "code": "WXYZ", "uid": 5}], "users": [{"uid": 5}]})"));
    ASSERT_TRUE(world.start());
    // The second round is the point of the test. The code was used up by the sign-in of the first
    // round, and a new check must make the same fixed code valid again.
    for (int i = 0; i < 2; ++i) {
        simGet(url(world, "QQLoginHost", QStringLiteral("/check?uin=30001&appid=15000101&r=0.5")));
        EXPECT_EQ(world.pictureCode(QStringLiteral("30001")), QStringLiteral("WXYZ"));
        const SignedIn s = signInThroughHttp(world, QStringLiteral("30001"), QStringLiteral("secret5"));
        EXPECT_FALSE(s.gameCookie.isEmpty()) << "sign-in " << i;
    }
}

TEST(SignInDigest, PasswordIsDigestedAsGbkBytes)
{
    // "密码" is C3DC C2EB in GBK; the digest is MD5 over tripleMd5Hex(GBK bytes) and the code, upper case.
    const QString triple = tripleMd5Hex(QByteArray("\xC3\xDC\xC2\xEB"
                                                   "abc"));
    // The inner digest goes in as its hex text, not as raw bytes, followed by the code. The call
    // below passes "!abc", yet the expected value is built with "!ABC", which pins down the
    // upper-casing inside signInDigest.
    const QByteArray expected =
        QCryptographicHash::hash(QByteArray(triple.toLatin1() + "!ABC"), QCryptographicHash::Md5).toHex().toUpper();
    EXPECT_EQ(signInDigest(QStringLiteral("密码abc"), QStringLiteral("!abc")), QString::fromLatin1(expected));
}

TEST_F(Services, OpenKeyExchangeNeedsTheSkeyAndItsGtk)
{
    // The ordinary sign-in must yield an open id and key first. Without that, the three refusals
    // below could pass simply because the exchange never works.
    const SignedIn s = signInThroughHttp(*world, world->demoAccount(), world->demoPassword());
    ASSERT_FALSE(s.openId.isEmpty());
    ASSERT_FALSE(s.openKey.isEmpty());
    // The placeholders are filled from the lowest number up: account, then kT0, giving
    // s=0.1300000000, then the token derived from the cookies. Each request below spoils one part:
    // the token, the cookie, or the account they belong to.
    const QString base = QStringLiteral("/cgi-bin/qzapp/userapp_getopeninfo.cgi?uin=%1&s=0.%2&g_tk=%3");
    // At least one whitespace character is required between the comma and "openkey", so a compact
    // JSON reply would not match.
    const QRegularExpression key(QStringLiteral("\"openid\":\"(.*?)\"\\,\\s+\"openkey\":\"(.*?)\""));
    const SimResponse wrongGtk =
        simGet(url(*world, "QzoneOpenInfoHost", base.arg(world->demoAccount()).arg(kT0).arg(QStringLiteral("12345"))),
               s.qqCookie);
    EXPECT_FALSE(key.match(QString::fromUtf8(wrongGtk.body)).hasMatch());
    const SimResponse noCookie =
        simGet(url(*world, "QzoneOpenInfoHost", base.arg(world->demoAccount()).arg(kT0).arg(gtk(s.qqCookie))));
    EXPECT_FALSE(key.match(QString::fromUtf8(noCookie.body)).hasMatch());
    const SimResponse otherUin = simGet(
        url(*world, "QzoneOpenInfoHost", base.arg(world->codeAccount()).arg(kT0).arg(gtk(s.qqCookie))), s.qqCookie);
    EXPECT_FALSE(key.match(QString::fromUtf8(otherUin.body)).hasMatch());
}

TEST_F(Services, QzoneStartPageHoldsTheInitObjectOnOneLine)
{
    const SignedIn s = signInThroughHttp(*world, world->demoAccount(), world->demoPassword());
    EXPECT_TRUE(s.gameCookie.contains(QLatin1String("sky_sid="))) << s.gameCookie.toStdString();
    EXPECT_FALSE(s.gameCookie.contains(QLatin1String("sky_tip"))) << "an emptied cookie is not collected";
    EXPECT_TRUE(s.pengyouCookie.contains(QLatin1String("pyx_sid="))) << s.pengyouCookie.toStdString();

    // The dot does not match a line break here, so the captured object must sit on a single line,
    // while \s+ lets the code around it span several.
    const QRegularExpression re(
        QStringLiteral("function\\s+initWorld\\(\\)\\{\\s+var\\s+init\\s+=\\s+\\{(.*)\\};\\s+return\\s+init;"));
    const auto m = re.match(QString::fromUtf8(s.qzoneStartPage));
    ASSERT_TRUE(m.hasMatch()) << s.qzoneStartPage.constData();
    // The capture leaves out the outer braces, so they are put back before parsing. Text that is
    // not valid JSON gives an empty object and stops the test at the next assertion.
    const QJsonObject init =
        QJsonDocument::fromJson((QStringLiteral("{") + m.captured(1) + QStringLiteral("}")).toUtf8()).object();
    ASSERT_FALSE(init.isEmpty());
    // Comparing whole JSON values also compares their types, so a numeric 0 would fail.
    EXPECT_EQ(init.value(QLatin1String("error")), QJsonValue(QStringLiteral("0"))) << "error is text";
    const QJsonObject result = init.value(QLatin1String("result")).toObject();
    const QJsonObject u = result.value(QLatin1String("u")).toObject();
    EXPECT_EQ(u.value(QLatin1String("nickname")).toString(), QStringLiteral("摩天新人"));
    // These must be JSON numbers; the same digits in quotes would fail isDouble().
    for (const char* n : {"sex", "exp", "score", "gb", "uid", "diamond", "mb"})
        EXPECT_TRUE(u.value(QLatin1String(n)).isDouble()) << n;
    EXPECT_EQ(u.value(QLatin1String("uid")).toInteger(), world->demoUid());
    // Floors: four numbers per floor, id and kind first.
    const QRegularExpression floorRe(QStringLiteral("(\\d+)\\|(\\d+)\\|(\\d+)\\|(\\d+)"));
    auto it = floorRe.globalMatch(u.value(QLatin1String("floors")).toString());
    QList<int> kinds;
    while (it.hasNext()) {
        const auto fm = it.next();
        EXPECT_TRUE(world->floor(fm.captured(1).toLongLong()).has_value());
        kinds << fm.captured(2).toInt();
    }
    // A new player has exactly two floors, kind 1 before kind 2. The parentheses are needed
    // because the macro would otherwise split its arguments at the comma inside the braces.
    EXPECT_EQ(kinds, (QList<int>{1, 2}));
    EXPECT_GT(result.value(QLatin1String("hire")).toInt(), 0);
    EXPECT_GT(result.value(QLatin1String("milk")).toInt(), 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(\\d+)\\|3\\|(\\d+)$"))
                    .match(result.value(QLatin1String("fanpai")).toString())
                    .hasMatch());
    // Follows tasks, "1000", d, first entry, c. A missing step yields an undefined value instead
    // of a crash, which the isDouble() check then catches.
    const QJsonValue c = result.value(QLatin1String("tasks"))
                             .toObject()
                             .value(QLatin1String("1000"))
                             .toObject()
                             .value(QLatin1String("d"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QLatin1String("c"));
    EXPECT_TRUE(c.isDouble());
    EXPECT_EQ(c.toInt(), 4);
}

TEST_F(Services, StartPageWithAnUnknownKeyOpensNoSession)
{
    // The openid and openkey pair was never issued. The page still carries an init object, now
    // with error "1", but no cookie may be set, since a cookie would mean a session had been
    // opened.
    const SimResponse qz =
        simGet(url(*world, "QzoneGameHost", QStringLiteral("/index.php?openid=A&openkey=B&keyname=600")));
    EXPECT_TRUE(qz.cookieString().isEmpty());
    EXPECT_TRUE(qz.body.contains("\"error\":\"1\"")) << qz.body.constData();
    const SimResponse py = simGet(url(*world, "PengyouGameHost", QStringLiteral("/index.php?openid=A&openkey=B")));
    EXPECT_TRUE(py.cookieString().isEmpty());
}

TEST_F(Services, GameFilesCarryVersionGuestsAndTheTables)
{
    const SimResponse config =
        simGet(url(*world, "GameResourceHost", QStringLiteral("/skyscraper/qzone/res/config.xml")));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(config.body.constData(), static_cast<size_t>(config.body.size())));
    EXPECT_TRUE(config.body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    // The lookups below start from the document element and search its children, so a document
    // whose root was itself "config" would give an empty version.
    EXPECT_STRNE(doc.document_element().name(), "config") << "config must lie below the document element";
    EXPECT_EQ(QString::fromUtf8(doc.document_element().child("config").attribute("version").value()), gameVersion());
    int guests = 0;
    for (pugi::xml_node g : doc.document_element().child("guest").children("g")) {
        ++guests;
        // In pugixml empty() on an attribute means that it is missing, so a present attribute with
        // a blank value still passes.
        for (const char* a : {"f", "e", "g", "i", "lv"})
            EXPECT_FALSE(g.attribute(a).empty()) << a;
    }
    EXPECT_EQ(guests, static_cast<int>(guestTypes().size()));

    const SimResponse lang =
        simGet(url(*world, "GameResourceHost", QStringLiteral("/skyscraper/qzone/res/language/CH.xml")));
    pugi::xml_document ch;
    ASSERT_TRUE(ch.load_buffer(lang.body.constData(), static_cast<size_t>(lang.body.size())));
    pugi::xml_node root = ch.document_element();
    // Splits text of the form name|second|third. The first two parts stop at the earliest bar and
    // the last takes the rest, so more bars do no harm, but fewer than two mean no match.
    const QRegularExpression threeParts(QStringLiteral("(.*?)\\|(.*?)\\|(.*)"));
    QMap<int, QString> names;
    for (pugi::xml_node s : root.child("game").children()) {
        const QString i = QString::fromUtf8(s.attribute("i").value());
        const auto m = threeParts.match(QString::fromUtf8(s.attribute("t").value()));
        // Only entries with a g_ prefix are guest names: "g_1" is stored under 1. The map keeps
        // one entry per id, so the size check below counts distinct guests and a duplicate cannot
        // hide a gap.
        if (i.startsWith(QLatin1String("g_")) && m.hasMatch())
            names[i.mid(2).toInt()] = m.captured(1);
    }
    EXPECT_EQ(names.value(1), QStringLiteral("学生"));
    EXPECT_EQ(names.size(), guests) << "every guest type has a name";
    QMap<int, QString> errors;
    for (pugi::xml_node e : root.child("error").children())
        errors[e.attribute("i").as_int()] = QString::fromUtf8(e.attribute("t").value());
    EXPECT_TRUE(errors.value(114).contains(QStringLiteral("道具"))) << "114: a prop is missing";
    // Checks every row of the table, so an error id added there without a text in the language
    // file fails here.
    for (const auto& row : errorTable())
        EXPECT_TRUE(errors.contains(row.id)) << row.id;
    EXPECT_EQ(QString::fromUtf8(root.child("prop").find_child_by_attribute("i", "101").attribute("n").value()),
              QStringLiteral("剪刀"));
    EXPECT_FALSE(root.child("task").find_child_by_attribute("i", "1000").empty());
}

TEST_F(Services, UpdateServerDescribesAndServesTheProgramFile)
{
    const SimResponse xml = simGet(url(*world, "UpdateHost", QStringLiteral("/mq/tallo.xml")));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.body.constData(), static_cast<size_t>(xml.body.size())));
    pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.child("FileVer").text().get(), "1.0.0");
    EXPECT_STREQ(root.child("FileUrl").text().get(), "tallo");
    // The digest is computed over the bytes that SetUp wrote and must be sent in upper-case hex,
    // as the comparison is case-sensitive.
    EXPECT_EQ(QString::fromUtf8(root.child("FileMd5").text().get()),
              QString::fromLatin1(QCryptographicHash::hash(program, QCryptographicHash::Md5).toHex().toUpper()));
    EXPECT_STREQ(root.child("FileOther").text().get(), "1");

    // The path is the folder of tallo.xml plus the FileUrl value, "tallo". Length and content are
    // both compared with the 90000 bytes on disk, so a truncated or altered download fails.
    const SimResponse file = simGet(url(*world, "UpdateHost", QStringLiteral("/mq/tallo")));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.contentLength, program.size());
    EXPECT_EQ(file.body, program);
    // Only the name of the program file is served from this folder; another name is a 404.
    EXPECT_EQ(simGet(url(*world, "UpdateHost", QStringLiteral("/mq/other.exe"))).status, 404);

    // One page lies beside tallo.xml and the other at the root. Both hold Chinese text, so the
    // declared charset has to agree with the UTF-8 bytes that are decoded here.
    for (const char* page : {"/mq/tallo.html", "/tallo_update.html"}) {
        const SimResponse r = simGet(url(*world, "UpdateHost", QString::fromLatin1(page)));
        EXPECT_EQ(r.status, 200) << page;
        EXPECT_TRUE(r.body.contains("<meta charset=\"utf-8\">")) << page;
        EXPECT_TRUE(QString::fromUtf8(r.body).contains(QStringLiteral("版本"))) << page;
    }
}

} // namespace

// A sign-in that has ended, by its lifetime on the world's clock or all at once through the admin
// endpoint, is refused by every service that took it: the open key exchange says "sign in first", the
// start page sends the browser to the QQ sign-in page (no init object there), a game command is
// refused as not signed in. A new sign-in plays again; a sign-in still within its lifetime is untouched.
TEST_F(Services, AnEndedSignInIsRefusedByEveryServiceUntilTheNextOne)
{
    const QString admin = QStringLiteral("http://") + world->adminHost();
    struct Ending {
        const char* name;
        std::function<void()> before; // before the ending: the sign-in must still be whole afterwards
        std::function<void()> end;
    };
    const std::vector<Ending> endings = {
        {"its lifetime runs out",
         [&] {
             world->setSignInLifetime(100);
             world->advance(99);
         },
         [&] { world->advance(1); }},
        {"the admin endpoint ends every sign-in", [&] { world->setSignInLifetime(0); },
         [&] { EXPECT_EQ(simPost(admin + QStringLiteral("/signin"), "expire=1", QString()).status, 200); }},
    };
    const QRegularExpression key(QStringLiteral("\"openid\":\"(.*?)\"\\,\\s+\"openkey\":\"(.*?)\""));
    const QByteArray initWorld = "function initWorld(){";
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const SignedIn s = signInThroughHttp(*world, world->demoAccount(), world->demoPassword());
        ASSERT_TRUE(s.qzoneStartPage.contains(initWorld));
        const QString exchange = url(*world, "QzoneOpenInfoHost",
                                     QStringLiteral("/cgi-bin/qzapp/userapp_getopeninfo.cgi?uin=%1&s=0.1&g_tk=%2")
                                         .arg(world->demoAccount(), gtk(s.qqCookie)));
        const QString startPage =
            url(*world, "QzoneGameHost",
                QStringLiteral("/index.php?openid=%1&openkey=%2&keyname=600").arg(s.openId, s.openKey));
        const QString command = url(*world, "QzoneFriendHost", QStringLiteral("/?c=friend&a=refreshFriend&u=1"));

        ending.before();
        EXPECT_TRUE(key.match(QString::fromUtf8(simGet(exchange, s.qqCookie).body)).hasMatch());
        EXPECT_TRUE(simGet(startPage, s.qqCookie).body.contains(initWorld));
        EXPECT_NE(simPost(command, "b=0", s.gameCookie).json().value(QLatin1String("errno")).toInt(), Err::NotSignedIn);

        ending.end();
        const SimResponse refusedKey = simGet(exchange, s.qqCookie);
        EXPECT_FALSE(key.match(QString::fromUtf8(refusedKey.body)).hasMatch());
        EXPECT_EQ(refusedKey.json().value(QLatin1String("ret")).toInt(), -3000) << refusedKey.body.constData();
        const SimResponse page = simGet(startPage, s.qqCookie);
        EXPECT_EQ(page.status, 302);
        EXPECT_TRUE(page.cookieString().isEmpty()) << "no game session is opened";
        const QString signInPage =
            QStringLiteral("http://") + world->host(QStringLiteral("QQLoginHost")) + QStringLiteral("/cgi-bin/login?");
        EXPECT_TRUE(page.location.startsWith(signInPage)) << page.location.toStdString();
        const SimResponse shown = simGet(page.location);
        EXPECT_EQ(shown.status, 200);
        EXPECT_FALSE(shown.body.contains(initWorld));
        const QJsonObject refused = simPost(command, "b=0", s.gameCookie).json();
        EXPECT_EQ(refused.value(QLatin1String("errno")).toInt(), Err::NotSignedIn);
        EXPECT_EQ(refused.value(QLatin1String("error")).toInt(), Err::NotSignedIn);

        const SignedIn again = signInThroughHttp(*world, world->demoAccount(), world->demoPassword());
        EXPECT_TRUE(again.qzoneStartPage.contains(initWorld));
        EXPECT_NE(simPost(command, "b=0", again.gameCookie).json().value(QLatin1String("errno")).toInt(),
                  Err::NotSignedIn);
    }
}
