/*
 * Runs SQL statements with named parameters on one database connection and hands back the rows as
 * parameter lists. TOvStorage gives out actions that share a TOvDbSession, which owns the Qt
 * connection and its transaction state. ExecuteAction prepares the text, binds the values and
 * keeps the query if it yields rows; ReadLine then fetches one row a call until it returns false.
 * Failures go through the session's Fail, which adds the connection's name.
 */
#include "uDynSql.h"

#include "uSqlValues.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

// ---------------------------------------------------------------------------
// Session

TOvDbSession::TOvDbSession(const TOvDbAddress& address, const QString& password, const QString& displayName,
                           const QString& companyPrefix)
    : qtName_(OvNewSqlConnectionName(QStringLiteral("ovobjspace"))),
      displayName_(displayName),
      prefix_(companyPrefix),
      engine_(address.Engine),
      db_(OvOpenDatabase(address, password, qtName_, displayName)) {}

TOvDbSession::~TOvDbSession() {
  // A transaction still open when the session ends is undone, not committed.
  if (inTransaction_) db_.rollback();
  db_.close();
  // The session's own handle has to be dropped before the name is removed, since Qt expects no
  // handle to be left by then.
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(qtName_);
}

void TOvDbSession::Fail(int code, const QString& detail) const {
  throw EOvObjSpaceError(code, OvConnectionSubject(displayName_), detail);
}

void TOvDbSession::StartTransaction() {
  if (inTransaction_) Fail(errTransactionState, QStringLiteral("a transaction is already running"));
  if (!db_.transaction()) Fail(errStatementFailed, OvDbErrorDetail(db_.lastError()));
  inTransaction_ = true;
}

void TOvDbSession::Commit() {
  if (!inTransaction_) Fail(errTransactionState, QStringLiteral("no transaction is running"));
  if (db_.commit()) {
    inTransaction_ = false;
    return;
  }
  // Nothing stays half-done: what the commit could not keep is undone.
  const QString detail = OvDbErrorDetail(db_.lastError());
  // The error text is taken before this call, which could replace it. The flag is cleared next, so
  // the session can start a new transaction after the failed commit.
  db_.rollback();
  inTransaction_ = false;
  Fail(errStatementFailed, detail);
}

void TOvDbSession::Rollback() {
  if (!inTransaction_) return;
  // Cleared before the attempt: if the rollback fails, the destructor does not try it a second
  // time. Without a running transaction the method does nothing, so cleanup code may call it at
  // any time.
  inTransaction_ = false;
  if (!db_.rollback()) Fail(errStatementFailed, OvDbErrorDetail(db_.lastError()));
}

// ---------------------------------------------------------------------------
// Statement text

namespace {
bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// The index just past a literal or quoted name opened at i by quote (a
// doubled quote stays inside); -1 when it does not end.
qsizetype skipQuoted(const QString& s, qsizetype i, QChar quote) {
  // For the text 'it''s' opened at 0, the quotes at 3 and 4 are a pair and are skipped; the one at
  // 6 ends the literal and the result is 7.
  for (qsizetype j = i + 1; j < s.size(); ++j) {
    if (s[j] != quote) continue;
    if (j + 1 < s.size() && s[j + 1] == quote) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return -1;
}
} // namespace

bool OvPrepareDynamicSql(const QString& statement, const QString& companyPrefix, TOvPreparedSql& out,
                         QString& error) {
  QString s = statement;
  // The prefix goes in before the scan, so "{F}" is replaced inside literals and comments too, and
  // the positions in error texts count in the replaced statement.
  s.replace(QStringLiteral("{F}"), companyPrefix);
  TOvPreparedSql result;
  result.Text.reserve(s.size());
  qsizetype i = 0;
  while (i < s.size()) {
    const QChar c = s[i];
    qsizetype end = i + 1;
    // Literals, quoted names and comments are copied whole, so a ":" or "?" inside them is not
    // taken for a parameter.
    if (c == u'\'' || c == u'"') {
      end = skipQuoted(s, i, c);
      if (end < 0) {
        error = QStringLiteral("unterminated %1 at position %2").arg(c == u'\'' ? "literal" : "quoted name").arg(i + 1);
        return false;
      }
    } else if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
      end = s.indexOf(u'\n', i);
      end = end < 0 ? s.size() : end;
    } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
      end = s.indexOf(QStringLiteral("*/"), i + 2);
      if (end < 0) {
        error = QStringLiteral("unterminated comment at position %1").arg(i + 1);
        return false;
      }
      end += 2;
    } else if (c == u'?') {
      // The prepared text uses "?" as its own marker; one from the caller would shift the values
      // bound after it.
      error = QStringLiteral("parameters are named (:name); \"?\" at position %1").arg(i + 1);
      return false;
    } else if (c == u':' && i + 1 < s.size() && s[i + 1] == u':') {
      end = i + 2;  // a cast, not a parameter
    } else if (c == u':' && i + 1 < s.size() && isNameStart(s[i + 1])) {
      // Each use of a name adds one marker and one entry, in order: "a = :x or b = :x" becomes "a
      // = ? or b = ?" with the names x, x. The first character is already checked, so the loop
      // starts at the second.
      end = i + 2;
      while (end < s.size() && isNamePart(s[end])) ++end;
      result.Names << s.mid(i + 1, end - i - 1);
      result.Text += u'?';
      i = end;
      continue;
    }
    result.Text += QStringView(s).mid(i, end - i);
    i = end;
  }
  // Assigned only at the end, so a refused statement leaves out as it was.
  out = result;
  return true;
}

// ---------------------------------------------------------------------------
// Actions

namespace {
const QString kSqlParam = QStringLiteral("@{SQL}");
}

TOvStorageAction::TOvStorageAction(std::shared_ptr<TOvDbSession> session) : session_(std::move(session)) {}

TOvStorageAction::~TOvStorageAction() = default;

void TOvStorageAction::ExecuteAction(int actionCode, TOvParameters& params) {
  // The previous result is dropped before anything can fail, so after an error ReadLine gives no
  // rows of an older statement.
  query_.reset();
  columns_.clear();
  if (actionCode != acExecuteSql)
    session_->Fail(errActionArguments, QStringLiteral("unknown action %1").arg(actionCode));
  const TOvParameter* sql = params.FindParam(kSqlParam);
  if (!sql || sql->AsString().trimmed().isEmpty())
    session_->Fail(errActionArguments, QStringLiteral("no statement in %1").arg(kSqlParam));
  TOvPreparedSql prepared;
  QString error;
  if (!OvPrepareDynamicSql(sql->AsString(), session_->CompanyPrefix(), prepared, error))
    session_->Fail(errActionArguments, error);

  auto query = std::make_unique<QSqlQuery>(session_->Database());
  // Rows are read once from first to last, so Qt need not keep the ones already passed.
  query->setForwardOnly(true);
  if (!query->prepare(prepared.Text)) session_->Fail(errStatementFailed, OvDbErrorDetail(query->lastError()));
  // Values are bound by position, one for each marker, so a name used twice is looked up and bound
  // twice. Parameters that the statement does not mention are not looked at.
  for (const QString& name : prepared.Names) {
    const TOvParameter* p = params.FindParam(name);
    QVariant value;
    if (!p) session_->Fail(errActionArguments, QStringLiteral("parameter :%1 not given").arg(name));
    if (!OvParamBindValue(*p, value))
      session_->Fail(errActionArguments, QStringLiteral("parameter :%1 has no value").arg(name));
    query->addBindValue(value);
  }
  if (!query->exec()) session_->Fail(errStatementFailed, OvDbErrorDetail(query->lastError()));
  // A statement without rows leaves query_ empty, and ReadLine returns false at once.
  if (!query->isSelect()) return;
  // readColumns works on query_, so the query must be moved there first.
  query_ = std::move(query);
  readColumns();
}

namespace {
// The client library's type codes of fixed-length text (nullable or not).
constexpr int kFbText = 452, kFbTextNullable = 453;
// Text comes in UTF-8, which the client library sizes at 4 bytes a character.
constexpr int kFbUtf8Bytes = 4;

// Qt pads a Firebird CHAR(n) to its size in bytes, 4n; the value is n
// characters.
QString fixedText(QString value, int length) {
  // Spaces are cut back only as far as the declared length. For CHAR(10) holding "ab", 40
  // characters arrive; end falls to 2, is raised to 10, and the value keeps its eight padding
  // spaces. Text longer than the length without its trailing spaces is not cut.
  qsizetype end = value.size();
  while (end > 0 && value[end - 1] == u' ') --end;
  if (end < length) end = length;
  value.truncate(end);
  return value;
}
} // namespace

void TOvStorageAction::readColumns() {
  const QSqlRecord record = query_->record();
  const bool firebird = session_->Engine() != TOvDbEngine::SQLite;
  columns_.reserve(record.count());
  for (int i = 0; i < record.count(); ++i) {
    const QSqlField field = record.field(i);
    Column c{field.name(), field.metaType()};
    // Only fixed-length Firebird text gets a CharLength, for example 40 / 4 = 10; for other
    // columns it is expected to stay 0, which columnValue takes as "leave the value alone".
    if (firebird && field.metaType().id() == QMetaType::QString &&
        (field.typeID() == kFbText || field.typeID() == kFbTextNullable))
      c.CharLength = field.length() / kFbUtf8Bytes;
    columns_.push_back(c);
  }
}

QVariant TOvStorageAction::columnValue(int i) const {
  QVariant value = query_->value(i);
  const int length = columns_[size_t(i)].CharLength;
  // A null is passed on unchanged, since toString would turn it into an empty text.
  if (length && !value.isNull()) value = fixedText(value.toString(), length);
  return value;
}

uint8_t TOvStorageAction::kindOf(Column& column, const QVariant& value, const TOvClass*& cls) const {
  // A null counts as a type of its own, so the kind is worked out again when a column changes
  // between null and a value. In a run of values of one type the stored kind and class are reused.
  const int type = value.isNull() ? QMetaType::UnknownType : value.typeId();
  // 64-bit integers decide by their size, so they are looked at every time.
  if (!column.LastClass || type != column.LastType || type == QMetaType::LongLong || type == QMetaType::ULongLong) {
    const TOvMemberKind kind = OvValueKindOf(value, column.Declared);
    column.LastType = type;
    column.LastKind = uint8_t(kind);
    column.LastClass = &OvParamClassOf(kind);
  }
  cls = column.LastClass;
  return column.LastKind;
}

bool TOvStorageAction::ReadLine(TOvParameters& row) {
  // Also the case after the last row, because the query is dropped there; further calls keep
  // returning false.
  if (!query_) return false;
  if (!query_->next()) {
    // next() returns false both at the end and on a failure, and only the error tells them apart.
    // It is copied before the query is destroyed.
    const QSqlError error = query_->lastError();
    query_.reset();
    if (error.isValid()) session_->Fail(errStatementFailed, OvDbErrorDetail(error));
    return false;
  }
  // The members of the last row take the values as long as they still fit
  // (a long read then makes no members at all); otherwise new ones.
  const int n = int(columns_.size());
  const TOvClass* cls = nullptr;
  if (row.ChildCount() == n) {
    int i = 0;
    for (; i < n; ++i) {
      Column& column = columns_[size_t(i)];
      const QVariant value = columnValue(i);
      const TOvMemberKind kind = TOvMemberKind(kindOf(column, value, cls));
      TOvParameter* member = row.GetParam(i);
      // A value of another kind needs a member of another class. Leaving the loop halfway does no
      // harm: members already overwritten are cleared below and the whole row is built anew.
      if (&member->ClassType() != cls) break;
      const QString& name = member->Name();
      // Equal data pointers mean the two strings share one text, which saves comparing the
      // characters in the usual case.
      if (name.constData() != column.Name.constData() && name != column.Name) break;
      OvTransferValue(kind, *member, value);
    }
    if (i == n) return true;
  }
  row.Clear();
  for (int i = 0; i < n; ++i) {
    Column& column = columns_[size_t(i)];
    const QVariant value = columnValue(i);
    const TOvMemberKind kind = TOvMemberKind(kindOf(column, value, cls));
    OvTransferValue(kind, *row.AddOfClass(*cls, column.Name, pkResult), value);
  }
  return true;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TOvStorageAction> TOvStorage::NewAction(int) {
  // The session is asked for at each call, and the action holds a share of it, so the connection
  // stays open as long as the action exists.
  std::shared_ptr<TOvDbSession> session = source_();
  return std::make_unique<TOvStorageAction>(std::move(session));
}
