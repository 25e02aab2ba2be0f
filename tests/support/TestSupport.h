#pragma once
// Shared helpers for the test programs.
#include <QString>

// The source tree (for fixtures); set by CTest.
QString sourceDir();
