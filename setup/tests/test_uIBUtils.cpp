// The database client check: version texts and the client library itself.
#include "uIBUtils.h"

#include <gtest/gtest.h>

TEST(InterBaseState, VersionTexts) {
  const struct { const char* version; TInterBaseState state; } cases[] = {
      {"LI-V3.0.11.33637 Firebird 3.0", ibsCurrent},
      {"WI-V1.5.6 firebird", ibsCurrent},
      {"WI-V6.0.1.6", ibsCurrent},
      {"WI-V7.1", ibsCurrent},
      {"WI-V5.6.0.29", ibsOutdated},
      {"WI-V4.2", ibsOutdated},
      {"WI-V", ibsOutdated},
      {"", ibsOutdated},
  };
  for (const auto& c : cases) EXPECT_EQ(OvInterBaseStateOfVersion(c.version), c.state) << c.version;
}

TEST(InterBaseState, LibrariesDecide) {
  const struct { QStringList libraries; TInterBaseState state; } cases[] = {
      // The Firebird client of this machine tells a Firebird version.
      {{"libfbclient.so.2"}, ibsCurrent},
      {{"libno-such-client.so", "libfbclient.so.2"}, ibsCurrent},
      // A library without the version function is a bare client.
      {{"libz.so.1"}, ibsClientOnly},
      {{"libno-such-client.so", "libgds-missing.so"}, ibsMissing},
  };
  for (const auto& c : cases) EXPECT_EQ(InterBaseState(c.libraries), c.state) << c.libraries.join(',').toStdString();
  EXPECT_EQ(OvInterBaseLibraries(), (QStringList{"libfbclient.so.2", "libgds.so"}));
}
