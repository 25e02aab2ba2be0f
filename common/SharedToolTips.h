#pragma once
// One copy of each tool-tip text in a window.

class QWidget;

// Widgets of `root` (itself included) whose tool tips read the same are given one shared copy of the text.
// A form gives each widget its own copy of its tip, and a form of many alike boxes carries the same long
// text many times over. The texts do not change.
void shareEqualToolTips(QWidget* root);
