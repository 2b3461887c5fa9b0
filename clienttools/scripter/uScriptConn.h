#pragma once
// Scripter's connections: the script component asks for a connection key
// (the packed GUID of a connection descriptor) and gets the database that
// the descriptor's address names, opened with its password through the
// business-object layer.
#include "uObjSpace.h"
#include "uSqlConnector.h"

#include <memory>

class TOvObjSpaceConnector : public TOvScriptConnector {
public:
  // Connections are looked up in resolver; without one, in the resolver
  // installed for the object spaces at the time of each Open.
  explicit TOvObjSpaceConnector(std::shared_ptr<IOvConnectionResolver> resolver = nullptr);
  // Raises EOvObjSpaceError: errConnectionUnknown for a key nobody stored,
  // errConnectionAddress, errConnectionOpen naming the connection.
  QSqlDatabase Open(const QString& key) override;

private:
  std::shared_ptr<IOvConnectionResolver> resolver_;
};
