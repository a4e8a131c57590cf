// The window's part in a sign-in made again while the program plays: the sign-in dialog opens with the
// account (its remembered digest filled in) and the service's picture, a line says why, and what the
// user does there goes back to the waiting worker.
#include "TestSupport.h"
#include "TestWorld.h"

#include "GameWorld.h"

#include "core/Clock.h"
#include "gui/main/SignInPrompt.h"
#include "gui/signin/SignInDialog.h"
#include "gui/widgets/MessageBox.h"
#include "signin/RememberedUsers.h"
#include "signin/SignInAgain.h"
#include "signin/SignInRequests.h"
#include "state/ShownState.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

SignInDialog* openSignInDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<SignInDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(SignInPromptTest, TheDialogOpensWithThePictureAndItsSignInGoesBackToTheWorker)
{
    ScopedDataRoot dataRoot;
    MessageBox::setSilent(true);
    tallosim::WorldOptions options;
    options.adminListener = false;
    tallosim::GameWorld world(options);
    QString error;
    ASSERT_TRUE(world.start(&error)) << error.toStdString();
    const HostSettings hosts = worldHosts(world);
    const QString account = world.codeAccount();
    ASSERT_TRUE(RememberedUsers::SaveUserSettings(account, true, true, world.codePassword()));

    struct Case {
        const char* name;
        bool waitForPicture;   // the dialog is left open until its picture has come
        bool signIn;           // the user types the code and signs in; otherwise closes the dialog
        bool fromAfar = false; // the code is written into the code file (the dashboard), nobody at the window
    };
    for (const Case c : {Case{"signed in", true, true}, Case{"cancelled", true, false},
                         Case{"closed while the picture is on its way", false, false},
                         Case{"the code from the code file", true, true, true}}) {
        SCOPED_TRACE(c.name);
        if (!c.waitForPicture) {
            // The picture is held back for longer than the dialog stays open.
            tallosim::Fault silence;
            silence.listener = QStringLiteral("QQCaptchaHost");
            silence.endpoint = QStringLiteral("/getimage");
            silence.kind = tallosim::FaultKind::Silence;
            silence.seconds = 4;
            silence.times = 1;
            world.addFault(silence);
        }
        ShownState state(Clock::system());
        QWidget window;
        SignInPrompt prompt(hosts, state, nullptr, &window);
        bool opened = false;
        QObject::connect(
            &prompt, &SignInPrompt::dialogOpened, &prompt,
            [&] {
                opened = true;
                SignInDialog* dialog = openSignInDialog();
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->account(), account);
                EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("QQPASS"))->text().size(), 32)
                    << "the remembered digest";
                if (c.waitForPicture) {
                    auto* picture = dialog->findChild<QLabel*>(QStringLiteral("RandomImage"));
                    EXPECT_TRUE(processEventsUntil([&] { return !picture->pixmap().isNull(); },
                                                   "the dialog to show the service's picture"));
                }
                if (!c.signIn) {
                    dialog->reject();
                    return;
                }
                if (c.fromAfar) {
                    EXPECT_TRUE(readFileBytes(pictureCodeImagePath(account)).startsWith("\xff\xd8"));
                    EXPECT_TRUE(writeFileBytes(pictureCodeTextPath(account), world.pictureCode(account).toUtf8()));
                } else {
                    dialog->findChild<QLineEdit*>(QStringLiteral("QQRANDOM"))->setText(world.pictureCode(account));
                    dialog->findChild<QPushButton*>(QStringLiteral("ButtonLogin"))->click();
                }
                if (!processEventsUntil([&] { return !dialog->isVisible(); }, "the sign-in to close the dialog"))
                    dialog->reject();
            },
            Qt::QueuedConnection);

        prompt.pictureNeeded(account, QByteArray("\xff\xd8 the worker's picture"));
        std::optional<PictureCodeSource::Answer> answer;
        ASSERT_TRUE(processEventsUntil([&] { return (answer = prompt.takeAnswer()).has_value(); }, "the answer"));
        EXPECT_TRUE(opened);
        EXPECT_EQ(logTextsOf(state),
                  QStringList{QStringLiteral("[系统]重新登录QQ需要输入验证码，请在登录窗口中输入。")});
        EXPECT_TRUE(answer->code.isEmpty());
        if (c.signIn) {
            EXPECT_TRUE(answer->cookies.contains(QStringLiteral("skey="))) << answer->cookies.toStdString();
            EXPECT_TRUE(answer->failure.isEmpty());
        } else {
            EXPECT_TRUE(answer->cookies.isEmpty());
            EXPECT_EQ(answer->failure, QStringLiteral("没有在登录窗口中登录"));
        }
        EXPECT_FALSE(prompt.takeAnswer().has_value()) << "an answer is taken once";
    }
    // A request given up with its dialog ends, and nothing of it is left to reach the dialog.
    EXPECT_TRUE(processEventsUntil([] { return SignInRequests::threadsLeft() == 0; }, "the requests' threads to end"));
    EXPECT_TRUE(MessageBox::takeShown().isEmpty());
    MessageBox::setSilent(false);
}

} // namespace
