#pragma once

#include <QFont>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class FriendsModel;
class LedgerView;
class QLabel;
class QMenuBar;
class SignInPrompt;
class TrayIcon;
class QTabWidget;
class QTableView;
class AccountPlay;
enum class Counter;

namespace Ui {
class MainWindow;
}

// The main window: a view of one AccountPlay (which holds all state) plus the user's commands. Its
// controls and their layout are the form MainWindow.ui; what is here is what they do and show.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The program's exit code when the update check has ended it.
    static constexpr int UpdateEndedExitCode = 2;

    explicit MainWindow(AccountPlay& play, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up: empties the log and runs the update check. False when the check has ended the
    // program (its message or the update dialog was shown): the window must then not be shown.
    bool startUp();
    // False when the program is not current or the check failed (after telling the user).
    bool checkForUpdate();

    // --demo: the sign-in dialog comes prefilled with the bundled world's demo account.
    void setDemoAccount(const QString& account, const QString& password);

    // Whether the window may close (asks unless the timed close is under way).
    bool mayClose();
    // Into the notification area, where there is one (the window stays minimised otherwise).
    void minimizeToTray();
    // A message from the notification area, where there is one (trouble: with the warning icon).
    void showNotice(const QString& text, bool trouble);

    LedgerView* ledgerDialog() const { return m_ledgerDialog; }

    // Where the floor viewer and the own-floor snapshot attach (run on the UI thread, while a worker exists).
    std::function<void(const QString& floorId, bool qzone)> viewFriendFloor;
    std::function<void(qint32 floorId)> readOwnStore;

    // 12-pixel "宋体", falling back to a CJK face that is installed.
    static QFont windowFont();

    TrayIcon* trayIcon() const { return m_tray; }
    QTimer& loginTimer() { return m_loginTimer; }

public slots:
    void onUserLoginTriggered();
    void onStartClicked();
    void onCloseSystemTriggered();
    void onSoftVersionTriggered();
    void onSoftUpdateTriggered();
    void onSoftWebTriggered();
    // The window back from the notification area (or from minimised): the tray's 显示, a click on its
    // icon or on its balloon.
    void restoreFromTray();
    // "收益统计": the earnings dialog (one, kept while the window lives; it follows the ledger).
    void onLedgerTriggered();
    // "日志文件夹": the folder of the kept log files in the desktop's file manager.
    void onLogFolderTriggered();
    void onMqSetTriggered();
    void onTimeSetMenuTriggered();
    void onClearLogTriggered();
    // Right click on Friends at pos (viewport coordinates): selects the row under it and opens
    // FriendMenu; returns false (no menu) when there is no row there.
    bool onFriendsContextMenuRequested(const QPoint& pos);
    void onAddWhiteTriggered();
    void onCancelWhiteTriggered();
    void onViewFriendTriggered();
    void onFriendDoubleClicked();
    void onFriendFloorsChanged();
    void onMyFloorsChanged();
    // A click on the floor experience recomputes the level from it.
    void onMyFloorExpClicked();

signals:
    // The window has closed (after the question, or quietly): the program ends.
    void windowClosed();
    // The update check found a newer version that must be installed first (the update dialog follows).
    void updateRequired(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectMenus();
    void connectFriendsSide();
    void connectLogGroup();
    void connectInfoPage();
    void buildStatusBar();
    void buildTray();

    void refreshUserInfo();
    void refreshOwnFloor();
    void refreshFriendView();
    void markFloorRead(int& reads, int change);
    void refreshParseLayer();
    // The statistics strip's label of a counter.
    QLabel* counterLabel(Counter counter) const;
    void refreshCounter(int counter);
    void refreshStartButton();
    void refreshTrayHint();
    void placeOtherSoft(bool visible);
    void loadWebPage();
    void setWhite(bool white);
    int selectedFriendRow() const;

    AccountPlay& m_play;
    std::unique_ptr<Ui::MainWindow> m_ui;
    QString m_demoAccount;
    QString m_demoPassword;
    QTimer m_loginTimer;
    // Floor reads asked for and not yet shown, of the own floor selector and of the friend floor viewer.
    int m_ownFloorReads = 0;
    int m_friendFloorReads = 0;
    bool m_startBusy = false;
    bool m_loginOpen = false;
    bool m_webRequested = false;
    bool m_webOpened = false;

    QMenuBar* m_cornerBar = nullptr;
    QLabel* m_statusPanels[4] = {};
    TrayIcon* m_tray = nullptr;
    SignInPrompt* m_signInPrompt = nullptr; // the play's picture codes while this window lives
    LedgerView* m_ledgerDialog = nullptr;

    FriendsModel* m_friendsModel = nullptr;
};
