#pragma once
// The client tools' "--connection" argument: a connection of the repository
// named by its packed key or by its name.
#include "OvGuid.h"

#include <QString>

// The key of the connection the argument names. A packed key of a stored
// connection wins over a name; of several connections with the name, the
// first in the connection list is taken (as the connection dialog does).
// Names match exactly. name receives the connection's name. An argument
// that names no connection raises errConnectionUnknown naming it.
GUID OvConnectionFromArgument(const QString& nameOrKey, QString* name = nullptr);
