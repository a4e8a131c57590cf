#pragma once

#include <QIcon>
#include <QIdentityProxyModel>
#include <QString>
#include <QVector>

#include <optional>

class QComboBox;
class QHeaderView;
class QTableView;
struct ComboEntry;

// How the main window shows the shown state's rows and values: the proxies between its models and
// its report views, the friend rows' painter, and the small helpers that turn values into text.

// The rows of a report view as the view reads them: the model's own, with the header's size given
// in the window's font. Left to itself a header measures its captions in bold, so that a highlighted
// section never grows; these headers never highlight, their widths are fixed, and loading the bold
// face of a CJK font only to measure them is a good part of the window's start.
class ReportRows : public QIdentityProxyModel {
public:
    ReportRows(QTableView* view, int (*width)(int), QAbstractItemModel* rows);

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int columnWidth(int column) const { return m_width(column); }

private:
    QHeaderView* m_header;
    int (*m_width)(int);
};

// FriendsCustomDrawItem: the friend rows' background and network mark, turned from the model's
// plain values into what the view paints.
class FriendRowsPainter : public ReportRows {
public:
    FriendRowsPainter(QTableView* view, QAbstractItemModel* rows);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    QIcon m_images[2];
};

// A number as the window shows it; empty while unknown.
QString numberText(const std::optional<qint64>& value);

// Attaches rows to a report view: whole-row single selection, no editing, fixed column widths
// (kept through model resets).
void setUpReportView(QTableView* view, ReportRows* rows, int columns);

// Keeps a drop-down in step with its entries in the shown state without firing the user's handler.
void syncCombo(QComboBox* combo, const QVector<ComboEntry>& entries, int selected);
