/*
 * Sends every path that would make the drop-down list through prepareList first: both size hints,
 * opening the popup, and a held-back style or font change. The size policy and uniform row height
 * are therefore set before the list exists.
 */
#include "setlist/SetlistMenu.h"

#include <QListView>

SetlistMenu::SetlistMenu(QWidget* parent) : DeferredComboBox(parent) {}

void SetlistMenu::prepareList() const
{
    if (listPrepared)
        return;
    listPrepared = true;
    // The size hints are const, so the setters reach the menu through a cast, and the mutable flag
    // keeps this to once.
    auto* self = const_cast<SetlistMenu*>(this);
    // The menus have fixed sizes: their size hints need not measure every preset name.
    self->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
}

QSize SetlistMenu::sizeHint() const
{
    prepareList();
    return QComboBox::sizeHint();
}

QSize SetlistMenu::minimumSizeHint() const
{
    prepareList();
    return QComboBox::minimumSizeHint();
}

void SetlistMenu::listChangeComing()
{
    prepareList();
}

void SetlistMenu::showPopup()
{
    prepareList();
    DeferredComboBox::showPopup();
}
