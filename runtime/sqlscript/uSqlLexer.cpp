/*
 * Cuts a script into statements, breaks a statement into tokens and replaces substitution keys.
 * The splitter reads line by line and keeps its position and terminator between calls of Next,
 * because a SET TERM statement changes how the following ones are cut. It tracks open literals,
 * quoted names and comments across lines, so a terminator inside them ends nothing. The token
 * functions and the substituter work on one text at a time and share the helpers for quotes and
 * comments.
 */
#include "uSqlLexer.h"

#include "uSqlError.h"

#include <algorithm>

namespace {

// The second character implies the first: a dash needs a dash before it, a star needs a slash. At
// the last position the answer is false.
bool commentAt(QStringView s, qsizetype i, char16_t second) {
  return i + 1 < s.size() && s[i + 1] == second && s[i] == (second == u'-' ? u'-' : u'/');
}
bool lineCommentAt(QStringView s, qsizetype i) { return commentAt(s, i, u'-'); }
bool blockCommentAt(QStringView s, qsizetype i) { return commentAt(s, i, u'*'); }

bool isWordChar(QChar c) {
  // Braces belong to words so that a name still to be substituted ("{F}ITEMS")
  // reads as one name.
  return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'{' || c == u'}';
}

// Position after the quote that closes a literal opened at Open; -1 when it
// is not closed. Doubled quotes stand for one.
qsizetype closingQuote(QStringView s, qsizetype open) {
  // For 'it''s' the search meets the quote at 3, sees its double at 4, goes on from 5 and returns
  // 7, just past the quote at 6.
  const QChar q = s[open];
  qsizetype i = open + 1;
  for (;;) {
    const qsizetype e = s.indexOf(q, i);
    if (e < 0) return -1;
    if (e + 1 < s.size() && s[e + 1] == q) {
      i = e + 2;
      continue;
    }
    return e + 1;
  }
}

// End is what closingQuote returned, so the length leaves out both outer quotes: 'it''s' gives
// it's, and '' gives an empty string.
QString unquote(QStringView s, qsizetype open, qsizetype end) {
  const QString q(s[open]);
  return s.mid(open + 1, end - open - 2).toString().replace(q + q, q);
}

// Position after a comment that starts at I (a line comment ends at the line
// feed, which stays); the text's end when it is not closed.
qsizetype afterComment(QStringView s, qsizetype i) {
  if (lineCommentAt(s, i)) {
    const qsizetype e = s.indexOf(u'\n', i);
    return e < 0 ? s.size() : e;
  }
  const qsizetype e = s.indexOf(u"*/", i + 2);
  return e < 0 ? s.size() : e + 2;
}

QString trimmedRight(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s[n - 1].isSpace()) --n;
  return s.left(n);
}

} // namespace

// --- splitter

TOvSqlSplitter::TOvSqlSplitter(const QStringList& lines, const QString& terminator)
    : lines_(lines), term_(terminator) {
  const QString fault = OvTerminatorFault(term_);
  if (!fault.isEmpty()) throw EOvSqlError(fault);
}

// Col must lie inside the line. The first character is compared before the longer match because
// this runs for nearly every character of code; the terminator is never empty, as
// OvTerminatorFault refuses that.
bool TOvSqlSplitter::termAt(const QString& line, qsizetype col) const {
  return line[col] == term_[0] && QStringView(line).sliced(col).startsWith(term_);
}

// The line is where the literal or comment opened, which may be far below the statement's first
// line. A comment opened before any statement has no start to show.
void TOvSqlSplitter::unterminated(State state, int line, int startLine, const QString& text) const {
  const QString start = startLine > 0 ? OvStatementStart(text) : QString();
  switch (state) {
  case State::String: throw EOvScriptError(line, start, QStringLiteral("unterminated string literal"));
  case State::Name: throw EOvScriptError(line, start, QStringLiteral("unterminated quoted name"));
  default: throw EOvScriptError(line, start, QStringLiteral("unterminated comment"));
  }
}

// Returns false once only blanks, comments and empty statements are left. The last statement needs
// no terminator.
bool TOvSqlSplitter::Next(TOvRawStatement& statement) {
  QString text;
  int startLine = 0;  // 0 until the statement's first character
  int openedLine = 0; // where the open literal or comment began
  State state = State::Code;
  while (line_ < lines_.size()) {
    const QString& s = lines_[line_];
    const qsizetype n = s.size();
    qsizetype seg = 0; // where this line's part of the statement begins
    while (col_ < n) {
      if (state != State::Code) {
        skipOpen(state, s);
        continue;
      }
      const QChar c = s[col_];
      // Comments are tested before the statement's start, so those ahead of it stay out of its
      // text, while those inside it are kept.
      if (lineCommentAt(s, col_)) {
        col_ = n;
        break;
      }
      if (blockCommentAt(s, col_)) {
        state = State::Comment;
        openedLine = line_ + 1;
        col_ += 2;
        continue;
      }
      if (startLine == 0) {
        if (c.isSpace()) {
          ++col_;
          continue;
        }
        if (termAt(s, col_)) { // an empty statement
          col_ += term_.size();
          continue;
        }
        startLine = line_ + 1;
        seg = col_;
      }
      if (c == u'\'' || c == u'"') {
        state = c == u'\'' ? State::String : State::Name;
        openedLine = line_ + 1;
        ++col_;
        continue;
      }
      if (termAt(s, col_)) {
        text += QStringView(s).mid(seg, col_ - seg);
        // Moves on by the length of the terminator just found, before finish, which may replace it
        // through SET TERM.
        col_ += term_.size();
        finish(statement, startLine, text);
        return true;
      }
      ++col_;
    }
    // Line feeds are kept, so lines in the statement's text match lines of the script.
    if (startLine > 0) {
      text += QStringView(s).sliced(seg);
      text += u'\n';
    }
    ++line_;
    col_ = 0;
  }
  // Checked before the return below, so that an unclosed comment with no statement around it is
  // reported too.
  if (state != State::Code) unterminated(state, openedLine, startLine, text);
  if (startLine == 0) return false;
  finish(statement, startLine, text);
  return true;
}

void TOvSqlSplitter::skipOpen(State& state, const QString& s) {
  const qsizetype n = s.size();
  if (state == State::Comment) {
    const qsizetype e = s.indexOf(u"*/", col_);
    col_ = e < 0 ? n : e + 2;
    if (e >= 0) state = State::Code;
    return;
  }
  const QChar q = state == State::String ? u'\'' : u'"';
  const qsizetype close = s.indexOf(q, col_);
  if (close < 0) {
    col_ = n;
  } else if (close + 1 < n && s[close + 1] == q) {
    // A doubled quote is part of the literal, so the state stays open and the next call goes on
    // behind it.
    col_ = close + 2;
  } else {
    col_ = close + 1;
    state = State::Code;
  }
}

void TOvSqlSplitter::finish(TOvRawStatement& statement, int startLine, const QString& text) {
  statement.Line = startLine;
  statement.Text = trimmedRight(text);
  applySetTerm(statement);
}

void TOvSqlSplitter::applySetTerm(TOvRawStatement& statement) {
  statement.SetTerm = false;
  // A cheap test that spares most statements the tokenizing.
  if (OvFirstWord(statement.Text) != QLatin1String("SET")) return;
  const std::vector<TOvSqlToken> head = OvSqlTokens(statement.Text, 2);
  statement.SetTerm = head.size() == 2 && OvIsWord(head[0], QLatin1StringView("SET")) &&
                      OvIsWord(head[1], QLatin1StringView("TERM"));
  if (!statement.SetTerm) return;
  // Taken from the text because a terminator such as ^^ would be two tokens. SET TERM ^ has its
  // second word end at 8, leaving ^ after trimming.
  const QString term = statement.Text.sliced(head[1].End).trimmed();
  const QString fault = OvTerminatorFault(term);
  if (!fault.isEmpty()) throw EOvScriptError(statement.Line, OvStatementStart(statement.Text), fault);
  term_ = term;
}

// Returns the fault, or an empty string when the terminator will do. Letters and digits would
// match inside words, and a comment's opening would be read as a comment before the terminator is
// looked for.
QString OvTerminatorFault(const QString& term) {
  if (term.isEmpty()) return QStringLiteral("SET TERM needs a terminator");
  for (QChar c : term)
    if (c.isSpace() || c.isLetterOrNumber() || c == u'_' || c == u'\'' || c == u'"')
      return QStringLiteral("\"%1\" cannot be a terminator: use characters other than blanks, letters, digits and quotes")
          .arg(term);
  if (lineCommentAt(term, 0) || blockCommentAt(term, 0))
    return QStringLiteral("\"%1\" cannot be a terminator: it begins a comment").arg(term);
  return {};
}

// --- tokens

std::vector<TOvSqlToken> OvSqlTokens(QStringView text, int maxTokens) {
  std::vector<TOvSqlToken> tokens;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && (maxTokens < 0 || int(tokens.size()) < maxTokens)) {
    const QChar c = text[i];
    if (c.isSpace()) {
      ++i;
    } else if (lineCommentAt(text, i) || blockCommentAt(text, i)) {
      i = afterComment(text, i);
    } else if (c == u'\'' || c == u'"') {
      const qsizetype end = closingQuote(text, i);
      // An unclosed quote ends the list without an error, so callers see only the tokens before
      // it.
      if (end < 0) break;
      tokens.push_back({c == u'\'' ? TOvTokenKind::String : TOvTokenKind::QuotedName, unquote(text, i, end), i, end});
      i = end;
    } else if (isWordChar(c)) {
      qsizetype e = i + 1;
      while (e < n && isWordChar(text[e])) ++e;
      tokens.push_back({TOvTokenKind::Word, text.mid(i, e - i).toString(), i, e});
      i = e;
    } else {
      // Symbols are single characters: <= gives two tokens.
      tokens.push_back({TOvTokenKind::Symbol, QString(c), i, i + 1});
      ++i;
    }
  }
  return tokens;
}

QString OvFirstWord(QStringView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    if (text[i].isSpace()) ++i;
    else if (lineCommentAt(text, i) || blockCommentAt(text, i)) i = afterComment(text, i);
    else break;
  }
  if (i == n) return {};
  // A quoted name yields only its quote character, so "SET" in quotes is not taken for the
  // command.
  if (!isWordChar(text[i])) return text.mid(i, 1).toString();
  qsizetype e = i + 1;
  while (e < n && isWordChar(text[e])) ++e;
  return text.mid(i, e - i).toString().toUpper();
}

bool OvIsWord(const TOvSqlToken& token, QLatin1StringView word) {
  // The kind is compared too, so a table quoted as "TO" is not read as the keyword.
  return token.Kind == TOvTokenKind::Word && token.Text.compare(word, Qt::CaseInsensitive) == 0;
}

// --- substitutions

TOvSubstituter::TOvSubstituter(const QMap<QString, QString>& substitutions) {
  for (auto it = substitutions.begin(); it != substitutions.end(); ++it) {
    // An empty key would match everywhere and keep Apply from moving forward.
    if (it.key().isEmpty()) continue;
    pairs_.emplace_back(it.key(), it.value());
    if (!firstChars_.contains(it.key()[0])) firstChars_ += it.key()[0];
  }
  // Longest first, because nameAt takes the first match: with keys A and AB, the text ABC must use
  // AB.
  std::stable_sort(pairs_.begin(), pairs_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

const std::pair<QString, QString>* TOvSubstituter::nameAt(const QString& text, qsizetype pos) const {
  if (!firstChars_.contains(text[pos])) return nullptr;
  const QStringView rest = QStringView(text).sliced(pos);
  for (const auto& pair : pairs_)
    if (rest.startsWith(pair.first)) return &pair;
  return nullptr;
}

// Literals and comments are copied unchanged; elsewhere a key matches even inside a longer word.
// Inserted values are not searched again: with A to B and B to C, the text A becomes B.
QString TOvSubstituter::Apply(const QString& text) const {
  if (pairs_.empty()) return text;
  QString out;
  qsizetype copied = 0;
  qsizetype i = 0;
  const qsizetype n = text.size();
  bool inName = false; // quoted names are names, not data: substitutions reach into them
  while (i < n) {
    const QChar c = text[i];
    if (inName) {
      if (c == u'"') {
        // A doubled quote stays inside the name and is skipped as a pair.
        inName = i + 1 < n && text[i + 1] == u'"';
        i += inName ? 2 : 1;
        continue;
      }
    } else if (lineCommentAt(text, i) || blockCommentAt(text, i)) {
      i = afterComment(text, i);
      continue;
    } else if (c == u'\'') {
      const qsizetype end = closingQuote(text, i);
      i = end < 0 ? n : end;
      continue;
    } else if (c == u'"') {
      inName = true;
      ++i;
      continue;
    }
    const auto* pair = nameAt(text, i);
    if (!pair) {
      ++i;
      continue;
    }
    out += QStringView(text).mid(copied, i - copied);
    out += pair->second;
    i = copied = i + pair->first.size();
  }
  // Keys are never empty, so any replacement leaves copied above 0.
  if (copied == 0) return text;
  out += QStringView(text).sliced(copied);
  return out;
}
