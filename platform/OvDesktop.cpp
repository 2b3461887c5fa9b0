/*
 * Registers a file type for the current user: a MIME package, a desktop entry and two keys in
 * mimeapps.list. OvRegisterDesktopAssociation drives the rest: the XML and the entry text are
 * built in memory, writeFile puts them on disk, and the list is read, edited as text and written
 * back. The first file that fails ends the run with an exception, so the list names the entry only
 * once the entry exists.
 */
#include "OvDesktop.h"

#include "OvException.h"
#include "OvProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace {

// An unset variable and an empty one both give the fallback below the home folder.
QString xdgHome(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  // Relative values are invalid by the base-directory rules and are ignored.
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::homePath() + u'/' + fallback;
}

[[noreturn]] void failedToSet(const QString& file) {
  throw OvException(QStringLiteral("Failed to set data for '%1'").arg(file));
}

// QSaveFile writes to a temporary file that commit() renames over the target, so a failed or short
// write leaves the old file as it was.
void writeFile(const QString& path, const QByteArray& data) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) failedToSet(path);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) failedToSet(path);
}

QByteArray mimePackage(const OvFileAssociation& a) {
  QByteArray xml;
  QXmlStreamWriter w(&xml);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("mime-info"));
  w.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
  w.writeStartElement(QStringLiteral("mime-type"));
  w.writeAttribute(QStringLiteral("type"), a.mimeType);
  w.writeTextElement(QStringLiteral("comment"), a.description);
  // Globs match without regard to case; both spellings keep tools that look
  // at the patterns literally happy.
  const QStringList patterns{QStringLiteral("*.") + a.extension.toLower(), QStringLiteral("*.") + a.extension.toUpper()};
  for (const QString& pattern : patterns) {
    // writeEmptyElement leaves the tag open for attributes, so the pattern lands in the glob
    // element and no end element is written.
    w.writeEmptyElement(QStringLiteral("glob"));
    w.writeAttribute(QStringLiteral("pattern"), pattern);
  }
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  return xml;
}

// The general escapes of a desktop entry's string values.
QString escapeValue(const QString& s) {
  QString out;
  for (QChar c : s) {
    if (c == u'\\') out += QStringLiteral("\\\\");
    else if (c == u'\n') out += QStringLiteral("\\n");
    else if (c == u'\t') out += QStringLiteral("\\t");
    else if (c == u'\r') out += QStringLiteral("\\r");
    else out += c;
  }
  return out;
}

QByteArray desktopEntry(const OvFileAssociation& a) {
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
  text += QStringLiteral("Name=") + escapeValue(a.description) + u'\n';
  // OvDesktopExecLine has already escaped its result; a second escapeValue would double the
  // backslashes again.
  text += QStringLiteral("Exec=") + OvDesktopExecLine(a.programPath) + u'\n';
  text += QStringLiteral("MimeType=") + a.mimeType + QStringLiteral(";\n");
  text += QStringLiteral("Terminal=false\nNoDisplay=true\n");
  return text.toUtf8();
}

void runIfPresent(const QString& tool, const QStringList& arguments) {
  // The caches only speed up look-ups; a tool that fails or hangs is left behind.
  const QString path = QStandardPaths::findExecutable(tool);
  if (!path.isEmpty()) OvRunQuiet(path, arguments, 60000);
}

bool isSectionLine(const QString& line) { return line.trimmed().startsWith(u'['); }

}  // namespace

QString OvMimeTypeForExtension(const QString& extension) {
  return QStringLiteral("application/x-") + extension.toLower();
}

QString OvXdgDataHome() { return xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString OvXdgConfigHome() { return xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config")); }

// Quoting comes first and the string escapes go over its result, so a backslash in the path ends
// up as four. A percent sign is doubled because a single one starts a field code. The path /opt/my
// app/x gives "/opt/my app/x" %f, with the code outside the quotes; /opt/x needs no quotes.
QString OvDesktopExecLine(const QString& programPath) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  QString program = programPath;
  program.replace(u'%', QStringLiteral("%%"));
  bool needsQuotes = false;
  for (QChar c : program) needsQuotes = needsQuotes || reserved.contains(c);
  if (needsQuotes) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : program) {
      if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
      quoted += c;
    }
    program = quoted + u'"';
  }
  return escapeValue(program) + QStringLiteral(" %f");
}

QString OvSetDesktopFileKey(const QString& text, const QString& section, const QString& key, const QString& value) {
  QStringList lines = text.split(u'\n');
  // The final newline splits off an empty last line; it is dropped because the joins below add the
  // newline back.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  const QString header = u'[' + section + u']';
  const QString entry = key + u'=' + value;
  qsizetype start = lines.indexOf(header);
  if (start < 0) {
    if (!lines.isEmpty() && !lines.back().trimmed().isEmpty()) lines << QString();
    lines << header << entry;
    return lines.join(u'\n') + u'\n';
  }
  // end is one past the section's last line: the next header, or the end of the text.
  qsizetype end = start + 1;
  while (end < lines.size() && !isSectionLine(lines.at(end))) ++end;
  for (qsizetype i = start + 1; i < end; ++i) {
    if (lines.at(i).section(u'=', 0, 0).trimmed() == key) {
      lines[i] = entry;
      return lines.join(u'\n') + u'\n';
    }
  }
  // After the section's last non-blank line.
  qsizetype at = end;
  while (at > start + 1 && lines.at(at - 1).trimmed().isEmpty()) --at;
  // With the lines [A], x=1, a blank and [B], end is 3 and at steps back to 2, so the entry
  // follows x=1 and the blank line still parts the sections.
  lines.insert(at, entry);
  return lines.join(u'\n') + u'\n';
}

// The first match wins. The value is everything after the first equals sign, so it may contain
// more of them.
QString OvDesktopFileKey(const QString& text, const QString& section, const QString& key) {
  const QStringList lines = text.split(u'\n');
  bool inSection = false;
  for (const QString& line : lines) {
    if (isSectionLine(line)) inSection = line.trimmed() == u'[' + section + u']';
    else if (inSection && line.section(u'=', 0, 0).trimmed() == key) return line.section(u'=', 1);
  }
  return {};
}

void OvRegisterDesktopAssociation(const OvFileAssociation& a) {
  const QString dataHome = OvXdgDataHome();
  const QString entryId = a.typeName + QStringLiteral(".desktop");
  writeFile(dataHome + QStringLiteral("/mime/packages/") + a.typeName + QStringLiteral(".xml"), mimePackage(a));
  writeFile(dataHome + QStringLiteral("/applications/") + entryId, desktopEntry(a));

  const QString listPath = OvXdgConfigHome() + QStringLiteral("/mimeapps.list");
  QString list;
  // A missing list counts as empty, but one that exists and cannot be opened stops here; going on
  // would replace the user's other associations.
  if (QFile file(listPath); file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) failedToSet(listPath);
    list = QString::fromUtf8(file.readAll());
  }
  list = OvSetDesktopFileKey(list, QStringLiteral("Default Applications"), a.mimeType, entryId);
  // Other programs stay in this list. The entry is removed wherever it stands and put first, so
  // registering twice changes nothing more: a.desktop;x.desktop; becomes x.desktop;a.desktop; for
  // x.desktop.
  QStringList added = OvDesktopFileKey(list, QStringLiteral("Added Associations"), a.mimeType)
                          .split(u';', Qt::SkipEmptyParts);
  added.removeAll(entryId);
  added.prepend(entryId);
  list = OvSetDesktopFileKey(list, QStringLiteral("Added Associations"), a.mimeType, added.join(u';') + u';');
  writeFile(listPath, list.toUtf8());

  // Both caches are built from the files written above, so the tools run last.
  runIfPresent(QStringLiteral("update-mime-database"), {dataHome + QStringLiteral("/mime")});
  runIfPresent(QStringLiteral("update-desktop-database"), {dataHome + QStringLiteral("/applications")});
}
