/*
 * Presents a QTreeWidget as a flat table addressed by row and column numbers. Columns should be
 * added before rows, because a row takes its cell alignment from the header when it is inserted.
 * The methods fetch the widget on each call and do nothing, or return an empty value, when it is
 * gone. User clicks and activations reach the callbacks through Qt signals, while clickRow and
 * activateRow change the selection and run the same callbacks directly.
 */
#include "platform/qt/ReportList.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/qt/QtSupport.h"

namespace platform {

namespace {
// Used for two things: on the header, each column's right-aligned flag; on a row's first cell, the
// caller's number.
constexpr int kDataRole = Qt::UserRole + 1;
}

ReportList::ReportList(Window* parent, int id) : Window(nullptr), id_(id)
{
    auto* w = new QTreeWidget(parent ? parent->widget() : nullptr);
    w->setRootIsDecorated(false);
    // Lets the view measure one row instead of all of them, which matters for long lists.
    w->setUniformRowHeights(true);
    w->setSelectionMode(QAbstractItemView::ExtendedSelection);
    w->setSelectionBehavior(QAbstractItemView::SelectRows);
    w->setAllColumnsShowFocus(true);
    w->setColumnCount(0);
    // Otherwise the last column would ignore the width given to addColumn.
    w->header()->setStretchLastSection(false);
    adopt(w);
    QObject::connect(w, &QTreeWidget::itemClicked, [this](QTreeWidgetItem*, int) {
        if (onClick)
            onClick(id_);
    });
    QObject::connect(w, &QTreeWidget::itemActivated, [this, w](QTreeWidgetItem* item, int) {
        if (onActivate)
            onActivate(w->indexOfTopLevelItem(item));
    });
}

ReportList::~ReportList()
{
    // The signal handlers capture this object, so the widget goes while the callbacks still exist.
    destroyWidget();
}

static QTreeWidget* Tree(const Window* w)
{
    // The cast holds because the constructor adopts a QTreeWidget.
    return static_cast<QTreeWidget*>(w->widget());
}

void ReportList::addColumn(const std::string& header, bool rightAligned, int width)
{
    QTreeWidget* t = Tree(this);
    if (!t)
        return;
    // The old count is the new column's index: with two columns, the next is column 2 and the
    // count becomes 3.
    const int column = t->columnCount();
    t->setColumnCount(column + 1);
    QTreeWidgetItem* head = t->headerItem();
    head->setText(column, qt::toQ(header));
    head->setData(column, kDataRole, rightAligned);
    head->setTextAlignment(column, rightAligned ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    t->setColumnWidth(column, width);
}

int ReportList::columnCount() const
{
    QTreeWidget* t = Tree(this);
    return t ? t->columnCount() : 0;
}

std::string ReportList::header(int column) const
{
    QTreeWidget* t = Tree(this);
    return t && column >= 0 && column < t->columnCount() ? qt::fromQ(t->headerItem()->text(column)) : std::string();
}

int ReportList::insertRow(int index, const std::string& firstCell, std::intptr_t data)
{
    QTreeWidget* t = Tree(this);
    if (!t)
        return -1;
    auto* item = new QTreeWidgetItem();
    // A column added later gets no alignment in rows that are already there.
    for (int c = 0; c < t->columnCount(); ++c)
        if (t->headerItem()->data(c, kDataRole).toBool())
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(0, qt::toQ(firstCell));
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    const int count = t->topLevelItemCount();
    // A negative or too large index appends: with 3 rows, 10 becomes 3. The caller gets the index
    // really used.
    if (index < 0 || index > count)
        index = count;
    t->insertTopLevelItem(index, item);
    return index;
}

void ReportList::deleteRow(int row)
{
    // Taking the item out passes its ownership here; a row out of range gives null, and deleting
    // null does nothing.
    if (QTreeWidget* t = Tree(this))
        delete t->takeTopLevelItem(row);
}

void ReportList::clear()
{
    if (QTreeWidget* t = Tree(this))
        t->clear();
}

int ReportList::rowCount() const
{
    QTreeWidget* t = Tree(this);
    return t ? t->topLevelItemCount() : 0;
}

void ReportList::setCell(int row, int column, const std::string& text)
{
    QTreeWidget* t = Tree(this);
    // topLevelItem gives null for a row out of range, so only the column needs a check of its own.
    QTreeWidgetItem* item = t ? t->topLevelItem(row) : nullptr;
    if (item && column >= 0 && column < t->columnCount())
        item->setText(column, qt::toQ(text));
}

std::string ReportList::cell(int row, int column) const
{
    QTreeWidget* t = Tree(this);
    QTreeWidgetItem* item = t ? t->topLevelItem(row) : nullptr;
    return item ? qt::fromQ(item->text(column)) : std::string();
}

std::intptr_t ReportList::rowData(int row) const
{
    QTreeWidget* t = Tree(this);
    QTreeWidgetItem* item = t ? t->topLevelItem(row) : nullptr;
    // 0 is the answer for a missing row as well as for a row that stores 0.
    return item ? static_cast<std::intptr_t>(item->data(0, kDataRole).toLongLong()) : 0;
}

void ReportList::setRowData(int row, std::intptr_t data)
{
    QTreeWidget* t = Tree(this);
    if (QTreeWidgetItem* item = t ? t->topLevelItem(row) : nullptr)
        item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
}

std::vector<int> ReportList::selectedRows() const
{
    std::vector<int> rows;
    QTreeWidget* t = Tree(this);
    // Walking from the top gives ascending row numbers, whatever order the rows were selected in.
    for (int r = 0; t && r < t->topLevelItemCount(); ++r)
        if (t->topLevelItem(r)->isSelected())
            rows.push_back(r);
    return rows;
}

void ReportList::setSelected(int row, bool selected)
{
    QTreeWidget* t = Tree(this);
    if (QTreeWidgetItem* item = t ? t->topLevelItem(row) : nullptr)
        item->setSelected(selected);
}

void ReportList::clearSelection()
{
    if (QTreeWidget* t = Tree(this))
        t->clearSelection();
}

void ReportList::setFont(const Font& font)
{
    if (QTreeWidget* t = Tree(this))
        t->setFont(qt::font(font));
}

void ReportList::clickRow(int row, bool extend)
{
    QTreeWidget* t = Tree(this);
    if (!t)
        return;
    if (!extend)
        t->clearSelection();
    // A row out of range selects nothing, but onClick still runs.
    setSelected(row, true);
    if (onClick)
        onClick(id_);
}

void ReportList::activateRow(int row)
{
    QTreeWidget* t = Tree(this);
    // Checked before anything changes, so a bad row leaves the selection as it was and runs no
    // callback.
    if (!t || row < 0 || row >= t->topLevelItemCount())
        return;
    // The row is the only one selected by the time onActivate runs.
    t->clearSelection();
    setSelected(row, true);
    if (onActivate)
        onActivate(row);
}

} // namespace platform
