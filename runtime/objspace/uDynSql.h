#pragma once
// Dynamic SQL of the business-object layer: the open database session of an
// object space, the storage of the dynamic-SQL persistent class and its
// storage actions. An action runs one statement given as the string
// parameter "@{SQL}" with "{F}" replaced by the company prefix and every
// ":name" bound to the parameter of that name (never spliced into the
// text), and delivers the rows of a select one by one as typed members.
#include "uDbConnect.h"
#include "uParams.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

// One open connection: the Qt SQL connection, the company prefix and the
// transaction state. Shared by its object space and the actions made from
// it, so an action stays valid while it lives.
class TOvDbSession {
public:
  // Opens the database; the password is only handed to the driver.
  TOvDbSession(const TOvDbAddress& address, const QString& password, const QString& displayName,
               const QString& companyPrefix);
  ~TOvDbSession();
  TOvDbSession(const TOvDbSession&) = delete;
  TOvDbSession& operator=(const TOvDbSession&) = delete;

  QSqlDatabase Database() const { return db_; }
  const QString& DisplayName() const { return displayName_; }
  const QString& CompanyPrefix() const { return prefix_; }
  TOvDbEngine Engine() const { return engine_; }

  // Outside a transaction every statement commits on its own. A failed
  // statement inside one leaves it open for Rollback (or Commit of what
  // succeeded). A commit that fails rolls back and raises.
  void StartTransaction();
  void Commit();
  void Rollback();  // nothing when no transaction runs
  bool InTransaction() const { return inTransaction_; }

  [[noreturn]] void Fail(int code, const QString& detail) const;

private:
  QString qtName_;
  QString displayName_;
  QString prefix_;
  TOvDbEngine engine_;
  QSqlDatabase db_;
  bool inTransaction_ = false;
};

// A statement made ready for Qt SQL: "{F}" replaced, every ":name" outside
// literals, quoted names and comments turned into "?", the names in order.
struct TOvPreparedSql {
  QString Text;
  QStringList Names;
};
// False with a reason in error for a text that cannot be bound safely (a
// bare "?", an unterminated literal or comment).
bool OvPrepareDynamicSql(const QString& statement, const QString& companyPrefix, TOvPreparedSql& out,
                         QString& error);

class TOvStorageAction {
public:
  // The action code that runs the statement of "@{SQL}".
  static constexpr int acExecuteSql = 1;

  explicit TOvStorageAction(std::shared_ptr<TOvDbSession> session);
  ~TOvStorageAction();
  TOvStorageAction(const TOvStorageAction&) = delete;
  TOvStorageAction& operator=(const TOvStorageAction&) = delete;

  // Runs the statement; a select's rows then come from ReadLine. The
  // members of params other than "@{SQL}" are the values of the ":name"s.
  void ExecuteAction(int actionCode, TOvParameters& params);
  // The next row into row: its members become the result columns in select
  // order, named after them, typed after their values (NULL: the column's
  // type, empty). Members of the previous row are reused when they fit.
  // False after the last row, and when the statement gave no rows.
  bool ReadLine(TOvParameters& row);

private:
  struct Column {
    QString Name;
    QMetaType Declared;
    int CharLength = 0;  // a Firebird CHAR(n): n
    // The last value's type and what it became: the next value of the
    // same type needs no new decision.
    int LastType = QMetaType::UnknownType;
    uint8_t LastKind = 0;
    const TOvClass* LastClass = nullptr;
  };
  uint8_t kindOf(Column& column, const QVariant& value, const TOvClass*& cls) const;
  void readColumns();
  QVariant columnValue(int i) const;

  std::shared_ptr<TOvDbSession> session_;
  std::unique_ptr<QSqlQuery> query_;  // the running select, if any
  std::vector<Column> columns_;
};

// The storage of the dynamic-SQL persistent class of one object space.
class TOvStorage {
public:
  using SessionSource = std::function<std::shared_ptr<TOvDbSession>()>;
  explicit TOvStorage(SessionSource source) : source_(std::move(source)) {}
  // A new action on the space's open connection (the options are 0).
  std::unique_ptr<TOvStorageAction> NewAction(int options = 0);

private:
  SessionSource source_;
};
