#include "gui/main/MainWindow.h"
#include "gui/ledger/LedgerView.h"

#include "game/OwnStore.h"

#include "core/BeijingTime.h"
#include "gui/main/SignInPrompt.h"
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
#include "worker/GameWorker.h"
#include "worker/TalloSession.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyleOptionHeader>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("Tallo 版本：") + QStringLiteral(TALLO_VERSION_TEXT);

// The rows of a report view as the view reads them: the model's own, with the header's size given
// in the window's font. Left to itself a header measures its captions in bold, so that a highlighted
// section never grows; these headers never highlight, their widths are fixed, and loading the bold
// face of a CJK font only to measure them is a good part of the window's start.
class ReportRows : public QIdentityProxyModel {
public:
    ReportRows(QTableView* view, int (*width)(int), QAbstractItemModel* rows)
        : QIdentityProxyModel(view), m_header(view->horizontalHeader()), m_width(width)
    {
        setSourceModel(rows);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::SizeHintRole || orientation != Qt::Horizontal)
            return QIdentityProxyModel::headerData(section, orientation, role);
        QStyleOptionHeader option;
        option.initFrom(m_header);
        option.section = section;
        option.text = QIdentityProxyModel::headerData(section, orientation, Qt::DisplayRole).toString();
        const QSize size = m_header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), m_header);
        return QSize(m_width(section), size.height());
    }

    int columnWidth(int column) const { return m_width(column); }

private:
    QHeaderView* m_header;
    int (*m_width)(int);
};

// FriendsCustomDrawItem: the friend rows' background and network mark, turned from the model's
// plain values into what the view paints.
class FriendRowsPainter : public ReportRows {
public:
    FriendRowsPainter(QTableView* view, QAbstractItemModel* rows) : ReportRows(view, &FriendsModel::columnWidth, rows)
    {
        m_images[0] = Pictures::pngIcon(QStringLiteral(":/tallo/qzone.png"));
        m_images[1] = Pictures::pngIcon(QStringLiteral(":/tallo/pengyou.png"));
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::BackgroundRole) {
            const QVariant rgb = ReportRows::data(index, ShownRoles::BackgroundRgb);
            if (!rgb.isValid())
                return {};
            return QColor::fromRgb(static_cast<QRgb>(rgb.toUInt()));
        }
        if (role == Qt::DecorationRole) {
            const QVariant image = ReportRows::data(index, ShownRoles::ImageIndex);
            if (!image.isValid())
                return {};
            const int at = image.toInt();
            return at >= 0 && at < 2 ? QVariant(m_images[at]) : QVariant();
        }
        return ReportRows::data(index, role);
    }

private:
    QIcon m_images[2];
};

QString numberText(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QString();
}

void setUpReportView(QTableView* view, ReportRows* rows, int columns)
{
    view->setModel(rows);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->setTabKeyNavigation(false);
    view->setIconSize(QSize(16, 16));
    view->verticalHeader()->hide();
    view->verticalHeader()->setMinimumSectionSize(16);
    view->verticalHeader()->setDefaultSectionSize(18);
    QHeaderView* header = view->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(10);
    const auto applyWidths = [view, rows, columns] {
        for (int c = 0; c < columns; ++c)
            view->setColumnWidth(c, rows->columnWidth(c));
    };
    applyWidths();
    // A model reset rebuilds the header's sections at their default size.
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, view, applyWidths);
}

QLabel* colouredLine(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Keeps a drop-down in step with its entries in the shown state without firing the user's handler.
void syncCombo(QComboBox* combo, const QVector<ComboEntry>& entries, int selected)
{
    const QSignalBlocker blocker(combo);
    bool same = combo->count() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = combo->itemText(i) == entries[i].text && combo->itemData(i).toString() == entries[i].value;
    if (!same) {
        combo->clear();
        for (const ComboEntry& entry : entries)
            combo->addItem(entry.text, entry.value);
    }
    combo->setCurrentIndex(selected >= 0 && selected < entries.size() ? selected : -1);
}

QGroupBox* listGroup(const QString& title, QWidget* content, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
    content->setParent(group);
    return group;
}

} // namespace

MainWindow::MainWindow(TalloSession& session, QWidget* parent) : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("FormTal"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(kCaption);
    setWindowIcon(Pictures::pngIcon(QStringLiteral(":/tallo/tallo.png")));

    setFont(windowFont());

    setFixedSize(880, 660);

    buildMenus();

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(2, 2, 2, 0);
    columns->setSpacing(3);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(buildFriendsSide(), 1);
    left->addWidget(buildLogGroup());
    columns->addLayout(left, 1);
    columns->addWidget(buildInfoPage());
    setCentralWidget(central);

    buildStatusBar();
    buildTray();

    // Picking an own floor takes a snapshot of it through the worker of this sign-in.
    ReadOwnStore = [this](qint32 floorId) {
        if (GameWorker* worker = m_session.Worker())
            worker->ReadOwnStore(floorId);
    };
    ViewFriendFloor = [this](const QString& floorId, bool qzone) {
        if (GameWorker* worker = m_session.Worker())
            worker->ViewFriendFloor(floorId, qzone);
    };

    m_loginTimer.setObjectName(QStringLiteral("LoginTimer"));
    m_loginTimer.setSingleShot(true);
    m_loginTimer.setInterval(500);
    connect(&m_loginTimer, &QTimer::timeout, this, [this] {
        m_loginTimer.stop();
        UserLoginClick();
    });

    ShownState& state = m_session.state();
    connect(&state, &ShownState::logAppended, this, [this](const QString& line) { m_log->appendPlainText(line); });
    connect(&state, &ShownState::logCleared, this, [this] { m_log->clear(); });
    connect(&state, &ShownState::statusChanged, this,
            [this](const QString& text) { m_statusPanels[1]->setText(text); });
    // The countdown says how long; its tool tip says what comes then.
    connect(&state, &ShownState::planChanged, this,
            [this] { m_statusPanels[1]->setToolTip(PlanToolTip(m_session.state().plan())); });
    connect(&state, &ShownState::startButtonChanged, this, &MainWindow::refreshStartButton);
    connect(&state, &ShownState::counterChanged, this, [this](Counter c) { refreshCounter(static_cast<int>(c)); });
    connect(&state, &ShownState::userInfoChanged, this, &MainWindow::refreshUserInfo);
    connect(&state, &ShownState::ownFloorChanged, this, &MainWindow::refreshOwnFloor);
    connect(&state, &ShownState::friendViewChanged, this, &MainWindow::refreshFriendView);
    connect(&state, &ShownState::parseLayerChanged, this, &MainWindow::refreshParseLayer);
    connect(&m_session, &TalloSession::signedInChanged, this, &MainWindow::refreshTrayHint);

    m_session.closeQuietly = [this] { close(); };
    // A sign-in that ends while the program plays is made again; what it needs from the user, the
    // tray and the sign-in dialog ask for.
    m_signInPrompt = new SignInPrompt(m_session.context().hosts, state, m_tray, this);
    m_session.pictureCodes = m_signInPrompt;

    for (const QString& line : state.logLines())
        m_log->appendPlainText(line);
    m_statusPanels[1]->setText(state.status());
    m_statusPanels[1]->setToolTip(PlanToolTip(state.plan()));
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
    m_session.closeQuietly = nullptr;
    if (m_session.pictureCodes == m_signInPrompt)
        m_session.pictureCodes = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Building

void MainWindow::buildMenus()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("SysMenu"));
    setMenuBar(m_menuBar);

    const auto item = [this](QMenu* menu, const char* name, const QString& text, void (MainWindow::*handler)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    QMenu* app = m_menuBar->addMenu(QStringLiteral("QQTallo"));
    item(app, "UserLogin", QStringLiteral("用户登录"), &MainWindow::UserLoginClick);
    app->addSeparator();
    item(app, "LedgerMenu", QStringLiteral("收益统计"), &MainWindow::LedgerClick);
    item(app, "LogFolder", QStringLiteral("日志文件夹"), &MainWindow::LogFolderClick);
    app->addSeparator();
    item(app, "CloseSystem", QStringLiteral("关闭软件"), &MainWindow::CloseSystemClick);

    QMenu* settings = m_menuBar->addMenu(QStringLiteral("软件设置"));
    item(settings, "MqSet", QStringLiteral("Tallo设置"), &MainWindow::MqSetClick);
    item(settings, "TimeSetMenu", QStringLiteral("时间设置"), &MainWindow::TimeSetMenuClick);

    QMenu* help = m_menuBar->addMenu(QStringLiteral("帮助中心"));
    item(help, "SoftVersion", QStringLiteral("软件版本"), &MainWindow::SoftVersionClick);
    item(help, "SoftUpdate", QStringLiteral("检测更新"), &MainWindow::SoftUpdateClick);
    item(help, "SoftWeb", QStringLiteral("访问网站"), &MainWindow::SoftWebClick);

    // A second bar in the corner is what puts an entry at the right end of the menu bar.
    m_cornerBar = new QMenuBar(m_menuBar);
    m_cornerBar->setObjectName(QStringLiteral("OtherSoftBar"));
    m_otherSoft = m_cornerBar->addAction(QStringLiteral("其他软件"));
    m_otherSoft->setObjectName(QStringLiteral("OtherSoft"));
    m_menuBar->setCornerWidget(m_cornerBar, Qt::TopRightCorner);
    placeOtherSoft(false);
}

QWidget* MainWindow::buildFriendsSide()
{
    auto* control = new QTabWidget(this);
    control->setObjectName(QStringLiteral("OtherControl"));

    m_friendsModel = new FriendsModel(m_session.state(), this);
    m_friends = new QTableView(control);
    m_friends->setObjectName(QStringLiteral("Friends"));
    setUpReportView(m_friends, new FriendRowsPainter(m_friends, m_friendsModel), FriendsModel::ColumnCount);
    m_friends->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_friends, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FriendsContextPopup(pos); });
    connect(m_friends, &QAbstractItemView::doubleClicked, this, [this] { FriendsDblClick(); });

    m_friendMenu = new QMenu(m_friends);
    m_friendMenu->setObjectName(QStringLiteral("FriendMenu"));
    m_friendMenu->addAction(QStringLiteral("加入保护"), this, &MainWindow::AddWhiteClick)
        ->setObjectName(QStringLiteral("AddWhite"));
    m_friendMenu->addAction(QStringLiteral("取消保护"), this, &MainWindow::CancelWhiteClick)
        ->setObjectName(QStringLiteral("CancelWhite"));
    m_friendMenu->addAction(QStringLiteral("查看大楼"), this, &MainWindow::ViewFriendClick)
        ->setObjectName(QStringLiteral("ViewFriend"));

    control->addTab(m_friends, QStringLiteral("我的好友"));
    return control;
}

QWidget* MainWindow::buildLogGroup()
{
    auto* group = new QGroupBox(QStringLiteral("日志统计"), this);
    group->setObjectName(QStringLiteral("LogGroup"));
    group->setFixedHeight(197);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(3);

    auto* strip = new QHBoxLayout;
    strip->setSpacing(2);
    static const struct {
        const char* name;
        const char16_t* caption;
    } counters[CounterCount] = {
        {"FriendEnterTime", u"访问好友："}, {"MBAdd", u"金币增加："},     {"checkAllTime", u"捡东西："},
        {"servicetime", u"服务次数："},     {"stealTime", u"偷人次数："},
    };
    for (int c = 0; c < CounterCount; ++c) {
        strip->addWidget(new QLabel(QString::fromUtf16(counters[c].caption), group));
        m_counters[c] = valueLabel(counters[c].name, group);
        m_counters[c]->setMinimumWidth(44);
        strip->addWidget(m_counters[c], 1);
    }
    layout->addLayout(strip);

    m_log = new QPlainTextEdit(group);
    m_log->setObjectName(QStringLiteral("TalloLog"));
    m_log->setReadOnly(true);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_log->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_log, 1);

    m_clearMenu = new QMenu(m_log);
    m_clearMenu->setObjectName(QStringLiteral("ClearMenu"));
    m_clearMenu->addAction(QStringLiteral("日志清理"), this, &MainWindow::N1Click)->setObjectName(QStringLiteral("N1"));
    connect(m_log, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_clearMenu->popup(m_log->viewport()->mapToGlobal(pos)); });
    return group;
}

QLabel* MainWindow::valueLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QWidget* MainWindow::buildInfoPage()
{
    m_infoPage = new QTabWidget(this);
    m_infoPage->setObjectName(QStringLiteral("InfoPage"));
    m_infoPage->setFixedWidth(320);
    m_infoPage->addTab(buildBaseTab(), QStringLiteral("基本信息"));
    m_infoPage->addTab(buildMyTab(), QStringLiteral("我的大楼"));
    m_infoPage->addTab(buildOtherTab(), QStringLiteral("好友大楼"));
    m_infoPage->addTab(buildObjTab(), QStringLiteral("系统信息"));
    m_infoPage->addTab(buildParseTab(), QStringLiteral("好友解析层"));
    // The lookup lists and the friend parse layer are working state, not something to look at.
    m_infoPage->setTabVisible(3, false);
    m_infoPage->setTabVisible(4, false);
    m_infoPage->setCurrentIndex(0);
    return m_infoPage;
}

QWidget* MainWindow::buildBaseTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("BaseTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(4);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 0, 8, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(5);
    static const struct {
        const char* name;
        const char16_t* caption;
    } rows[] = {
        {"MyNick", u"QQ昵称："}, {"MySex", u"用户性别："}, {"MyExp", u"用户经验："},     {"MyScore", u"用户积分："},
        {"MyGB", u"用户金币："}, {"MyUid", u"用户编号："}, {"Mydiamond", u"用户钻石："}, {"MyMB", u"我的楼币："},
    };
    int row = 0;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromUtf16(r.caption), tab), row, 0);
        grid->addWidget(valueLabel(r.name, tab), row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* hints = new QVBoxLayout;
    hints->setContentsMargins(12, 6, 8, 0);
    hints->setSpacing(5);
    hints->addWidget(colouredLine(QStringLiteral("我的好友,上面有右键菜单"), Qt::red, tab));
    hints->addWidget(colouredLine(QStringLiteral("加入保护：就是传说中的白名单"), Qt::blue, tab));
    hints->addWidget(colouredLine(QStringLiteral("查看大楼：可以查看好友的大楼"), QColor(0, 128, 0), tab));
    layout->addLayout(hints);

    m_buttonStart = new QPushButton(tab);
    m_buttonStart->setObjectName(QStringLiteral("ButtonStart"));
    m_buttonStart->setFixedSize(100, 50);
    connect(m_buttonStart, &QPushButton::clicked, this, &MainWindow::ButtonStartClick);
    layout->addWidget(m_buttonStart, 0, Qt::AlignHCenter);

    layout->addStretch(1);
    // The browser itself comes with its page, after the window is up (see loadWebPage).
    m_webPane = new QWidget(tab);
    m_webPane->setObjectName(QStringLiteral("talwebPane"));
    m_webPane->setFixedSize(316, 269);
    layout->addWidget(m_webPane, 0, Qt::AlignHCenter | Qt::AlignBottom);
    return tab;
}

QTableView* MainWindow::makeChairView(ChairList list, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setObjectName(QLatin1String(chairListName(list)));
    setUpReportView(
        view, new ReportRows(view, &ChairListModel::columnWidth, new ChairListModel(m_session.state(), list, view)),
        ChairListModel::ColumnCount);
    // The four columns fill the pane; a scroll bar for a few pixels would cover a row.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return view;
}

QWidget* MainWindow::buildMyTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("MyTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 4, 2, 2);
    layout->setSpacing(3);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("我的店铺："), tab));
    m_myFloors = new QComboBox(tab);
    m_myFloors->setObjectName(QStringLiteral("MyFloors"));
    top->addWidget(m_myFloors, 1);
    layout->addLayout(top);
    connect(m_myFloors, &QComboBox::activated, this, [this](int index) {
        m_session.state().ownFloor().selectedFloor = index;
        m_session.state().notifyOwnFloor();
        MyFloorsChange();
    });

    auto* info = new QGroupBox(QStringLiteral("店铺信息"), tab);
    auto* grid = new QGridLayout(info);
    grid->setContentsMargins(8, 2, 8, 4);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("店铺名称："), info), 0, 0);
    grid->addWidget(valueLabel("MyFloorName", info), 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("店铺经验："), info), 1, 0);
    QLabel* floorExp = valueLabel("MyFloorExp", info);
    floorExp->installEventFilter(this);
    grid->addWidget(floorExp, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("店铺星级："), info), 2, 0);
    grid->addWidget(valueLabel("MyFloorStar", info), 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("店铺等级："), info), 3, 0);
    grid->addWidget(valueLabel("MyFloorLv", info), 3, 1);
    grid->addWidget(valueLabel("Exp2", info), 3, 2);
    grid->setColumnStretch(2, 1);
    layout->addWidget(info);

    layout->addWidget(listGroup(QStringLiteral("工作座椅"), makeChairView(ChairList::MyWorkChair, tab), tab), 1);
    layout->addWidget(listGroup(QStringLiteral("休息座椅"), makeChairView(ChairList::MySleepChair, tab), tab), 1);

    auto* other = new QGroupBox(QStringLiteral("其他信息"), tab);
    auto* row = new QHBoxLayout(other);
    row->setContentsMargins(8, 2, 8, 4);
    row->addWidget(new QLabel(QStringLiteral("招财宝宝："), other));
    row->addWidget(valueLabel("MyGoder", other), 1);
    row->addWidget(new QLabel(QStringLiteral("等级："), other));
    row->addWidget(valueLabel("MyGoderLv", other), 1);
    layout->addWidget(other);
    return tab;
}

QWidget* MainWindow::buildOtherTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("OtherTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 4, 2, 2);
    layout->setSpacing(3);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("好友楼层："), tab));
    m_friendFloors = new QComboBox(tab);
    m_friendFloors->setObjectName(QStringLiteral("FriendFloors"));
    top->addWidget(m_friendFloors, 1);
    QLabel* friendType = valueLabel("FriendType", tab);
    friendType->hide();
    top->addWidget(friendType);
    layout->addLayout(top);
    layout->addWidget(colouredLine(QStringLiteral("该用户有多个楼层，把它下拉试试"), Qt::blue, tab));
    connect(m_friendFloors, &QComboBox::activated, this, [this](int index) {
        m_session.state().friendView().selectedFloor = index;
        m_session.state().notifyFriendView();
        FriendFloorsChange();
    });

    auto* info = new QGroupBox(QStringLiteral("店铺信息"), tab);
    auto* grid = new QGridLayout(info);
    grid->setContentsMargins(8, 2, 8, 4);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("店铺名称："), info), 0, 0);
    grid->addWidget(valueLabel("FriendFloorName", info), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("店铺经验："), info), 1, 0);
    grid->addWidget(valueLabel("FriendFloorExp", info), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("店铺星级："), info), 2, 0);
    grid->addWidget(valueLabel("FriendFloorStar", info), 2, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(info);

    layout->addWidget(listGroup(QStringLiteral("工作座椅"), makeChairView(ChairList::FriendWork, tab), tab), 1);
    layout->addWidget(listGroup(QStringLiteral("休息座椅"), makeChairView(ChairList::FriendSleep, tab), tab), 1);
    return tab;
}

QWidget* MainWindow::buildObjTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("ObjTab"));
    auto* layout = new QGridLayout(tab);
    static const struct {
        const char* name;
        const char16_t* title;
        LookupTable table;
    } lists[] = {
        {"guest", u"游客列表", LookupTable::Guest},
        {"error", u"错误信息", LookupTable::Error},
        {"prop", u"道具", LookupTable::Prop},
        {"task", u"任务列表", LookupTable::Task},
    };
    int at = 0;
    for (const auto& l : lists) {
        auto* view = new QTableView(tab);
        view->setObjectName(QLatin1String(l.name));
        setUpReportView(
            view, new ReportRows(view, &LookupModel::columnWidth, new LookupModel(m_session.state(), l.table, view)),
            1);
        layout->addWidget(listGroup(QString::fromUtf16(l.title), view, tab), at / 2, at % 2);
        ++at;
    }
    return tab;
}

QWidget* MainWindow::buildParseTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet1"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 4, 2, 2);

    auto* top = new QHBoxLayout;
    auto* floorCaption = new QLabel(QStringLiteral("好友楼层："), tab);
    floorCaption->hide();
    QLabel* floor = valueLabel("_FriendFloor", tab);
    floor->hide();
    top->addWidget(floorCaption);
    top->addWidget(floor, 1);
    layout->addLayout(top);

    auto* info = new QGroupBox(QStringLiteral("店铺信息"), tab);
    auto* grid = new QGridLayout(info);
    grid->addWidget(new QLabel(QStringLiteral("店铺名称："), info), 0, 0);
    grid->addWidget(valueLabel("_FriendFloorName", info), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("店铺经验："), info), 1, 0);
    grid->addWidget(valueLabel("_FriendFloorExp", info), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("店铺星级："), info), 2, 0);
    grid->addWidget(valueLabel("_FriendFloorStar", info), 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("店铺类型："), info), 3, 0);
    grid->addWidget(valueLabel("_FriendFloorType", info), 3, 1);
    static const struct {
        const char* name;
        const char16_t* text;
    } kinds[4] = {{"Check_1", u"理发店"}, {"Check_2", u"蛋糕店"}, {"Check_3", u"SPA店"}, {"Check_4", u"瑜伽店"}};
    auto* checks = new QHBoxLayout;
    for (const auto& k : kinds) {
        auto* box = new QCheckBox(QString::fromUtf16(k.text), info);
        box->setObjectName(QLatin1String(k.name));
        box->setEnabled(false);
        checks->addWidget(box);
    }
    grid->addLayout(checks, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(info);

    layout->addWidget(listGroup(QStringLiteral("工作座椅"), makeChairView(ChairList::ParseWork, tab), tab), 1);
    layout->addWidget(listGroup(QStringLiteral("休息座椅"), makeChairView(ChairList::ParseSleep, tab), tab), 1);
    return tab;
}

void MainWindow::buildStatusBar()
{
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("SysStatus"));
    bar->setSizeGripEnabled(false);
    static constexpr int widths[4] = {200, 400, 100, 50};
    for (int i = 0; i < 4; ++i) {
        m_statusPanels[i] = new QLabel(bar);
        m_statusPanels[i]->setObjectName(QStringLiteral("SysStatusPanel%1").arg(i));
        m_statusPanels[i]->setFixedWidth(widths[i]);
        bar->addWidget(m_statusPanels[i]);
    }
    setStatusBar(bar);
}

void MainWindow::buildTray()
{
    m_tray = new QSystemTrayIcon(Pictures::pngIcon(QStringLiteral(":/tallo/tallo.png")), this);
    m_tray->setObjectName(QStringLiteral("SysTray"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::DoubleClick)
            return;
        showNormal();
        raise();
        activateWindow();
    });
    // Shown once the window is up (see showEvent): finding the system tray asks the session bus.
}

// ---------------------------------------------------------------------------------------------
// Views of the shown state

void MainWindow::refreshUserInfo()
{
    const UserInfo& u = m_session.state().userInfo();
    const auto set = [this](const char* name, const QString& text) {
        if (auto* label = findChild<QLabel*>(QLatin1String(name)))
            label->setText(text);
    };
    set("MyNick", u.MyNick);
    set("MySex", u.MySex);
    set("MyExp", numberText(u.MyExp));
    set("MyScore", numberText(u.MyScore));
    set("MyGB", numberText(u.MyGB));
    set("MyUid", u.MyUid);
    set("Mydiamond", numberText(u.Mydiamond));
    set("MyMB", numberText(u.MyMB));
}

void MainWindow::refreshOwnFloor()
{
    const OwnFloorInfo& f = m_session.state().ownFloor();
    syncCombo(m_myFloors, f.MyFloors, f.selectedFloor);
    m_myFloors->setEnabled(f.MyFloorsEnabled);
    const auto set = [this](const char* name, const QString& text) {
        if (auto* label = findChild<QLabel*>(QLatin1String(name)))
            label->setText(text);
    };
    set("MyFloorName", f.MyFloorName);
    set("MyFloorExp", numberText(f.MyFloorExp));
    set("MyFloorStar", numberText(f.MyFloorStar));
    set("MyFloorLv", numberText(f.MyFloorLv));
    set("Exp2", f.Exp2);
    set("MyGoder", BeijingTimeText(f.MyGoder));
    set("MyGoderLv", numberText(f.MyGoderLv));
}

void MainWindow::refreshFriendView()
{
    const FriendViewInfo& f = m_session.state().friendView();
    syncCombo(m_friendFloors, f.FriendFloors, f.selectedFloor);
    const auto set = [this](const char* name, const QString& text) {
        if (auto* label = findChild<QLabel*>(QLatin1String(name)))
            label->setText(text);
    };
    set("FriendType", f.FriendType);
    set("FriendFloorName", f.FriendFloorName);
    set("FriendFloorExp", numberText(f.FriendFloorExp));
    set("FriendFloorStar", numberText(f.FriendFloorStar));
}

void MainWindow::refreshParseLayer()
{
    const ParseLayerInfo& p = m_session.state().parseLayer();
    const auto set = [this](const char* name, const QString& text) {
        if (auto* label = findChild<QLabel*>(QLatin1String(name)))
            label->setText(text);
    };
    set("_FriendFloor", p.FriendFloor);
    set("_FriendFloorName", p.FriendFloorName);
    set("_FriendFloorExp", numberText(p.FriendFloorExp));
    set("_FriendFloorStar", numberText(p.FriendFloorStar));
    set("_FriendFloorType", numberText(p.FriendFloorType));
    for (int i = 0; i < 4; ++i) {
        if (auto* box = findChild<QCheckBox*>(QStringLiteral("Check_%1").arg(i + 1)))
            box->setChecked(p.Check[static_cast<size_t>(i)]);
    }
}

void MainWindow::refreshCounter(int counter)
{
    if (counter >= 0 && counter < CounterCount)
        m_counters[counter]->setText(QString::number(m_session.state().counter(static_cast<Counter>(counter))));
}

void MainWindow::refreshStartButton()
{
    m_buttonStart->setText(m_session.state().startCaption());
    m_buttonStart->setEnabled(m_session.state().startEnabled());
}

void MainWindow::refreshTrayHint()
{
    QString hint = kCaption;
    if (m_session.SignedIn())
        hint += QStringLiteral("\r\n当前用户：") + m_session.CurrentQQ();
    m_tray->setToolTip(hint);
}

void MainWindow::placeOtherSoft(bool visible)
{
    m_otherSoft->setVisible(visible);
    m_cornerBar->setVisible(visible);
}

// ---------------------------------------------------------------------------------------------
// Start-up and update check

bool MainWindow::FormCreate()
{
    m_session.state().clearLog();
    setWindowTitle(kCaption);
    refreshTrayHint();
    return CheckUpdate();
}

bool MainWindow::CheckUpdate()
{
    const HostSettings& hosts = m_session.context().hosts;
    const UpdateCheckResult result = FetchUpdateDescriptor(hosts, DataRoot::programFile());
    if (result.outcome == UpdateCheckResult::Current) {
        placeOtherSoft(result.FileOther == QStringLiteral("1"));
        if (!m_session.SignedIn())
            m_loginTimer.start();
        return true;
    }
    ShowUpdateEnd(result, hosts, this);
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
            if (QSystemTrayIcon::isSystemTrayAvailable())
                m_tray->show();
            loadWebPage();
        });
    }
}

void MainWindow::loadWebPage()
{
    const HostSettings& hosts = m_session.context().hosts;
    if (m_webOpened || hosts.value(QStringLiteral("UpdateHost")).isEmpty())
        return;
    m_webOpened = true;
    // A failed navigation leaves the pane empty; there is nothing to report.
    BrowserPane::open(m_webPane, QUrl(UpdateAddress(hosts, QStringLiteral("/mq/tallo.html"))),
                      QStringLiteral("talweb"));
}

// ---------------------------------------------------------------------------------------------
// Menu commands

void MainWindow::setDemoAccount(const QString& account, const QString& password)
{
    m_demoAccount = account;
    m_demoPassword = password;
}

void MainWindow::UserLoginClick()
{
    // Chosen from the menu before the automatic sign-in fired: one dialog, not two stacked.
    m_loginTimer.stop();
    if (m_loginOpen)
        return;
    m_loginOpen = true;
    const auto done = qScopeGuard([this] { m_loginOpen = false; });
    SignInDialog dialog(m_session.context().hosts, this);
    if (!m_demoAccount.isEmpty())
        dialog.prefill(m_demoAccount, m_demoPassword);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    if (!m_session.AfterSignIn(dialog.account(), dialog.LoginCookies(), dialog.startGame(), &error))
        MessageBox::information(this, QStringLiteral("提示"), error);
}

void MainWindow::ButtonStartClick()
{
    // Stopping waits for the worker inside a local event loop; a second press meanwhile must not
    // start a second stop.
    if (m_startBusy)
        return;
    m_startBusy = true;
    const TalloSession::StartAction action = m_session.ButtonStartClick();
    m_startBusy = false;
    if (action == TalloSession::StartAction::OpenTimingDialog)
        TimeSetMenuClick();
}

bool MainWindow::FormCloseQuery()
{
    if (m_session.QuietClose())
        return true;
    return MessageBox::question(this, QStringLiteral("友情提示"), QStringLiteral("您确定要关闭Tallo吗？"),
                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery()) {
        event->accept();
        emit windowClosed();
    } else {
        event->ignore();
    }
}

void MainWindow::CloseSystemClick()
{
    close();
}

void MainWindow::SoftVersionClick()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::SoftUpdateClick()
{
    if (!CheckUpdate())
        QCoreApplication::exit(UpdateEndedExitCode);
}

void MainWindow::SoftWebClick()
{
    QDesktopServices::openUrl(QUrl(MakerInfo::defaults().SoftWebSite));
}

void MainWindow::LedgerClick()
{
    if (!m_ledgerDialog) {
        QString error;
        m_ledgerDialog = LedgerWindow::create(m_session, this, &error);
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

void MainWindow::LogFolderClick()
{
    // The folder may not exist yet (nothing logged since the data folder was made): the file manager
    // is shown it empty rather than an error.
    const QString folder = TalloSession::LogFolder();
    if (!QDir().mkpath(folder) || !Platform::ShellOpen(folder))
        MessageBox::information(this, QStringLiteral("提示"), QStringLiteral("无法打开日志文件夹：%1").arg(folder));
}

void MainWindow::MqSetClick()
{
    ::MqSetClick(m_session.CurrentQQ(), m_session.configSettings, this, m_tray);
}

void MainWindow::TimeSetMenuClick()
{
    ::TimeSetMenuClick(m_session.SignedIn() ? m_session.CurrentQQ() : QString(), m_session.timeSettings, this);
}

// ---------------------------------------------------------------------------------------------
// Tray and log

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        SysTrayMinimizeApp();
}

void MainWindow::SysTrayMinimizeApp()
{
    // Without a notification area there is nowhere to restore from: the window stays minimised.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !m_tray->isVisible())
        return;
    m_tray->showMessage(QStringLiteral("Tallo提示"), QStringLiteral("Tallo正在运行中，点击此处恢复界面。"),
                        QSystemTrayIcon::Information, 10000);
    // Hiding from inside the state change confuses some window managers; do it right after.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            hide();
    });
}

void MainWindow::N1Click()
{
    m_session.state().clearLog();
}

// ---------------------------------------------------------------------------------------------
// Friend list

int MainWindow::selectedFriendRow() const
{
    const QModelIndexList rows = m_friends->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const int row = rows.first().row();
    return row < static_cast<int>(m_session.state().friendRows().size()) ? row : -1;
}

bool MainWindow::FriendsContextPopup(const QPoint& pos)
{
    const QModelIndex index = m_friends->indexAt(pos);
    if (!index.isValid())
        return false;
    m_friends->selectRow(index.row());
    m_friendMenu->popup(m_friends->viewport()->mapToGlobal(pos));
    return true;
}

void MainWindow::setWhite(bool white)
{
    GameWorker* worker = m_session.Worker();
    const int row = selectedFriendRow();
    if (!worker || row < 0)
        return;
    FriendRecord* record = m_session.state().friendRecord(m_session.state().friendRef(row));
    if (!record)
        return;
    record->White = white;
    m_session.state().friendChanged(row);
    worker->SaveFriendCache();
}

void MainWindow::AddWhiteClick()
{
    setWhite(true);
}

void MainWindow::CancelWhiteClick()
{
    setWhite(false);
}

void MainWindow::ViewFriendClick()
{
    const int row = selectedFriendRow();
    if (!m_session.Worker() || row < 0)
        return;
    ShownState& state = m_session.state();
    const FriendRecord* record = state.friendRecord(state.friendRef(row));
    if (!record)
        return;

    FriendViewInfo& view = state.friendView();
    view.FriendFloors.clear();
    view.selectedFloor = -1;
    static const QRegularExpression pair(QStringLiteral("(\\d+)\\|(\\d+)"));
    auto matches = pair.globalMatch(QString::fromLatin1(record->Floors));
    while (matches.hasNext()) {
        const QString floorId = matches.next().captured(1);
        view.FriendFloors.append(ComboEntry{floorId + QStringLiteral("层"), floorId});
    }
    view.FriendType = record->isQzone() ? QStringLiteral("1") : QStringLiteral("0");
    m_infoPage->setCurrentIndex(2);
    if (!view.FriendFloors.isEmpty())
        view.selectedFloor = 0;
    state.notifyFriendView();
    if (view.selectedFloor == 0)
        FriendFloorsChange();
}

void MainWindow::FriendsDblClick()
{
    ViewFriendClick();
}

void MainWindow::FriendFloorsChange()
{
    if (!m_session.Worker())
        return;
    const FriendViewInfo& view = m_session.state().friendView();
    if (view.selectedFloor < 0 || view.selectedFloor >= view.FriendFloors.size())
        return;
    const QString floorId = view.FriendFloors[view.selectedFloor].value;
    const bool qzone = view.FriendType == QStringLiteral("1");
    if (ViewFriendFloor)
        ViewFriendFloor(floorId, qzone);
}

void MainWindow::MyFloorExpClick()
{
    FloorExpToLv(m_session.state());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("MyFloorExp")) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            MyFloorExpClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::MyFloorsChange()
{
    if (!m_session.Worker())
        return;
    const OwnFloorInfo& own = m_session.state().ownFloor();
    if (own.selectedFloor < 0 || own.selectedFloor >= own.MyFloors.size())
        return;
    bool ok = false;
    const qint32 floorId = own.MyFloors[own.selectedFloor].value.toInt(&ok);
    if (ok && ReadOwnStore)
        ReadOwnStore(floorId);
}
