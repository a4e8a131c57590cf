/*
 * Presents the lists held by ShownState as Qt table models: the friends, one chair list and the
 * ids of one lookup table. The models keep no copy of the rows; counts and cells are read from the
 * state at each call, so the state has to outlive them. Signals of the state are turned into
 * resets, row inserts or dataChanged, after which a view asks data() again. Chair rows also depend
 * on the guest table, through which their guest type is looked up.
 */
#include "state/ShownModels.h"

#include "core/BeijingTime.h"
#include "core/ShownText.h"

namespace {

// Picks the caption by section number, so the captions must stand in the order of the model's
// columns. Other roles and sections out of range get an invalid QVariant, which leaves the choice
// to the view.
QVariant horizontalHeader(int section, int role, std::initializer_list<const char16_t*> captions)
{
    if (role != Qt::DisplayRole || section < 0 || section >= static_cast<int>(captions.size()))
        return {};
    return QString::fromUtf16(*(captions.begin() + section));
}

// Never ends a name in the middle of a surrogate pair.
QString cutToChars(const QString& text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    // maxChars counts UTF-16 units, not characters. With a limit of 40 and a surrogate pair in
    // units 40 and 41, left() keeps only the first half; it is dropped and 39 units remain.
    QString cut = text.left(maxChars);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

} // namespace

// ---------------------------------------------------------------------------------------------

FriendsModel::FriendsModel(ShownState& state, QObject* parent) : QAbstractTableModel(parent), m_state(state)
{
    // Rows replaced, appended or changed in bulk: the list is read again whole.
    const auto reset = [this] {
        // A reset makes views drop their selection and persistent indexes, which is why a change
        // to a single row goes through dataChanged instead.
        beginResetModel();
        endResetModel();
    };
    connect(&m_state, &ShownState::friendsReset, this, reset);
    connect(&m_state, &ShownState::friendsAdded, this, reset);
    connect(&m_state, &ShownState::friendsChanged, this, reset);
    connect(&m_state, &ShownState::friendChanged, this, [this](int row) {
        // No roles are named, which in Qt means all of them, so the row's background and icon are
        // refreshed along with its texts.
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    });
}

int FriendsModel::rowCount(const QModelIndex& parent) const
{
    // In a table only the invisible root has rows; a valid parent is a cell and must report none.
    return parent.isValid() ? 0 : static_cast<int>(m_state.friendRows().size());
}

int FriendsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FriendsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FriendRow& row = m_state.friendRows()[static_cast<size_t>(index.row())];
    // Such a row still counts in rowCount(), but gives nothing for any role, its background
    // included.
    if (!row.record)
        return {};
    const FriendRecord& f = *row.record;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColumnQQ:
            return QString::number(f.Uid);
        case ColumnNickname:
            return oneLineText(f.Nickname);
        case ColumnLeaveTime:
            return beijingTimeText(f.LeaveTime);
        case ColumnActionTime:
            return beijingTimeText(f.ActionTime);
        default:
            return {};
        }
    case ShownRoles::ImageIndex:
        // The icon belongs to the first column alone; the other cells must return an invalid
        // value, as 0 would already mean an icon.
        if (index.column() == ColumnQQ)
            return f.isQzone() ? 0 : 1;
        return {};
    case ShownRoles::BackgroundRgb:
        return f.White ? WhiteRowRgb : PlainRowRgb;
    default:
        return {};
    }
}

QVariant FriendsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    return horizontalHeader(section, role, {u"QQ", u"用户昵称", u"最早离开时间", u"最早操作时间"});
}

int FriendsModel::columnWidth(int column)
{
    // One width per Column value, in the same order. A column added to the enum without a width
    // here would compile and get width 0.
    static constexpr int widths[ColumnCount] = {80, 160, 130, 130};
    return column >= 0 && column < ColumnCount ? widths[column] : 0;
}

// ---------------------------------------------------------------------------------------------

ChairListModel::ChairListModel(ShownState& state, ChairList list, QObject* parent)
    : QAbstractTableModel(parent), m_state(state), m_list(list)
{
    connect(&m_state, &ShownState::chairsCleared, this, [this](ChairList changed) {
        // The state sends one signal for all its chair lists, so each model drops those meant for
        // another list.
        if (changed != m_list)
            return;
        beginResetModel();
        endResetModel();
    });
    // A row added is inserted: the rows already shown are not drawn again.
    connect(&m_state, &ShownState::chairAboutToBeAdded, this, [this](ChairList changed, int row) {
        // Qt wants beginInsertRows() before the row count changes and endInsertRows() after it. As
        // rowCount() reads the state directly, the state must add the row between these two
        // signals, and both must name the same list.
        if (changed == m_list)
            beginInsertRows({}, row, row);
    });
    connect(&m_state, &ShownState::chairAdded, this, [this](ChairList changed) {
        if (changed == m_list)
            endInsertRows();
    });
    connect(&m_state, &ShownState::chairChanged, this, [this](ChairList changed, int row) {
        if (changed == m_list && row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    });
    connect(&m_state, &ShownState::lookupChanged, this, [this](LookupTable table) {
        if (table == LookupTable::Guest)
            guestsChanged();
    });
}

// Covers the span from ColumnGuest to ColumnTime, since both cells stay blank while the guest type
// is unknown. An empty list is skipped because its last row would be -1.
void ChairListModel::guestsChanged()
{
    // The guest columns are looked up by guest type, so a new guest table redraws every row.
    if (rowCount() > 0)
        emit dataChanged(index(0, ColumnGuest), index(rowCount() - 1, ColumnTime));
}

int ChairListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_state.chairRows(m_list).size());
}

int ChairListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChairListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Answered before the record is looked at, so the level column is centred in rows without a
    // record too.
    if (role == Qt::TextAlignmentRole)
        return index.column() == ColumnLevel ? QVariant(Qt::AlignCenter) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    // A row without a record shows nothing: such a row is only ever added empty, so "emptied" and
    // "left as it is" read the same here.
    const ChairRow& row = m_state.chairRows(m_list)[static_cast<size_t>(index.row())];
    if (!row.record)
        return QString();
    const ChairRecord& c = *row.record;
    switch (index.column()) {
    case ColumnId:
        return QString::number(c.Id);
    case ColumnLevel:
        return QString::number(c.Level);
    case ColumnGuest:
    case ColumnTime: {
        if (c.GuestType <= 0)
            return QString();
        // A guest type missing from the table blanks the time as well as the name, even when
        // EndTime is set. Once the table holds that type, guestsChanged() makes both appear.
        const GuestEntry* guest = m_state.findGuest(c.GuestType);
        if (!guest)
            return QString();
        // The limit applies to the name as stored, before oneLineText() works on it.
        return index.column() == ColumnGuest ? oneLineText(cutToChars(guest->name, GuestNameMaxChars))
                                             : beijingTimeText(c.EndTime);
    }
    default:
        return {};
    }
}

QVariant ChairListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Matches the centring of the cells below; other sections fall through to horizontalHeader(),
    // which answers only the display role.
    if (role == Qt::TextAlignmentRole && section == ColumnLevel)
        return QVariant(Qt::AlignCenter);
    return horizontalHeader(section, role, {u"ID", u"LV", u"用户", u"时间"});
}

int ChairListModel::columnWidth(int column)
{
    static constexpr int widths[ColumnCount] = {55, 25, 90, 130};
    return column >= 0 && column < ColumnCount ? widths[column] : 0;
}

// ---------------------------------------------------------------------------------------------

LookupModel::LookupModel(ShownState& state, LookupTable table, QObject* parent)
    : QAbstractTableModel(parent), m_state(state), m_table(table)
{
    connect(&m_state, &ShownState::lookupChanged, this, [this](LookupTable changed) {
        if (changed != m_table)
            return;
        // The whole table is read again, whatever part of it changed; there is no finer signal
        // handled here.
        beginResetModel();
        endResetModel();
    });
}

int LookupModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    switch (m_table) {
    case LookupTable::Guest:
        return static_cast<int>(m_state.guests().size());
    case LookupTable::Error:
        return static_cast<int>(m_state.errors().size());
    case LookupTable::Prop:
        return static_cast<int>(m_state.props().size());
    case LookupTable::Task:
        return static_cast<int>(m_state.tasks().size());
    }
    // Reached only if m_table holds a value outside the four cases; the model is then empty.
    return 0;
}

int LookupModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

// The row is not checked here: it must lie in 0..rowCount()-1, which data() makes sure of before
// calling. Guest entries carry their id in f, the other three in id.
qint32 LookupModel::idAt(int row) const
{
    const auto at = static_cast<size_t>(row);
    switch (m_table) {
    case LookupTable::Guest:
        return m_state.guests()[at].f;
    case LookupTable::Error:
        return m_state.errors()[at].id;
    case LookupTable::Prop:
        return m_state.props()[at].id;
    case LookupTable::Task:
        return m_state.tasks()[at].id;
    }
    return 0;
}

QVariant LookupModel::data(const QModelIndex& index, int role) const
{
    // The row test has to come before idAt(), which indexes the list unchecked; it also rejects an
    // index left over from a longer list.
    if (!index.isValid() || index.column() != 0 || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return QString::number(idAt(index.row()));
}

QVariant LookupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    return horizontalHeader(section, role, {u"ID"});
}

int LookupModel::columnWidth(int column)
{
    // The single ID column is 40 wide; any other column number gives 0, as in the other models.
    return column == 0 ? 40 : 0;
}
