#pragma once
// The bytes the program carries as resources, without copying them where that can be avoided.
#include <QByteArray>
#include <QString>

// The content of a file or resource. A resource stored uncompressed comes as a view of the program's own
// bytes (no copy is made, and only the pages read are brought into memory); anything else is read whole.
// `ok` (may be null) tells whether it could be read.
QByteArray resourceBytes(const QString& path, bool* ok = nullptr);

// The text of a file or resource, as UTF-8: how every style sheet (":/stylesheets/...") and the other text
// resources are read. `ok` (may be null) tells whether it could be read.
QString resourceText(const QString& path, bool* ok = nullptr);
