#pragma once
// The object space of the business-object layer: what the client tools use
// for their database work. It opens the connection named by a connection
// key, gives the storage of the dynamic-SQL persistent class (uDynSql),
// runs transactions, lists the persistent business classes, creates
// business objects that tell their generator and persistent class, and
// knows the site codes.
//
// Two seams keep it apart from the repository: a connection resolver (what
// a connection key stands for) and a repository view (classes and sites).
// Programs install the ones that read the repository with
// OvSetObjectSpaceServices; tests hand in their own.
#include "OvGuid.h"
#include "uDynSql.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

// What a connection key stands for.
struct TOvConnectionEntry {
  QString Name;                  // shown to users and in errors
  QString Address;               // the database address (uDbConnect.h)
  QByteArray ProtectedPassword;  // the password as scrambled by OvEncryptText
};

class IOvConnectionResolver {
public:
  virtual ~IOvConnectionResolver() = default;
  // False when no connection is stored under the key.
  virtual bool FindConnection(const GUID& key, TOvConnectionEntry& entry) = 0;
};

// The repository reads of the layer, and nothing else.
class IOvRepositoryView {
public:
  virtual ~IOvRepositoryView() = default;
  // Monikers (packed class identifiers) of the persistent business classes,
  // in key order.
  virtual QStringList ClassMonikers() = 0;
  // The generator and persistent class of a class's registration; false
  // when the class is not registered or lacks either.
  virtual bool ClassIdentifiers(const GUID& classId, GUID& generator, GUID& persistClass) = 0;
  virtual QString ActualSite() = 0;
  virtual QString MasterSite() = 0;
};

// A business object as the tools need it: its class and what identifies
// the class's objects (generator) and storage (persistent class).
class TOvBusinessObject {
public:
  TOvBusinessObject(const GUID& classId, const GUID& generator, const GUID& persistClass)
      : classId_(classId), generator_(generator), persistClass_(persistClass) {}
  const GUID& ClassId() const { return classId_; }
  const GUID& GeneratorId() const { return generator_; }
  const GUID& PersistClassId() const { return persistClass_; }

private:
  GUID classId_;
  GUID generator_;
  GUID persistClass_;
};

class TOvObjectSpace {
public:
  // The flag is the one the tools create every space with (false); this
  // layer keeps it and gives it no meaning.
  TOvObjectSpace(bool flag, std::shared_ptr<IOvConnectionResolver> connections,
                 std::shared_ptr<IOvRepositoryView> repository);
  ~TOvObjectSpace();
  TOvObjectSpace(const TOvObjectSpace&) = delete;
  TOvObjectSpace& operator=(const TOvObjectSpace&) = delete;

  bool Flag() const { return flag_; }

  // Opens the connection stored under the key for the company prefix
  // (letters, digits and "_", or empty); options are 0. A connection open
  // before is closed first. Raises errConnectionUnknown, errConnectionAddress,
  // errConnectionOpen or errCompanyPrefix naming the connection.
  void OpenConnection(const GUID& connection, const QString& companyPrefix, int options);
  void CloseConnection();
  bool IsConnected() const { return session_ != nullptr; }
  QString ConnectionName() const;
  QString CompanyPrefix() const;

  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // The storage of the dynamic-SQL persistent class; its actions need an
  // open connection (errConnectionClosed).
  TOvStorage& DynamicSqlStorage() { return storage_; }

  QStringList ClassMonikers() const;
  // errClassNotCreatable when the class has no registration with a
  // generator and a persistent class.
  std::unique_ptr<TOvBusinessObject> CreateObject(const GUID& classId) const;
  QString ActualSite() const;
  QString MasterSite() const;

private:
  TOvDbSession& session() const;

  bool flag_;
  std::shared_ptr<IOvConnectionResolver> connections_;
  std::shared_ptr<IOvRepositoryView> repository_;
  std::shared_ptr<TOvDbSession> session_;
  TOvStorage storage_;
};

// True for a company prefix that may become part of a table name: letters,
// digits and "_" only (empty too).
bool OvValidCompanyPrefix(const QString& prefix);

// The services every object space of the program is made with.
void OvSetObjectSpaceServices(std::shared_ptr<IOvConnectionResolver> connections,
                              std::shared_ptr<IOvRepositoryView> repository);
// The installed connection resolver (nullptr while none is installed), for
// users of the connection descriptors that open databases themselves.
std::shared_ptr<IOvConnectionResolver> OvObjectSpaceConnections();
// A new object space with the installed services (errConnectionUnknown for
// every key while none are installed).
std::unique_ptr<TOvObjectSpace> OvCreateObjectSpace(bool flag);
