/*
 * Turns a command line argument into a connection key with one pass over the stored connections,
 * collecting their names for the error text on the way.
 */
#include "uConnArg.h"

#include "uDbConnect.h"
#include "uFunc.h"
#include "uRepObj.h"

#include <QStringList>

GUID OvConnectionFromArgument(const QString& nameOrKey, QString* name) {
  TOvPersistConnectionsIterator it;
  it.Refresh();
  const TOvPersistConnectionDescriptor* byName = nullptr;
  QStringList known;
  for (int i = 0; i < it.Count(); ++i) {
    const TOvPersistConnectionDescriptor* c = it.GetItems(i);
    if (c->DescriptorGuidText == nameOrKey) {
      byName = c;  // the key decides, whatever the names say
      break;
    }
    // Only the first name match is kept, but the loop goes on, since a later connection may still
    // match by key.
    if (!byName && c->ConnectionName == nameOrKey) byName = c;
    known << u'"' + c->ConnectionName + u'"';
  }
  if (!byName)
    throw EOvObjSpaceError(errConnectionUnknown, OvConnectionSubject(nameOrKey),
                           known.isEmpty() ? QStringLiteral("no connections are stored")
                                           : QStringLiteral("stored connections: ") + known.join(QStringLiteral(", ")));
  if (name) *name = byName->ConnectionName;
  return OvUnPackGUID(byName->DescriptorGuidText);
}
