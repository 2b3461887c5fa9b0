#pragma once
// The text side of the script language: statements split at the terminator
// (never inside a string literal, a quoted name or a comment), SET TERM taking
// effect while splitting, substitutions made outside literals and comments,
// and the few tokens the component's own commands need.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <utility>
#include <vector>

// One statement as written: the line of its first character (1-based) and its
// text without the terminator. Comments before a statement are not part of it.
struct TOvRawStatement {
  int Line = 0;
  QString Text;
  bool SetTerm = false; // a SET TERM command; the splitter has applied it
};

// Walks a script statement by statement, so that even a script of a million
// lines is never held twice. Faults (an unterminated literal, quoted name or
// comment, a bad SET TERM) raise EOvScriptError with their line.
class TOvSqlSplitter {
public:
  TOvSqlSplitter(const QStringList& lines, const QString& terminator);
  // The next statement; false after the last one. A last statement without
  // its terminator counts.
  bool Next(TOvRawStatement& statement);
  const QString& Terminator() const { return term_; }

private:
  enum class State { Code, String, Name, Comment };
  bool termAt(const QString& line, qsizetype col) const;
  [[noreturn]] void unterminated(State state, int line, int startLine, const QString& text) const;
  // Moves past what lies inside an open literal, quoted name or comment on
  // this line, back to code where it closes.
  void skipOpen(State& state, const QString& line);
  void finish(TOvRawStatement& statement, int startLine, const QString& text);
  void applySetTerm(TOvRawStatement& statement);

  const QStringList& lines_;
  QString term_;
  int line_ = 0;
  qsizetype col_ = 0;
};

// Empty when Term can end statements, otherwise why not: a terminator is
// one or more characters other than blanks, letters, digits and quotes, and
// does not begin a comment.
QString OvTerminatorFault(const QString& term);

enum class TOvTokenKind { Word, QuotedName, String, Symbol };
struct TOvSqlToken {
  TOvTokenKind Kind = TOvTokenKind::Symbol;
  QString Text;       // a literal's or quoted name's value, a word as written
  qsizetype Start = 0; // position in the statement text
  qsizetype End = 0;   // position after the token
};

// The tokens of one statement with comments left out; at most MaxTokens of
// them when it is not negative. An unterminated literal ends the list.
std::vector<TOvSqlToken> OvSqlTokens(QStringView text, int maxTokens = -1);
// The first word of a statement in upper case (comments skipped), or its
// first character when it does not begin with a word; cheap enough to ask
// of every statement.
QString OvFirstWord(QStringView text);
// Whether a word token is Word (ASCII letters, any case).
bool OvIsWord(const TOvSqlToken& token, QLatin1StringView word);

// The name-value substitution list: each name (braces included) is replaced
// by its value wherever it appears outside string literals and comments,
// case-sensitively, the longest name first where names overlap. Values are
// not searched again.
class TOvSubstituter {
public:
  explicit TOvSubstituter(const QMap<QString, QString>& substitutions);
  QString Apply(const QString& text) const;

private:
  const std::pair<QString, QString>* nameAt(const QString& text, qsizetype pos) const;
  std::vector<std::pair<QString, QString>> pairs_; // longest name first
  QString firstChars_;
};
