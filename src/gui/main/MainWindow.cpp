#include "gui/main/MainWindow.h"
#include "gui/ledger/LedgerView.h"
#include "gui/main/ReportViews.h"
#include "ui_MainWindow.h"

#include "game/OwnStore.h"

#include "core/BeijingTime.h"
#include "core/ShownText.h"
#include "friends/FriendStore.h"
#include "gui/main/SignInPrompt.h"
#include "gui/main/TrayIcon.h"
#include "gui/settings/OptionsDialog.h"
#include "gui/settings/TimingDialog.h"
#include "gui/signin/SignInDialog.h"
#include "gui/update/UpdateDialog.h"
#include "gui/widgets/BrowserPane.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Pictures.h"
#include "platform/DataRoot.h"
#include "platform/ShellOpen.h"
#include "state/ShownModels.h"
#include "update/MakerInfo.h"
#include "update/UpdateCheck.h"
#include "worker/AccountPlay.h"
#include "worker/GameWorker.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>

namespace {

const QString kCaption = QStringLiteral("Tallo 版本：") + QStringLiteral(TALLO_VERSION_TEXT);

// What the user is told when 开始 could not play; empty when it started or stopped.
QString whyNotStarted(AccountPlay::StartAction action)
{
    switch (action) {
    case AccountPlay::StartAction::NotSignedIn:
        return QStringLiteral("Tallo提示您：请先登录QQ（菜单“QQTallo”→“用户登录”），再点击“开始”。");
    case AccountPlay::StartAction::NoWorker:
        return QStringLiteral("Tallo提示您：登录时没有勾选“QQ摩天大楼”，请重新登录并勾选它，再点击“开始”。");
    case AccountPlay::StartAction::WorkerStopped:
        return QStringLiteral("Tallo提示您：工作线程已停止，请重新登录。");
    default:
        return {};
    }
}

} // namespace

MainWindow::MainWindow(AccountPlay& play, QWidget* parent)
    : QMainWindow(parent), m_play(play), m_ui(std::make_unique<Ui::MainWindow>())
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(kCaption);
    setWindowIcon(Pictures::pngIcon(QStringLiteral(":/tallo/tallo.png")));
    // Before the controls exist, so that they are made in it rather than each told afterwards.
    setFont(windowFont());

    m_ui->setupUi(this);

    connectMenus();
    connectFriendsSide();
    connectLogGroup();
    connectInfoPage();
    buildStatusBar();
    buildTray();
    // What the play did by itself — a worker stopped for good, the sign-in renewed, the network gone
    // or back — is said in the notification area too: nobody may be watching the log.
    connect(&m_play.workers(), &WorkerHost::replaced, this, [this] {
        if (GameWorker* worker = m_play.workers().current())
            connect(worker, &GameWorker::stoppedAfterError, this,
                    [this](const QString& why) { showNotice(QStringLiteral("工作线程已停止：") + why, true); });
    });
    connect(&m_play.workers(), &WorkerHost::notice, this, &MainWindow::showNotice);

    // Picking an own floor takes a snapshot of it through the worker of this sign-in, on the worker's
    // thread between its own calls; the selector is busy until the answer is shown.
    readOwnStore = [this](qint32 floorId) {
        if (GameWorker* worker = m_play.workers().current()) {
            markFloorRead(m_ownFloorReads, +1);
            worker->ReadOwnStore(floorId, [window = QPointer<MainWindow>(this)] {
                if (window)
                    window->markFloorRead(window->m_ownFloorReads, -1);
            });
        }
    };
    viewFriendFloor = [this](const QString& floorId, bool qzone) {
        if (GameWorker* worker = m_play.workers().current()) {
            markFloorRead(m_friendFloorReads, +1);
            worker->ViewFriendFloor(floorId, qzone, [window = QPointer<MainWindow>(this)] {
                if (window)
                    window->markFloorRead(window->m_friendFloorReads, -1);
            });
        }
    };

    m_loginTimer.setObjectName(QStringLiteral("LoginTimer"));
    m_loginTimer.setSingleShot(true);
    m_loginTimer.setInterval(500);
    connect(&m_loginTimer, &QTimer::timeout, this, [this] {
        m_loginTimer.stop();
        onUserLoginTriggered();
    });

    ShownState& state = m_play.state();
    connect(&state, &ShownState::logAppended, this,
            [this](const QString& line) { m_ui->TalloLog->appendPlainText(line); });
    connect(&state, &ShownState::logCleared, this, [this] { m_ui->TalloLog->clear(); });
    connect(&state, &ShownState::statusChanged, this, [this](const QString& text) {
        m_statusPanels[1]->setText(text);
        // A pass begun or a sleep over: the tray's wake time goes (the hint is set only when it changes).
        refreshTrayHint();
    });
    // The countdown says how long; its tool tip says what comes then.
    connect(&state, &ShownState::planChanged, this, [this] {
        m_statusPanels[1]->setToolTip(planToolTip(m_play.state().plan()));
        refreshTrayHint();
    });
    connect(&state, &ShownState::startButtonChanged, this, &MainWindow::refreshStartButton);
    connect(&state, &ShownState::counterChanged, this, [this](Counter c) { refreshCounter(static_cast<int>(c)); });
    connect(&state, &ShownState::userInfoChanged, this, &MainWindow::refreshUserInfo);
    connect(&state, &ShownState::ownFloorChanged, this, &MainWindow::refreshOwnFloor);
    connect(&state, &ShownState::friendViewChanged, this, &MainWindow::refreshFriendView);
    connect(&state, &ShownState::parseLayerChanged, this, &MainWindow::refreshParseLayer);
    connect(&m_play, &AccountPlay::signedInChanged, this, &MainWindow::refreshTrayHint);
    connect(&m_play.workers(), &WorkerHost::stateChanged, this, &MainWindow::refreshTrayHint);

    m_play.closeQuietly = [this] { close(); };
    // A sign-in that ends while the program plays is made again; what it needs from the user, the
    // tray and the sign-in dialog ask for.
    m_signInPrompt = new SignInPrompt(m_play.context().hosts, state, m_tray, this);
    m_play.workers().pictureCodes = m_signInPrompt;

    for (const QString& line : state.logLines())
        m_ui->TalloLog->appendPlainText(line);
    m_statusPanels[1]->setText(state.status());
    m_statusPanels[1]->setToolTip(planToolTip(state.plan()));
    for (int c = 0; c < CounterCount; ++c)
        refreshCounter(c);
    refreshStartButton();
    refreshUserInfo();
    refreshOwnFloor();
    refreshFriendView();
    refreshParseLayer();
    refreshTrayHint();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

QFont MainWindow::windowFont()
{
    QFont font;
    // The window's own face first; the CJK face makes sure Chinese renders where it is missing.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Sans CJK")});
    font.setPixelSize(12);
    return font;
}

MainWindow::~MainWindow()
{
    m_play.closeQuietly = nullptr;
    if (m_play.workers().pictureCodes == m_signInPrompt)
        m_play.workers().pictureCodes = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The form's controls: what they do and what they show (their layout is in MainWindow.ui)

void MainWindow::connectMenus()
{
    const std::pair<QAction*, void (MainWindow::*)()> commands[] = {
        {m_ui->UserLogin, &MainWindow::onUserLoginTriggered},
        {m_ui->LedgerMenu, &MainWindow::onLedgerTriggered},
        {m_ui->LogFolder, &MainWindow::onLogFolderTriggered},
        {m_ui->CloseSystem, &MainWindow::onCloseSystemTriggered},
        {m_ui->MqSet, &MainWindow::onMqSetTriggered},
        {m_ui->TimeSetMenu, &MainWindow::onTimeSetMenuTriggered},
        {m_ui->SoftVersion, &MainWindow::onSoftVersionTriggered},
        {m_ui->SoftUpdate, &MainWindow::onSoftUpdateTriggered},
        {m_ui->SoftWeb, &MainWindow::onSoftWebTriggered},
    };
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this, handler);

    // A second bar in the corner is what puts an entry at the right end of the menu bar.
    m_cornerBar = new QMenuBar(m_ui->SysMenu);
    m_cornerBar->setObjectName(QStringLiteral("OtherSoftBar"));
    m_cornerBar->addAction(m_ui->OtherSoft);
    m_ui->SysMenu->setCornerWidget(m_cornerBar, Qt::TopRightCorner);
    placeOtherSoft(false);
}

void MainWindow::connectFriendsSide()
{
    m_friendsModel = new FriendsModel(m_play.state(), this);
    QTableView* friends = m_ui->Friends;
    setUpReportView(friends, new FriendRowsPainter(friends, m_friendsModel), FriendsModel::ColumnCount);
    connect(friends, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { onFriendsContextMenuRequested(pos); });
    connect(friends, &QAbstractItemView::doubleClicked, this, [this] { onFriendDoubleClicked(); });
    connect(m_ui->AddWhite, &QAction::triggered, this, &MainWindow::onAddWhiteTriggered);
    connect(m_ui->CancelWhite, &QAction::triggered, this, &MainWindow::onCancelWhiteTriggered);
    connect(m_ui->ViewFriend, &QAction::triggered, this, &MainWindow::onViewFriendTriggered);
}

void MainWindow::connectLogGroup()
{
    connect(m_ui->N1, &QAction::triggered, this, &MainWindow::onClearLogTriggered);
    connect(m_ui->TalloLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_ui->ClearMenu->popup(m_ui->TalloLog->viewport()->mapToGlobal(pos)); });
}

void MainWindow::connectInfoPage()
{
    // The lookup lists and the friend parse layer are working state, not something to look at.
    m_ui->InfoPage->setTabVisible(3, false);
    m_ui->InfoPage->setTabVisible(4, false);

    connect(m_ui->ButtonStart, &QPushButton::clicked, this, &MainWindow::onStartClicked);

    const std::pair<ChairList, QTableView*> chairs[] = {
        {ChairList::MyWorkChair, m_ui->MyWorkChair}, {ChairList::MySleepChair, m_ui->MySleepChair},
        {ChairList::FriendWork, m_ui->FriendWork},   {ChairList::FriendSleep, m_ui->FriendSleep},
        {ChairList::ParseWork, m_ui->_FriendWork},   {ChairList::ParseSleep, m_ui->_FriendSleep},
    };
    for (const auto& [list, view] : chairs)
        setUpReportView(
            view, new ReportRows(view, &ChairListModel::columnWidth, new ChairListModel(m_play.state(), list, view)),
            ChairListModel::ColumnCount);

    const std::pair<LookupTable, QTableView*> lookups[] = {
        {LookupTable::Guest, m_ui->guest},
        {LookupTable::Error, m_ui->error},
        {LookupTable::Prop, m_ui->prop},
        {LookupTable::Task, m_ui->task},
    };
    for (const auto& [table, view] : lookups)
        setUpReportView(
            view, new ReportRows(view, &LookupModel::columnWidth, new LookupModel(m_play.state(), table, view)), 1);

    connect(m_ui->MyFloors, &QComboBox::activated, this, [this](int index) {
        m_play.state().editOwnFloor([index](OwnFloorInfo& own) { own.selectedFloor = index; });
        onMyFloorsChanged();
    });
    m_ui->MyFloorExp->installEventFilter(this);
    connect(m_ui->FriendFloors, &QComboBox::activated, this, [this](int index) {
        m_play.state().editFriendView([index](FriendViewInfo& view) { view.selectedFloor = index; });
        onFriendFloorsChanged();
    });
}

void MainWindow::buildStatusBar()
{
    // A status bar's panels are added to it, which a form cannot say: they are made here.
    QStatusBar* bar = m_ui->SysStatus;
    static constexpr int widths[4] = {200, 400, 100, 50};
    for (int i = 0; i < 4; ++i) {
        m_statusPanels[i] = new QLabel(bar);
        m_statusPanels[i]->setObjectName(QStringLiteral("SysStatusPanel%1").arg(i));
        m_statusPanels[i]->setFixedWidth(widths[i]);
        bar->addWidget(m_statusPanels[i]);
    }
}

void MainWindow::buildTray()
{
    m_tray = new TrayIcon(Pictures::pngIcon(QStringLiteral(":/tallo/tallo.png")), this);
    m_tray->setObjectName(QStringLiteral("SysTray"));
    // A click or a double click on the icon, or a click on the balloon that says "点击此处恢复界面",
    // brings the window back; the right button opens the menu.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, &MainWindow::restoreFromTray);
    m_tray->setContextMenu(m_ui->TrayMenu);
    connect(m_ui->TrayShow, &QAction::triggered, this, &MainWindow::restoreFromTray);
    connect(m_ui->TrayStart, &QAction::triggered, this, &MainWindow::onStartClicked);
    connect(m_ui->TrayQuit, &QAction::triggered, this, &MainWindow::onCloseSystemTriggered);
    // Shown once the window is up (see showEvent): finding the system tray asks the session bus.
}

void MainWindow::restoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Views of the shown state

void MainWindow::refreshUserInfo()
{
    const UserInfo& u = m_play.state().userInfo();
    m_ui->MyNick->setText(u.MyNick);
    m_ui->MySex->setText(u.MySex);
    m_ui->MyExp->setText(numberText(u.MyExp));
    m_ui->MyScore->setText(numberText(u.MyScore));
    m_ui->MyGB->setText(numberText(u.MyGB));
    m_ui->MyUid->setText(u.MyUid);
    m_ui->Mydiamond->setText(numberText(u.Mydiamond));
    m_ui->MyMB->setText(numberText(u.MyMB));
}

void MainWindow::refreshOwnFloor()
{
    const OwnFloorInfo& f = m_play.state().ownFloor();
    syncCombo(m_ui->MyFloors, f.MyFloors, f.selectedFloor);
    m_ui->MyFloors->setEnabled(f.myFloorsEnabled && m_ownFloorReads == 0);
    m_ui->MyFloorName->setText(f.MyFloorName);
    m_ui->MyFloorExp->setText(numberText(f.MyFloorExp));
    m_ui->MyFloorStar->setText(numberText(f.MyFloorStar));
    m_ui->MyFloorLv->setText(numberText(f.MyFloorLv));
    m_ui->Exp2->setText(f.Exp2);
    m_ui->MyGoder->setText(beijingTimeText(f.MyGoder));
    m_ui->MyGoderLv->setText(numberText(f.MyGoderLv));
}

void MainWindow::markFloorRead(int& reads, int change)
{
    // A floor selector whose read is on its way is disabled and shows the busy cursor until it is shown.
    reads = std::max(0, reads + change);
    QComboBox* const selector = &reads == &m_ownFloorReads ? m_ui->MyFloors : m_ui->FriendFloors;
    if (reads > 0)
        selector->setCursor(Qt::BusyCursor);
    else
        selector->unsetCursor();
    if (selector == m_ui->MyFloors)
        refreshOwnFloor();
    else
        refreshFriendView();
}

void MainWindow::refreshFriendView()
{
    const FriendViewInfo& f = m_play.state().friendView();
    syncCombo(m_ui->FriendFloors, f.FriendFloors, f.selectedFloor);
    m_ui->FriendFloors->setEnabled(m_friendFloorReads == 0);
    m_ui->FriendType->setText(f.FriendType);
    m_ui->FriendFloorName->setText(f.FriendFloorName);
    m_ui->FriendFloorExp->setText(numberText(f.FriendFloorExp));
    m_ui->FriendFloorStar->setText(numberText(f.FriendFloorStar));
}

void MainWindow::refreshParseLayer()
{
    const ParseLayerInfo& p = m_play.state().parseLayer();
    m_ui->_FriendFloor->setText(p.FriendFloor);
    m_ui->_FriendFloorName->setText(p.FriendFloorName);
    m_ui->_FriendFloorExp->setText(numberText(p.FriendFloorExp));
    m_ui->_FriendFloorStar->setText(numberText(p.FriendFloorStar));
    m_ui->_FriendFloorType->setText(numberText(p.FriendFloorType));
    QCheckBox* const checks[] = {m_ui->Check_1, m_ui->Check_2, m_ui->Check_3, m_ui->Check_4};
    for (size_t i = 0; i < std::size(checks); ++i)
        checks[i]->setChecked(p.Check[i]);
}

QLabel* MainWindow::counterLabel(Counter counter) const
{
    // In the order of Counter.
    static constexpr QLabel* Ui::MainWindow::*labels[CounterCount] = {
        &Ui::MainWindow::FriendEnterTime, &Ui::MainWindow::MBAdd,     &Ui::MainWindow::checkAllTime,
        &Ui::MainWindow::servicetime,     &Ui::MainWindow::stealTime,
    };
    return m_ui.get()->*labels[static_cast<int>(counter)];
}

void MainWindow::refreshCounter(int counter)
{
    if (counter < 0 || counter >= CounterCount)
        return;
    const auto which = static_cast<Counter>(counter);
    counterLabel(which)->setText(QString::number(m_play.state().counter(which)));
}

void MainWindow::refreshStartButton()
{
    const ShownState& state = m_play.state();
    m_ui->ButtonStart->setText(state.startCaption());
    m_ui->ButtonStart->setEnabled(state.startEnabled());
    m_ui->TrayStart->setText(state.startCaption());
    m_ui->TrayStart->setEnabled(state.startEnabled());
}

void MainWindow::refreshTrayHint()
{
    QString hint = kCaption;
    if (m_play.SignedIn())
        hint += QStringLiteral("\r\n当前用户：") + m_play.CurrentQQ();
    const QString state = m_play.workers().stateLabel();
    if (!state.isEmpty())
        hint += QStringLiteral("\r\n状态：") + state;
    if (const qint32 wake = m_play.workers().nextWakeTime())
        hint += QStringLiteral("\r\n下次执行：") + beijingClockText(wake);
    // Asked at every status text: a desktop's tray is told only of a change.
    if (m_tray->toolTip() != hint)
        m_tray->setToolTip(hint);
}

void MainWindow::placeOtherSoft(bool visible)
{
    m_ui->OtherSoft->setVisible(visible);
    m_cornerBar->setVisible(visible);
}

// ---------------------------------------------------------------------------------------------
// Start-up and update check

bool MainWindow::startUp()
{
    m_play.state().clearLog();
    setWindowTitle(kCaption);
    refreshTrayHint();
    return checkForUpdate();
}

bool MainWindow::checkForUpdate()
{
    const HostSettings& hosts = m_play.context().hosts;
    const UpdateCheckResult result = fetchUpdateDescriptor(hosts, DataRoot::programFile());
    // Another build of this version is no update: the program goes on as a current one.
    if (result.outcome == UpdateCheckResult::Current || result.outcome == UpdateCheckResult::OtherBuild) {
        placeOtherSoft(result.FileOther == QStringLiteral("1"));
        if (!m_play.SignedIn())
            m_loginTimer.start();
        return true;
    }
    if (result.outcome == UpdateCheckResult::NotCurrent)
        emit updateRequired(QStringLiteral("软件更新：当前版本：%1，最新版本：%2。")
                                .arg(QStringLiteral(TALLO_VERSION_TEXT), cutShownText(result.FileVer)));
    showUpdateEnd(result, hosts, this);
    return false;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_webRequested) {
        m_webRequested = true;
        // After the window is up: the tray is found over the session bus (started first where there
        // is none), and a slow or missing page server must not hold the window back either.
        QTimer::singleShot(0, this, [this] {
            if (TrayIcon::areaAvailable())
                m_tray->show();
            loadWebPage();
        });
    }
}

void MainWindow::loadWebPage()
{
    const HostSettings& hosts = m_play.context().hosts;
    if (m_webOpened || hosts.value(QStringLiteral("UpdateHost")).isEmpty())
        return;
    m_webOpened = true;
    // A failed navigation leaves the pane empty; there is nothing to report.
    BrowserPane::open(m_ui->talwebPane, QUrl(updateAddress(hosts, QStringLiteral("/mq/tallo.html"))),
                      QStringLiteral("talweb"));
}

// ---------------------------------------------------------------------------------------------
// Menu commands

void MainWindow::setDemoAccount(const QString& account, const QString& password)
{
    m_demoAccount = account;
    m_demoPassword = password;
}

void MainWindow::onUserLoginTriggered()
{
    // Chosen from the menu before the automatic sign-in fired: one dialog, not two stacked.
    m_loginTimer.stop();
    if (m_loginOpen)
        return;
    m_loginOpen = true;
    const auto done = qScopeGuard([this] { m_loginOpen = false; });
    SignInDialog dialog(m_play.context().hosts, this);
    // A picture code asked for at the first sign-in is in the account's status record, so it can be answered
    // from afar. Not while another account plays: its record stays its own until this sign-in replaces it.
    bool awaited = false;
    connect(&dialog, &SignInDialog::pictureCodeAwaited, this,
            [this, &awaited](const QString& account, const QString& picture, const QString& codeFile) {
                if (m_play.workers().current() && account != m_play.CurrentQQ())
                    return;
                awaited = true;
                m_play.records().noteSigningIn(account);
                m_play.records().status().setPictureCode(picture, codeFile);
            });
    connect(&dialog, &SignInDialog::pictureCodeTaken, this, [this, &awaited](const QString&) {
        if (awaited)
            m_play.records().status().setState(StatusRecord::State::SigningIn);
    });
    if (!m_demoAccount.isEmpty())
        dialog.prefill(m_demoAccount, m_demoPassword);
    if (dialog.exec() != QDialog::Accepted) {
        if (awaited && !m_play.workers().current())
            m_play.records().status().setState(StatusRecord::State::Stopped, 0, QStringLiteral("没有在登录窗口中登录"));
        return;
    }
    QString error;
    if (!m_play.afterSignIn(dialog.account(), dialog.loginCookies(), dialog.startGame(), &error))
        MessageBox::information(this, QStringLiteral("提示"), error);
}

void MainWindow::onStartClicked()
{
    // Stopping waits for the worker inside a local event loop; a second press meanwhile must not
    // start a second stop.
    if (m_startBusy)
        return;
    m_startBusy = true;
    const auto done = qScopeGuard([this] { m_startBusy = false; });
    AccountPlay::StartAction action = m_play.startOrStop();
    if (action == AccountPlay::StartAction::OpenTimingDialog) {
        // The timings first; confirmed with 设置 (the file written), the same press goes on to play.
        onTimeSetMenuTriggered();
        if (!m_play.settings().timingFileExists())
            return;
        action = m_play.startOrStop();
    }
    // A press that could not play says why rather than doing nothing.
    const QString why = whyNotStarted(action);
    if (!why.isEmpty())
        MessageBox::information(this, QStringLiteral("提示"), why);
}

bool MainWindow::mayClose()
{
    if (m_play.QuietClose())
        return true;
    return MessageBox::question(this, QStringLiteral("友情提示"), QStringLiteral("您确定要关闭Tallo吗？"),
                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (mayClose()) {
        event->accept();
        emit windowClosed();
    } else {
        event->ignore();
    }
}

void MainWindow::onCloseSystemTriggered()
{
    close();
}

void MainWindow::onSoftVersionTriggered()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::onSoftUpdateTriggered()
{
    if (!checkForUpdate())
        QCoreApplication::exit(UpdateEndedExitCode);
}

void MainWindow::onSoftWebTriggered()
{
    const QString site = MakerInfo::defaults().SoftWebSite;
    if (!Platform::shellOpenUrl(QUrl(site)))
        MessageBox::information(this, QStringLiteral("提示"), QStringLiteral("无法打开网站：%1").arg(site));
}

void MainWindow::onLedgerTriggered()
{
    if (!m_ledgerDialog) {
        QString error;
        m_ledgerDialog = LedgerWindow::create(m_play, this, &error);
        if (!m_ledgerDialog) {
            MessageBox::information(this, QStringLiteral("提示"), error);
            return;
        }
    } else {
        m_ledgerDialog->refresh();
    }
    m_ledgerDialog->show();
    m_ledgerDialog->raise();
    m_ledgerDialog->activateWindow();
}

void MainWindow::onLogFolderTriggered()
{
    // The signed-in account's own folder (the shared one before a sign-in). It may not exist yet (nothing
    // logged since the data folder was made): the file manager is shown it empty rather than an error.
    const QString folder = m_play.records().keptLogFolder();
    if (!QDir().mkpath(folder) || !Platform::shellOpen(folder))
        MessageBox::information(this, QStringLiteral("提示"), QStringLiteral("无法打开日志文件夹：%1").arg(folder));
}

void MainWindow::onMqSetTriggered()
{
    showOptionsDialog(m_play.CurrentQQ(), m_play.settings().configSettings, this, m_tray);
}

void MainWindow::onTimeSetMenuTriggered()
{
    showTimingDialog(m_play.SignedIn() ? m_play.CurrentQQ() : QString(), m_play.settings().timeSettings, this);
}

// ---------------------------------------------------------------------------------------------
// Tray and log

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        minimizeToTray();
}

void MainWindow::showNotice(const QString& text, bool trouble)
{
    m_tray->showBalloon(QStringLiteral("Tallo提示"), text,
                        trouble ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, 10000);
}

void MainWindow::minimizeToTray()
{
    // Without a notification area there is nowhere to restore from: the window stays minimised.
    if (!m_tray->isInArea())
        return;
    m_tray->showBalloon(QStringLiteral("Tallo提示"), QStringLiteral("Tallo正在运行中，点击此处恢复界面。"),
                        QSystemTrayIcon::Information, 10000);
    // Hiding from inside the state change confuses some window managers; do it right after.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            hide();
    });
}

void MainWindow::onClearLogTriggered()
{
    m_play.state().clearLog();
}

// ---------------------------------------------------------------------------------------------
// Friend list

int MainWindow::selectedFriendRow() const
{
    const QModelIndexList rows = m_ui->Friends->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const int row = rows.first().row();
    return row < static_cast<int>(m_play.state().friendRows().size()) ? row : -1;
}

bool MainWindow::onFriendsContextMenuRequested(const QPoint& pos)
{
    const QModelIndex index = m_ui->Friends->indexAt(pos);
    if (!index.isValid())
        return false;
    m_ui->Friends->selectRow(index.row());
    m_ui->FriendMenu->popup(m_ui->Friends->viewport()->mapToGlobal(pos));
    return true;
}

void MainWindow::setWhite(bool white)
{
    GameWorker* worker = m_play.workers().current();
    const int row = selectedFriendRow();
    if (!worker || row < 0)
        return;
    ShownState& state = m_play.state();
    if (!state.editFriend(state.friendRef(row), [white](FriendRecord& record) { record.White = white; }))
        return;
    worker->SaveFriendCache();
}

void MainWindow::onAddWhiteTriggered()
{
    setWhite(true);
}

void MainWindow::onCancelWhiteTriggered()
{
    setWhite(false);
}

void MainWindow::onViewFriendTriggered()
{
    const int row = selectedFriendRow();
    if (!m_play.workers().current() || row < 0)
        return;
    ShownState& state = m_play.state();
    const FriendRecord* record = state.friendRecord(state.friendRef(row));
    if (!record)
        return;

    state.editFriendView([&](FriendViewInfo& view) {
        view.FriendFloors.clear();
        view.selectedFloor = -1;
        for (const FriendFloor& floor : friendFloorPairs(record->Floors))
            view.FriendFloors.append(ComboEntry{floor.id + QStringLiteral("层"), floor.id});
        view.FriendType = record->isQzone() ? QStringLiteral("1") : QStringLiteral("0");
        m_ui->InfoPage->setCurrentIndex(2);
        if (!view.FriendFloors.isEmpty())
            view.selectedFloor = 0;
    });
    if (state.friendView().selectedFloor == 0)
        onFriendFloorsChanged();
}

void MainWindow::onFriendDoubleClicked()
{
    onViewFriendTriggered();
}

void MainWindow::onFriendFloorsChanged()
{
    if (!m_play.workers().current())
        return;
    const FriendViewInfo& view = m_play.state().friendView();
    if (view.selectedFloor < 0 || view.selectedFloor >= view.FriendFloors.size())
        return;
    const QString floorId = view.FriendFloors[view.selectedFloor].value;
    const bool qzone = view.FriendType == QStringLiteral("1");
    if (viewFriendFloor)
        viewFriendFloor(floorId, qzone);
}

void MainWindow::onMyFloorExpClicked()
{
    FloorExpToLv(m_play.state());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched == m_ui->MyFloorExp) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            onMyFloorExpClicked();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::onMyFloorsChanged()
{
    if (!m_play.workers().current())
        return;
    const OwnFloorInfo& own = m_play.state().ownFloor();
    if (own.selectedFloor < 0 || own.selectedFloor >= own.MyFloors.size())
        return;
    bool ok = false;
    const qint32 floorId = own.MyFloors[own.selectedFloor].value.toInt(&ok);
    if (ok && readOwnStore)
        readOwnStore(floorId);
}
