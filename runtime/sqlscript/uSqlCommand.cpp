/*
 * Sorts each statement of a script into plain SQL or one of the component's own commands, and
 * splits EXPORT and IMPORT into table, condition and archive entry. The upper-cased first word
 * picks the path: a word outside a fixed set returns at once as Sql, the others go to the reader
 * of their command or are refused. The readers work on the lexer's tokens and throw on a malformed
 * command, so a caller never gets one half read.
 */
#include "uSqlCommand.h"

#include "uSqlError.h"
#include "uSqlLexer.h"

#include <QSet>

namespace {

using Tokens = std::vector<TOvSqlToken>;

// SET statements that are the databases' own SQL; every other SET is a
// client setting, which a script cannot change.
const QSet<QString>& engineSetWords() {
  static const QSet<QString> words{"GENERATOR", "STATISTICS", "TRANSACTION", "ROLE", "BIND",
                                   "DECFLOAT",  "SESSION",    "TIME",        "TRUSTED"};
  return words;
}

// Commands of interactive clients: in a script they would otherwise reach the
// database as a puzzling syntax error.
const QSet<QString>& clientCommands() {
  static const QSet<QString> words{"SHOW", "INPUT", "OUTPUT", "QUIT",     "EXIT",    "CONNECT",
                                   "EDIT", "HELP",  "SHELL",  "BLOBDUMP", "BLOBVIEW"};
  return words;
}

// First words that the component reads itself (or refuses).
const QSet<QString>& ownWords() {
  // The gate of OvClassifyStatement: a word missing here goes to the database as Sql before any
  // branch is tried, so a new command needs an entry here as well as a branch there.
  static const QSet<QString> words = [] {
    QSet<QString> w = clientCommands();
    w.unite({"EXPORT", "IMPORT", "COMMIT", "ROLLBACK", "SET"});
    return w;
  }();
  return words;
}

// Must not return: the readers go on to index tokens that the check before the call has
// established.
[[noreturn]] void fault(int line, const QString& text, const QString& reason) {
  throw EOvScriptError(line, OvStatementStart(text), reason);
}

// An index past the end, or a token that is not a plain word, gives an empty string, so callers
// can look ahead without a size check.
QString upperWord(const Tokens& t, size_t i) {
  return i < t.size() && t[i].Kind == TOvTokenKind::Word ? t[i].Text.toUpper() : QString();
}

// A Word token has at least one character, so Text[0] exists. ITEMS and {F}ITEMS pass, 2ITEMS and
// $ITEMS do not.
bool isTableName(const TOvSqlToken& t) {
  if (t.Kind == TOvTokenKind::QuotedName) return !t.Text.isEmpty();
  return t.Kind == TOvTokenKind::Word && !t.Text[0].isDigit() && t.Text[0] != u'$';
}

void takeEntry(TOvScriptStatement& st, const TOvSqlToken& t, const QString& form) {
  if (t.Kind != TOvTokenKind::String) fault(st.Line, st.Text, form);
  if (t.Text.isEmpty()) fault(st.Line, st.Text, QStringLiteral("the archive entry name is empty"));
  if (t.Text.size() > kOvMaxEntryNameLength)
    fault(st.Line, st.Text,
          QStringLiteral("the archive entry name is longer than %1 characters").arg(kOvMaxEntryNameLength));
  st.Entry = t.Text;
}

void takeTable(TOvScriptStatement& st, const Tokens& t, const QString& form) {
  if (t.size() < 3 || !OvIsWord(t[1], QLatin1StringView("TABLE")) || !isTableName(t[2]))
    fault(st.Line, st.Text, form);
  st.Table = t[2].Text;
  st.TableQuoted = t[2].Kind == TOvTokenKind::QuotedName;
}

// EXPORT TABLE name [WHERE condition] TO 'entry'
void readExport(TOvScriptStatement& st) {
  const QString form = QStringLiteral("EXPORT takes the form EXPORT TABLE name [WHERE condition] TO 'entry'");
  const Tokens t = OvSqlTokens(st.Text);
  takeTable(st, t, form);
  const size_t n = t.size();
  // The shortest form has five tokens. TO is expected next to last instead of searched from the
  // front, so a condition may itself contain the word TO.
  if (n < 5 || !OvIsWord(t[n - 2], QLatin1StringView("TO"))) fault(st.Line, st.Text, form);
  takeEntry(st, t[n - 1], form);
  if (n == 5) return;
  // Six tokens would mean WHERE followed directly by TO, which is an empty condition.
  if (!OvIsWord(t[3], QLatin1StringView("WHERE")) || n == 6) fault(st.Line, st.Text, form);
  // Cut from the text, because tokens have lost their quotes and spacing. In EXPORT TABLE ITEMS
  // WHERE ID > 5 TO 'a' the cut runs from offset 24 to 32 and gives ID > 5.
  st.Where = st.Text.mid(t[3].End, t[n - 2].Start - t[3].End).trimmed();
}

// IMPORT TABLE name FROM 'entry'
void readImport(TOvScriptStatement& st) {
  const QString form = QStringLiteral("IMPORT takes the form IMPORT TABLE name FROM 'entry'");
  const Tokens t = OvSqlTokens(st.Text);
  takeTable(st, t, form);
  if (t.size() != 5 || !OvIsWord(t[3], QLatin1StringView("FROM"))) fault(st.Line, st.Text, form);
  takeEntry(st, t[4], form);
}

// COMMIT [WORK] and ROLLBACK [WORK] end the open transaction; ROLLBACK TO a
// savepoint stays the database's.
void readTransactionEnd(TOvScriptStatement& st, const QString& first) {
  const Tokens all = OvSqlTokens(st.Text);
  // Becomes the number of tokens the command may have: 1 for COMMIT, 2 for COMMIT WORK. COMMIT
  // RETAIN has 2 where 1 is allowed and is refused.
  size_t i = 1;
  if (upperWord(all, i) == QLatin1String("WORK")) ++i;
  if (first == QLatin1String("ROLLBACK") && upperWord(all, i) == QLatin1String("TO")) return;
  if (all.size() != i) fault(st.Line, st.Text, QStringLiteral("unknown command %1: only %1 [WORK] is run").arg(first));
  st.Kind = first == QLatin1String("COMMIT") ? TOvStatementKind::Commit : TOvStatementKind::Rollback;
}

} // namespace

TOvScriptStatement OvClassifyStatement(int line, const QString& text) {
  TOvScriptStatement st;
  st.Line = line;
  st.Text = text;
  const QString first = OvFirstWord(text);
  if (first == QLatin1String("."))
    fault(line, text, QStringLiteral("unknown command %1").arg(text.section(u'\n', 0, 0).trimmed()));
  // Most statements are the database's: no need to read further.
  if (!ownWords().contains(first)) return st;
  if (first == QLatin1String("EXPORT")) {
    st.Kind = TOvStatementKind::Export;
    readExport(st);
  } else if (first == QLatin1String("IMPORT")) {
    st.Kind = TOvStatementKind::Import;
    readImport(st);
  } else if (first == QLatin1String("COMMIT") || first == QLatin1String("ROLLBACK")) {
    readTransactionEnd(st, first);
  } else if (first == QLatin1String("SET")) {
    // Two tokens are enough to decide. TERM is not among the engine's words, so a SET TERM
    // statement passed on from the splitter would be refused here.
    const Tokens head = OvSqlTokens(text, 2);
    if (!engineSetWords().contains(upperWord(head, 1)))
      fault(line, text, QStringLiteral("unknown command SET %1").arg(head.size() > 1 ? head[1].Text : QString()));
  } else {
    fault(line, text, QStringLiteral("unknown command %1").arg(first));
  }
  return st;
}
