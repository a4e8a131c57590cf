#pragma once

#include "state/ShownState.h"

#include <QAbstractTableModel>

// Item models over the shown state: the windows show the shown state's lists through these, and their data()
// is the row renderer of each list. They live in the engine layer (Qt Core only), so colours and
// icons travel as plain values in the roles below and the window turns them into brushes and images.
namespace ShownRoles {
enum : int {
    // Column 0 of a friend row: 0 marks a Qzone friend, 1 a Pengyou friend.
    ImageIndex = Qt::UserRole,
    // A friend row's background as 0xRRGGBB.
    BackgroundRgb = Qt::UserRole + 1,
};
}

// The friend list "Friends".
class FriendsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColumnQQ, ColumnNickname, ColumnLeaveTime, ColumnActionTime, ColumnCount };

    static constexpr quint32 WhiteRowRgb = 0xA6CAF0; // protected friends: a light blue
    static constexpr quint32 PlainRowRgb = 0xFFFFFF;

    explicit FriendsModel(ShownState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static int columnWidth(int column);

private:
    ShownState& m_state;
};

// One chair list (own, friend view or parse layer).
class ChairListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColumnId, ColumnLevel, ColumnGuest, ColumnTime, ColumnCount };

    static constexpr int GuestNameMaxChars = 40;

    ChairListModel(ShownState& state, ChairList list, QObject* parent = nullptr);

    ChairList list() const { return m_list; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static int columnWidth(int column);

private:
    void guestsChanged();

    ShownState& m_state;
    ChairList m_list;
};

// One of the four hidden lookup lists.
class LookupModel : public QAbstractTableModel {
    Q_OBJECT
public:
    LookupModel(ShownState& state, LookupTable table, QObject* parent = nullptr);

    LookupTable table() const { return m_table; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static int columnWidth(int column);

private:
    qint32 idAt(int row) const;

    ShownState& m_state;
    LookupTable m_table;
};
