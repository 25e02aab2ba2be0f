#include "TestSupport.h"

#include <QFile>
#include <QtGlobal>
#include <QtTest>

QString sourceDir()
{
    return qEnvironmentVariable("TAVREL_SOURCE_DIR", QStringLiteral(TAVREL_TEST_SOURCE_DIR));
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
