#pragma once

#include <QFont>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <functional>

class ChairListModel;
class LedgerView;
class FriendsModel;
class LookupModel;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class SignInPrompt;
class QTabWidget;
class QTableView;
class TalloSession;
enum class ChairList;

// The main window: a view of one TalloSession (which holds all state) plus the user's commands.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The program's exit code when the update check has ended it.
    static constexpr int UpdateEndedExitCode = 2;

    explicit MainWindow(TalloSession& session, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up: empties the log and runs the update check. False when the check has ended the
    // program (its message or the update dialog was shown): the window must then not be shown.
    bool FormCreate();
    // False when the program is not current or the check failed (after telling the user).
    bool CheckUpdate();

    // --demo: the sign-in dialog comes prefilled with the bundled world's demo account.
    void setDemoAccount(const QString& account, const QString& password);

    void UserLoginClick();
    void ButtonStartClick();
    // Whether the window may close (asks unless the timed close is under way).
    bool FormCloseQuery();
    void CloseSystemClick();
    void SoftVersionClick();
    void SoftUpdateClick();
    void SoftWebClick();
    // "收益统计": the earnings dialog (one, kept while the window lives; it follows the ledger).
    void LedgerClick();
    // "日志文件夹": the folder of the kept log files in the desktop's file manager.
    void LogFolderClick();
    LedgerView* ledgerDialog() const { return m_ledgerDialog; }
    void MqSetClick();
    void TimeSetMenuClick();
    void SysTrayMinimizeApp();
    void N1Click();
    // Right click on Friends at pos (viewport coordinates): selects the row under it and opens
    // FriendMenu; returns false (no menu) when there is no row there.
    bool FriendsContextPopup(const QPoint& pos);
    void AddWhiteClick();
    void CancelWhiteClick();
    void ViewFriendClick();
    void FriendsDblClick();
    void FriendFloorsChange();
    void MyFloorsChange();
    // A click on the floor experience recomputes the level from it.
    void MyFloorExpClick();

    // Where the floor viewer and the own-floor snapshot attach (run on the UI thread, while a worker exists).
    std::function<void(const QString& floorId, bool qzone)> ViewFriendFloor;
    std::function<void(qint32 floorId)> ReadOwnStore;

    // 12-pixel "宋体", falling back to a CJK face that is installed.
    static QFont windowFont();

    QSystemTrayIcon* SysTray() const { return m_tray; }
    QTimer& LoginTimer() { return m_loginTimer; }

signals:
    // The window has closed (after the question, or quietly): the program ends.
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    QWidget* buildFriendsSide();
    QWidget* buildLogGroup();
    QWidget* buildInfoPage();
    QWidget* buildBaseTab();
    QWidget* buildMyTab();
    QWidget* buildOtherTab();
    QWidget* buildObjTab();
    QWidget* buildParseTab();
    void buildStatusBar();
    void buildTray();
    QTableView* makeChairView(ChairList list, QWidget* parent);
    QLabel* valueLabel(const char* name, QWidget* parent);

    void refreshUserInfo();
    void refreshOwnFloor();
    void refreshFriendView();
    void refreshParseLayer();
    void refreshCounter(int counter);
    void refreshStartButton();
    void refreshTrayHint();
    void placeOtherSoft(bool visible);
    void loadWebPage();
    void setWhite(bool white);
    int selectedFriendRow() const;

    TalloSession& m_session;
    QString m_demoAccount;
    QString m_demoPassword;
    QTimer m_loginTimer;
    bool m_startBusy = false;
    bool m_loginOpen = false;
    bool m_webRequested = false;
    bool m_webOpened = false;

    QMenuBar* m_menuBar = nullptr;
    QMenuBar* m_cornerBar = nullptr;
    QAction* m_otherSoft = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QMenu* m_clearMenu = nullptr;
    QLabel* m_counters[5] = {};
    QLabel* m_statusPanels[4] = {};
    QTabWidget* m_infoPage = nullptr;
    QPushButton* m_buttonStart = nullptr;
    QWidget* m_webPane = nullptr;
    QTableView* m_friends = nullptr;
    QMenu* m_friendMenu = nullptr;
    QComboBox* m_myFloors = nullptr;
    QComboBox* m_friendFloors = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    SignInPrompt* m_signInPrompt = nullptr; // the session's picture codes while this window lives
    LedgerView* m_ledgerDialog = nullptr;

    FriendsModel* m_friendsModel = nullptr;
};
