/*
 * Checks where the repository settings come from and what they become. A configuration file is
 * looked for first; if it has both the Client and the Server section it decides alone, otherwise
 * the registry values apply, with defaults for what they leave out. Names of modules and programs
 * are then turned into paths, either beside the program or in the folders of an installed tree.
 * Each test works in a folder of its own and starts without settings.
 */
#include "OvConfig.h"
#include "OvPaths.h"
#include "OvSettings.h"
#include "OvSystem.h"
#include "OvTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {
// A program in its own folder, no ORVEX_CFG and no registry values.
class Config : public ::testing::Test {
protected:
  // Clears the sources a test could inherit: the variable, the registry values and the per-user
  // file. A value left over from another test would change the lookup.
  void SetUp() override {
    qunsetenv("ORVEX_CFG");
    clearRegistry();
    // The folder carries the test's name, so tests do not see each other's files.
    dir = OvTestRoot() + QStringLiteral("/cfg-") + QString::fromLatin1(
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + QStringLiteral("/bin"));
    // Only a path: no such file is made, as the lookups need just the folder it names.
    program = dir + QStringLiteral("/bin/prog");
    xdg = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/orvex/ORVEX.CFG");
    QFile::remove(xdg);
  }
  // Cleans up again because the variable, the registry and the per-user file are shared with the
  // other tests of this process.
  void TearDown() override {
    qunsetenv("ORVEX_CFG");
    clearRegistry();
    QFile::remove(xdg);
  }
  static void clearRegistry() {
    OvOpenRegKey(OvRegRoot::CurrentUser, QStringLiteral("Software\\KELTRA a.s.\\Repository"))->remove(QString());
  }
  static void registry(const QString& section, const QString& name, const QVariant& value) {
    OvWriteRegValue(OvRegRoot::CurrentUser, QStringLiteral("Software\\KELTRA a.s.\\Repository\\") + section, name, value);
  }
  QString dir, program, xdg;
};
} // namespace

// From strongest to weakest: the file named by ORVEX_CFG, the one beside the program, the per-user
// one. The last is also the answer when no file exists.
TEST_F(Config, FileLookupOrder) {
  const QString named = dir + QStringLiteral("/named.cfg");
  const QString beside = dir + QStringLiteral("/bin/ORVEX.CFG");
  EXPECT_EQ(OvConfigFileName(program), xdg);  // nothing exists: the per-user place
  OvPutFile(beside, "[Client]\n");
  EXPECT_EQ(OvConfigFileName(program), beside);
  qputenv("ORVEX_CFG", named.toLocal8Bit());
  EXPECT_EQ(OvConfigFileName(program), beside);  // a named file that does not exist does not count
  OvPutFile(named, "[Client]\n");
  EXPECT_EQ(OvConfigFileName(program), named);
}

TEST_F(Config, IniSectionsAndNumbers) {
  const QString file = dir + QStringLiteral("/x.cfg");
  // One file for many rules: Windows line ends, blanks around "=", a comment line, a quoted value,
  // a key repeated in another case, and a second section that must not leak into the first.
  OvPutFile(file, "[client]\r\nLocal = 0\r\n; a comment\r\nServerName=\"srv one\"\r\nlocal=1\r\n[Other]\r\nPort=1\r\n");
  const auto section = OvReadIniSection(file, QStringLiteral("CLIENT"));
  ASSERT_TRUE(section);
  EXPECT_EQ(section->value(QStringLiteral("LOCAL")), QStringLiteral("0"));  // the first of repeated keys
  EXPECT_EQ(section->value(QStringLiteral("SERVERNAME")), QStringLiteral("srv one"));
  EXPECT_FALSE(section->contains(QStringLiteral("PORT")));
  // A missing section and a missing file both give no value at all, which differs from a section
  // that is present but empty.
  EXPECT_FALSE(OvReadIniSection(file, QStringLiteral("Server")));
  EXPECT_FALSE(OvReadIniSection(dir + QStringLiteral("/missing"), QStringLiteral("Client")));

  // "$" and "0x" both mark hexadecimal, so "$1F" is 16 + 15 = 31. A leading zero does not mean
  // octal: "08" is 8. Text that is no number, or none at all, gives the default, here -99.
  struct { const char* text; qint64 value; } numbers[] = {
      {"12", 12}, {" -3 ", -3}, {"$1F", 31}, {"0x10", 16}, {"08", 8}, {"true", 1}, {"FALSE", 0}, {"x", -99}, {"", -99},
  };
  for (const auto& n : numbers) EXPECT_EQ(OvIniInteger(QString::fromLatin1(n.text), -99), n.value) << n.text;
}

TEST_F(Config, NothingConfiguredMeansLocalModeWithDefaults) {
  const TOvRepositorySettings s = OvReadRepositorySettings(program);
  // An empty Source says that no file decided.
  EXPECT_TRUE(s.Source.isEmpty());
  EXPECT_TRUE(s.Client.Local);
  EXPECT_EQ(s.Client.ServerName, OvSystemComputerName());
  EXPECT_EQ(s.Client.ServerNotificationInterval, 60);
  EXPECT_EQ(s.Client.RecvTimeout, -2);
  EXPECT_EQ(s.Server.Port, 8090);
  EXPECT_EQ(s.Server.ProviderType, 0);
  EXPECT_TRUE(s.Server.CheckSingleInstance);
  EXPECT_EQ(s.Server.ProviderEXE, dir + QStringLiteral("/bin/VuDara10"));
  EXPECT_EQ(s.Server.StorageDLL, dir + QStringLiteral("/bin/ReRor10.so"));
  EXPECT_EQ(s.Server.StorageFile, dir + QStringLiteral("/bin/Storage"));
  EXPECT_EQ(s.Server.Locale, QStringLiteral("cs_CZ.cp1250"));
  EXPECT_EQ(s.Server.RecvTimeout, 60000);
  EXPECT_EQ(s.Server.MaxOpenedUnusedConnections, -1);
}

TEST_F(Config, ClientSectionWithoutServerSectionIsIgnored) {
  // Has no [Server] section, so the whole file is passed over: even its ServerName loses to the
  // one from the registry.
  OvPutFile(dir + QStringLiteral("/bin/ORVEX.CFG"), "[Client]\nLocal=0\nServerName=fromfile\n");
  registry(QStringLiteral("Client"), QStringLiteral("ServerName"), QStringLiteral("fromregistry"));
  registry(QStringLiteral("Client"), QStringLiteral("Local"), false);
  registry(QStringLiteral("Server"), QStringLiteral("Port"), 9001);
  registry(QStringLiteral("Server"), QStringLiteral("StorageFile"), QStringLiteral("/srv/orvex/Repo"));
  const TOvRepositorySettings s = OvReadRepositorySettings(program);
  EXPECT_TRUE(s.Source.isEmpty());
  EXPECT_FALSE(s.Client.Local);
  EXPECT_EQ(s.Client.ServerName, QStringLiteral("fromregistry"));
  EXPECT_EQ(s.Server.Port, 9001);
  EXPECT_EQ(s.Server.StorageFile, QStringLiteral("/srv/orvex/Repo"));
}

TEST_F(Config, FileWithBothSectionsDecides) {
  const QString file = dir + QStringLiteral("/named.cfg");
  OvPutFile(file,
            "[Client]\nLocal=false\nServerName=srv\nServerNotificationInterval=5\n"
            "[Server]\nProviderType=1\nStorageDLL=mods/Stg.DLL\nStorageFile=../data/Repo\n"
            "CheckSingleInstance=0\nPort=$1F90\nServiceNameSuffix=_test\n");
  // The file lies in dir while the program lies in dir/bin, which shows what relative names start
  // from: "../data/Repo" gives dir/data/Repo, so it is the program's folder and not the file's.
  qputenv("ORVEX_CFG", file.toLocal8Bit());
  registry(QStringLiteral("Server"), QStringLiteral("Port"), 1);  // not read when the file decides
  const TOvRepositorySettings s = OvReadRepositorySettings(program);
  EXPECT_EQ(s.Source, file);
  EXPECT_FALSE(s.Client.Local);
  EXPECT_EQ(s.Client.ServerName, QStringLiteral("srv"));
  EXPECT_EQ(s.Client.ServerNotificationInterval, 5);
  EXPECT_EQ(s.Server.ProviderEXE, dir + QStringLiteral("/bin/ReViv10"));
  // The Windows extension is replaced by .so whatever its case, and the subfolder is kept.
  EXPECT_EQ(s.Server.StorageDLL, dir + QStringLiteral("/bin/mods/Stg.so"));
  EXPECT_EQ(s.Server.StorageFile, dir + QStringLiteral("/data/Repo"));
  EXPECT_FALSE(s.Server.CheckSingleInstance);
  // $1F90 is 4096 + 3840 + 144 = 8080.
  EXPECT_EQ(s.Server.Port, 8080);
  EXPECT_EQ(s.Server.ServiceNameSuffix, QStringLiteral("_test"));
}

TEST_F(Config, ProviderProgramByProviderType) {
  // Type 7 stands for an unknown type, which falls back to the program of type 0.
  struct { int type; const char* name; } cases[] = {
      {0, "VuDara10.exe"}, {1, "ReViv10.exe"}, {2, "PX2Srv10"}, {3, "PX2SrvX10"}, {7, "VuDara10.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OvDefaultProviderName(c.type), QString::fromLatin1(c.name));
    registry(QStringLiteral("Server"), QStringLiteral("ProviderType"), c.type);
    // The default names may end in .exe, but the path in the settings does not.
    const QString expected = QString::fromLatin1(c.name).remove(QStringLiteral(".exe"));
    EXPECT_EQ(OvReadRepositorySettings(program).Server.ProviderEXE, dir + QStringLiteral("/bin/") + expected);
  }
}

// An installed tree: <dir>/bin/prog, modules in <dir>/lib/orvex, data in
// <dir>/share/orvex. Which file a relative name finds.
TEST_F(Config, InstalledFilesBesideTheProgramFirstThenInTheirFolder) {
  using K = TOvInstalledKind;
  // Files listed in present are made first; wanted is then looked up as the given kind.
  struct Case {
    const char* name;
    QStringList present;  // files made below dir
    QString wanted;
    K kind;
    QString expected;  // below dir; "" = the name beside the program
  };
  // The folder beside the program wins over the installed one, and case is ignored when no name
  // matches exactly. The result carries the spelling on disk: "Error.TXT" finds ERROR.txt. A kind
  // searches only its own folder, so a module lying in share/orvex is not found.
  const Case cases[] = {
      {"nowhere: beside the program", {}, "ReRor10.so", K::Module, "bin/ReRor10.so"},
      {"module folder", {"lib/orvex/ReRor10.so"}, "ReRor10.so", K::Module, "lib/orvex/ReRor10.so"},
      {"beside wins", {"bin/ReRor10.so", "lib/orvex/ReRor10.so"}, "ReRor10.so", K::Module, "bin/ReRor10.so"},
      {"other case", {"lib/orvex/reror10.so"}, "ReRor10.so", K::Module, "lib/orvex/reror10.so"},
      {"subfolder of the module folder", {"lib/orvex/mods/Stg.so"}, "mods/Stg.so", K::Module, "lib/orvex/mods/Stg.so"},
      {"a module is not data", {"share/orvex/ReRor10.so"}, "ReRor10.so", K::Module, "bin/ReRor10.so"},
      {"message file", {"share/orvex/Error.TXT"}, "Error.TXT", K::Data, "share/orvex/Error.TXT"},
      {"message file in Windows case", {"share/orvex/ERROR.txt"}, "Error.TXT", K::Data, "share/orvex/ERROR.txt"},
      {"message file beside", {"bin/error.txt", "share/orvex/Error.TXT"}, "Error.TXT", K::Data, "bin/error.txt"},
      {"program", {"bin/VuDara10"}, "VuDara10", K::Program, "bin/VuDara10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty tree, or a file of the case before could be found instead.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + QStringLiteral("/bin"));
    for (const QString& f : c.present) OvPutFile(dir + u'/' + f, "x");
    EXPECT_EQ(OvLocateInstalled(c.wanted, c.kind, program), dir + u'/' + c.expected);
  }
  // An absolute name is taken as it is, found or not.
  OvPutFile(dir + QStringLiteral("/lib/orvex/Abs.so"), "x");
  // The module folder does hold an Abs.so, yet it does not replace the absolute name.
  EXPECT_EQ(OvLocateInstalled(QStringLiteral("/nowhere/Abs.so"), K::Module, program), QStringLiteral("/nowhere/Abs.so"));
  // The program's folder decides, not the current folder: the tree can move.
  EXPECT_EQ(OvInstalledFolder(K::Module, dir + QStringLiteral("/bin")), dir + QStringLiteral("/lib/orvex"));
  EXPECT_EQ(OvInstalledFolder(K::Data, dir + QStringLiteral("/bin")), dir + QStringLiteral("/share/orvex"));
}

TEST_F(Config, SettingsFindTheStorageModuleAndProviderInTheInstalledLayout) {
  // A program outside bin/ (as a tool of another folder): the provider is
  // found in the tree's bin/, the module in lib/orvex/.
  const QString tool = dir + QStringLiteral("/libexec/tool");
  OvPutFile(dir + QStringLiteral("/lib/orvex/ReRor10.so"), "x");
  OvPutFile(dir + QStringLiteral("/bin/VuDara10"), "x");
  TOvRepositorySettings s = OvReadRepositorySettings(tool);
  EXPECT_EQ(s.Server.StorageDLL, dir + QStringLiteral("/lib/orvex/ReRor10.so"));
  EXPECT_EQ(s.Server.ProviderEXE, dir + QStringLiteral("/bin/VuDara10"));
  // Names from the settings: relative ones are looked up, absolute ones stay.
  registry(QStringLiteral("Server"), QStringLiteral("StorageDLL"), QStringLiteral("/opt/other/Stg.dll"));
  registry(QStringLiteral("Server"), QStringLiteral("ProviderEXE"), QStringLiteral("VuDara10.exe"));
  s = OvReadRepositorySettings(tool);
  // The absolute folder stays, but the extension still changes from .dll to .so.
  EXPECT_EQ(s.Server.StorageDLL, QStringLiteral("/opt/other/Stg.so"));
  // Loses its .exe first and is then looked up like the default name.
  EXPECT_EQ(s.Server.ProviderEXE, dir + QStringLiteral("/bin/VuDara10"));
}
