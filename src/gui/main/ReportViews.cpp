#include "gui/main/ReportViews.h"

#include "gui/widgets/Pictures.h"
#include "state/ShownModels.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyleOptionHeader>
#include <QTableView>

ReportRows::ReportRows(QTableView* view, int (*width)(int), QAbstractItemModel* rows)
    : QIdentityProxyModel(view), m_header(view->horizontalHeader()), m_width(width)
{
    setSourceModel(rows);
}

QVariant ReportRows::headerData(int section, Qt::Orientation orientation, int role) const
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

FriendRowsPainter::FriendRowsPainter(QTableView* view, QAbstractItemModel* rows)
    : ReportRows(view, &FriendsModel::columnWidth, rows)
{
    m_images[0] = Pictures::pngIcon(QStringLiteral(":/tallo/qzone.png"));
    m_images[1] = Pictures::pngIcon(QStringLiteral(":/tallo/pengyou.png"));
}

QVariant FriendRowsPainter::data(const QModelIndex& index, int role) const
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
