#include "TestSupport.h"

#include <QtGlobal>

QString sourceDir()
{
    return qEnvironmentVariable("TAVREL_SOURCE_DIR", QStringLiteral(TAVREL_TEST_SOURCE_DIR));
}
