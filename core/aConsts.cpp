/*
 * Czech caption texts, built as static string data by QStringLiteral.
 */
#include "aConsts.h"

const QString cQuestion = QStringLiteral("Dotaz");
const QString cWarning = QStringLiteral("Upozornění");
