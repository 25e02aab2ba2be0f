/*
 * Keeps a set of disabled row numbers beside the string list. setItems stores the set before the
 * reset, so views that ask flags() again afterwards see the new rows with the new set.
 */
#include "setlist/SetlistMenuModel.h"

SetlistMenuModel::SetlistMenuModel(QObject* parent) : QStringListModel(parent) {}

void SetlistMenuModel::setItems(const QStringList& items, const QSet<int>& disabledRows)
{
    disabled = disabledRows;
    setStringList(items);
}

Qt::ItemFlags SetlistMenuModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return QStringListModel::flags(index);
    // Items are chosen, never edited in place.
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    // A disabled row loses both flags, so it is shown but cannot be chosen.
    if (disabled.contains(index.row()))
        f &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return f;
}
