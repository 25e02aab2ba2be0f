/*
 * Makes widgets whose tool tips read alike share one QString's data, the first widget met with
 * each text giving its copy.
 */
#include "common/SharedToolTips.h"

#include <QSet>
#include <QWidget>

void shareEqualToolTips(QWidget* root)
{
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    QSet<QString> texts;
    for (QWidget* w : std::as_const(widgets)) {
        const QString tip = w->toolTip();
        if (tip.isEmpty())
            continue;
        const auto it = texts.constFind(tip);
        if (it == texts.constEnd())
            texts.insert(tip);
        else if (it->constData() != tip.constData())
            w->setToolTip(*it);
    }
}
