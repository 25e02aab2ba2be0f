#pragma once
// Shared helpers for the test programs.
#include <QByteArray>
#include <QString>

class QWidget;

// The source tree (for fixtures); set by CTest.
QString sourceDir();

// A whole file, or nothing when it cannot be read.
QByteArray readBytes(const QString& path);
// Replaces a file's content; a file that cannot be opened fails the running test.
void writeBytes(const QString& path, const QByteArray& bytes);

// The tool tip `w` shows when the mouse rests on it (a tool-tip event at (5, 5)), once any earlier tip has
// gone; empty when none shows (or an earlier tip stays for two seconds). The tip is hidden again after.
QString toolTipShownBy(QWidget* w);
