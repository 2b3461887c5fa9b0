/*
 * Builds the texts of script and database errors, so that messages have one form and never lack a
 * reason.
 */
#include "uSqlError.h"

#include <QSqlError>

namespace {
constexpr int kStartLength = 80;
}

// Reason and start go into one arg call, so a %3 inside the reason is not replaced.
EOvScriptError::EOvScriptError(int line, const QString& start, const QString& reason)
    : EOvSqlError(start.isEmpty() ? QStringLiteral("Line %1: %2").arg(line).arg(reason)
                                  : QStringLiteral("Line %1: %2\n%3").arg(line).arg(reason, start)),
      Line(line), Start(start), Reason(reason) {}

QString OvStatementStart(const QString& text) {
  QString first = text.section(u'\n', 0, 0).trimmed();
  // A first line of 81 characters is cut to 80 and gets one mark, even when more lines follow.
  if (first.size() > kStartLength) return first.left(kStartLength) + QStringLiteral("...");
  if (text.contains(u'\n')) first += QStringLiteral(" ...");
  return first;
}

QString OvSqlErrorText(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}
