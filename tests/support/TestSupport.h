#pragma once
// Shared helpers for the test programs.
#include <QByteArray>
#include <QString>

// The source tree (for fixtures); set by CTest.
QString sourceDir();

// A whole file, or nothing when it cannot be read.
QByteArray readBytes(const QString& path);
// Replaces a file's content; a file that cannot be opened fails the running test.
void writeBytes(const QString& path, const QByteArray& bytes);
