#pragma once
// Helpers of the object manager's and repository's tests.
#include "OvRepoTestFixture.h"
#include "OvSettings.h"
#include "uError.h"
#include "uFunc.h"
#include "uObjects.h"
#include "uRepos.h"

#include <gtest/gtest.h>

// Texts for the codes of the object manager and the descriptors, so that
// the arguments of an error show in its message.
inline void useRepoMessages() {
  const QString file = OvTestRoot() + QStringLiteral("/repo-errors.txt");
  OvPutFile(file,
            "1701:Module %s cannot be loaded\n1702:Class not registered\n1703:Server unreachable\n"
            "1704:Class %s not registered\n1705:Module of class %s not found\n1707:No such interface\n"
            "1708:Empty class\n1709:Refused 1\n1710:Refused 2\n1801:Read only\n1802:Read only end\n"
            "1803:Changed by someone else\n1804:Locked by someone else\n");
  OvWriteRegValue(OvRegRoot::CurrentUser, QStringLiteral("Software\\KELTRA a.s.\\Orvex\\Errors"),
                  QStringLiteral("MessageFile"), file);
}

// The trace entries recorded since a mark.
struct TraceMark {
  qsizetype start = OvErrorTrace().size();
  QStringList since() const { return OvErrorTrace().mid(start); }
};

// A class registration (root 3, "\<packed id>").
inline void registerClass(const GUID& classId, bool internal, bool remote, const QString& path) {
  TOvRepository r;
  r.SetRootKey(3);
  OvVariant values = OvVariant::CreateArray(0, 2, varVariant);
  values.SetElement(0, OvVariant(internal));
  values.SetElement(1, OvVariant(remote));
  values.SetElement(2, OvVariant(path));
  ASSERT_TRUE(r.StoreValuesEx(u'\\' + OvPackGUID(classId), true, false, QStringLiteral("Internal;Remote;Path;"), values));
}
