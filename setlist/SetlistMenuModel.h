#pragma once
// The items of the 64 slot menus, held once: every menu shows this one list. Items whose text a slot
// cannot hold (a preset named like an empty or blank slot) stay listed but cannot be chosen.
#include <QSet>
#include <QStringListModel>

class SetlistMenuModel : public QStringListModel {
    Q_OBJECT
public:
    explicit SetlistMenuModel(QObject* parent = nullptr);

    // Replaces every item in one reset; rows in `disabledRows` are shown but not selectable.
    void setItems(const QStringList& items, const QSet<int>& disabledRows = {});

    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QSet<int> disabled;
};
