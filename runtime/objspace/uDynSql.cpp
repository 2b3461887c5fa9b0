#include "uDynSql.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include <bit>
#include <limits>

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
  if (inTransaction_) db_.rollback();
  db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(qtName_);
}

void TOvDbSession::Fail(int code, const QString& detail) const { throw EOvObjSpaceError(code, OvConnectionSubject(displayName_), detail); }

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
  db_.rollback();
  inTransaction_ = false;
  Fail(errStatementFailed, detail);
}

void TOvDbSession::Rollback() {
  if (!inTransaction_) return;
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
  s.replace(QStringLiteral("{F}"), companyPrefix);
  TOvPreparedSql result;
  result.Text.reserve(s.size());
  qsizetype i = 0;
  while (i < s.size()) {
    const QChar c = s[i];
    qsizetype end = i + 1;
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
      error = QStringLiteral("parameters are named (:name); \"?\" at position %1").arg(i + 1);
      return false;
    } else if (c == u':' && i + 1 < s.size() && s[i + 1] == u':') {
      end = i + 2;  // a cast, not a parameter
    } else if (c == u':' && i + 1 < s.size() && isNameStart(s[i + 1])) {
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
  out = result;
  return true;
}

// ---------------------------------------------------------------------------
// Values

namespace {
// An integer exactly as an extended float (64 mantissa bits hold any int64).
OvExtended extendedOf(qint64 v) {
  OvExtended e;
  if (v == 0) return e;
  const bool negative = v < 0;
  uint64_t m = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  const int shift = std::countl_zero(m);
  m <<= shift;
  const int exponent = 16383 + 63 - shift;
  for (int k = 0; k < 8; ++k) e.Bytes[k] = uint8_t(m >> (8 * k));
  e.Bytes[8] = uint8_t(exponent & 0xFF);
  e.Bytes[9] = uint8_t((exponent >> 8) | (negative ? 0x80 : 0));
  return e;
}

bool fitsInt32(const QVariant& v) {
  if (v.typeId() == QMetaType::ULongLong) return v.toULongLong() <= uint64_t(std::numeric_limits<int32_t>::max());
  const qint64 x = v.toLongLong();
  return x >= std::numeric_limits<int32_t>::min() && x <= std::numeric_limits<int32_t>::max();
}

double daysOf(const QDate& d) {
  static const QDate base(1899, 12, 30);
  return double(base.daysTo(d));
}
double daysOf(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }
} // namespace

const TOvClass& OvParamClassForValue(const QVariant& value, const QMetaType& declared) {
  const bool null = value.isNull();
  const int type = null || !value.metaType().isValid() ? declared.id() : value.typeId();
  switch (type) {
  case QMetaType::Bool:
    return TOvBooleanParameter::StaticClass();
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::UChar:
  case QMetaType::Long:
  case QMetaType::ULong:
    return TOvIntegerParameter::StaticClass();
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    return null || fitsInt32(value) ? TOvIntegerParameter::StaticClass() : TOvFloatParameter::StaticClass();
  case QMetaType::Double:
  case QMetaType::Float:
    return TOvFloatParameter::StaticClass();
  case QMetaType::QDate:
    return TOvDateParameter::StaticClass();
  case QMetaType::QTime:
    return TOvTimeParameter::StaticClass();
  case QMetaType::QDateTime:
    return TOvDateTimeParameter::StaticClass();
  case QMetaType::QByteArray:
    return TOvVarBytesParameter::StaticClass();
  default:
    return TOvStringParameter::StaticClass();
  }
}

void OvSetParamValue(TOvParameter& member, const QVariant& value) {
  if (value.isNull()) {
    member.ResetValue();
    return;
  }
  if (dynamic_cast<TOvRawParameter*>(&member)) {
    const QByteArray bytes = value.toByteArray();
    member.CopyValueFrom(bytes.constData(), int(bytes.size()));
    return;
  }
  switch (member.TypeCode()) {
  case 2:
  case 3:
  case 4:
    member.SetAsInteger(value.toInt());
    break;
  case 5:
    member.SetAsBoolean(value.toBool());
    break;
  case 6:
    if (value.typeId() == QMetaType::LongLong) {
      const OvExtended e = extendedOf(value.toLongLong());
      member.CopyValueFrom(e.Bytes.data(), int(e.Bytes.size()));
    } else {
      member.SetAsFloat(value.toDouble());
    }
    break;
  case 7:
    member.SetAsFloat(value.toDouble());
    break;
  case 9:
    member.SetAsDateTime(daysOf(value.toDate()));
    break;
  case 10:
    member.SetAsDateTime(daysOf(value.toTime()));
    break;
  case 11:
    member.SetAsDateTime(OvDateTimeToDays(value.toDateTime()));
    break;
  default:
    member.SetAsString(value.toString());
  }
}

bool OvParamBindValue(const TOvParameter& p, QVariant& value) {
  if (const auto* raw = dynamic_cast<const TOvRawParameter*>(&p)) {
    value = raw->Bytes();
    return true;
  }
  switch (p.TypeCode()) {
  case 1:
  case 16:
  case 18:
  case 21:  // packed GUID text, the form the tables keep
    value = p.AsString();
    return true;
  case 2:
  case 3:
  case 4:
    value = p.AsInteger();
    return true;
  case 5:
    value = p.AsBoolean();
    return true;
  case 6:
  case 7:
    value = p.AsFloat();
    return true;
  case 9:
    value = OvDaysToDateTime(p.AsDateTime()).date();
    return true;
  case 10:
    value = OvDaysToDateTime(p.AsDateTime()).time();
    return true;
  case 11:
    value = OvDaysToDateTime(p.AsDateTime());
    return true;
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------
// Actions

namespace {
const QString kSqlParam = QStringLiteral("@{SQL}");
}

TOvStorageAction::TOvStorageAction(std::shared_ptr<TOvDbSession> session) : session_(std::move(session)) {}

TOvStorageAction::~TOvStorageAction() = default;

void TOvStorageAction::ExecuteAction(int actionCode, TOvParameters& params) {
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
  query->setForwardOnly(true);
  if (!query->prepare(prepared.Text)) session_->Fail(errStatementFailed, OvDbErrorDetail(query->lastError()));
  for (const QString& name : prepared.Names) {
    const TOvParameter* p = params.FindParam(name);
    QVariant value;
    if (!p) session_->Fail(errActionArguments, QStringLiteral("parameter :%1 not given").arg(name));
    if (!OvParamBindValue(*p, value))
      session_->Fail(errActionArguments, QStringLiteral("parameter :%1 has no value").arg(name));
    query->addBindValue(value);
  }
  if (!query->exec()) session_->Fail(errStatementFailed, OvDbErrorDetail(query->lastError()));
  if (!query->isSelect()) return;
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
    if (firebird && field.metaType().id() == QMetaType::QString &&
        (field.typeID() == kFbText || field.typeID() == kFbTextNullable))
      c.CharLength = field.length() / kFbUtf8Bytes;
    columns_.push_back(c);
  }
  values_.resize(columns_.size());
}

bool TOvStorageAction::rowFits(const TOvParameters& row) const {
  if (row.ChildCount() != int(columns_.size())) return false;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const TOvParameter* m = row.GetParam(int(i));
    if (&m->ClassType() != &OvParamClassForValue(values_[i], columns_[i].Declared) || m->Name() != columns_[i].Name)
      return false;
  }
  return true;
}

void TOvStorageAction::rebuild(TOvParameters& row) const {
  row.Clear();
  for (size_t i = 0; i < columns_.size(); ++i)
    row.AddOfClass(OvParamClassForValue(values_[i], columns_[i].Declared), columns_[i].Name, pkResult);
}

bool TOvStorageAction::ReadLine(TOvParameters& row) {
  if (!query_) return false;
  if (!query_->next()) {
    const QSqlError error = query_->lastError();
    query_.reset();
    if (error.isValid()) session_->Fail(errStatementFailed, OvDbErrorDetail(error));
    return false;
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    values_[i] = query_->value(int(i));
    if (columns_[i].CharLength && !values_[i].isNull())
      values_[i] = fixedText(values_[i].toString(), columns_[i].CharLength);
  }
  if (!rowFits(row)) rebuild(row);
  for (size_t i = 0; i < columns_.size(); ++i) OvSetParamValue(*row.GetParam(int(i)), values_[i]);
  return true;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TOvStorageAction> TOvStorage::NewAction(int) {
  std::shared_ptr<TOvDbSession> session = source_();
  return std::make_unique<TOvStorageAction>(std::move(session));
}
