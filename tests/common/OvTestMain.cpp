// Common main of every test program: offscreen Qt, all settings and XDG
// folders inside one temporary folder, the Czech locale, and a dialog
// service that never blocks.
#include "OvTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {
// Null until main has made the fake, so OvTestDialogs must not be called from static initialisers.
OvFakeDialogs* g_fake = nullptr;
QString g_root;
}

OvFakeDialogs& OvTestDialogs() { return *g_fake; }
QString OvTestRoot() { return g_root; }
QString OvSourceDir() { return qEnvironmentVariable("OV_SOURCE_DIR", QStringLiteral(OV_TEST_SOURCE_DIR)); }
QString OvBinaryDir() { return qEnvironmentVariable("OV_BINARY_DIR", QStringLiteral(OV_TEST_BINARY_DIR)); }
QString OvProgramPath(const QString& name) { return OvBinaryDir() + QStringLiteral("/bin/") + name; }

int main(int argc, char** argv) {
  // Declared first and so destroyed last: the folder is removed only after the application and the
  // fake dialogs are gone.
  QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/ovtest-XXXXXX"));
  g_root = tmp.path();
  // Qt reads the platform when the application is constructed, so this must come before it; a
  // platform set outside is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    // XDG_CONFIG_HOME becomes the folder xdg_config_home below the root.
    const QString dir = g_root + u'/' + QString::fromLatin1(var).toLower();
    QDir().mkpath(dir);
    // The runtime folder must belong to the user alone (mode 0700), or Qt complains about it.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(var, dir.toLocal8Bit());
  }
  for (auto fmt : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(fmt, QSettings::UserScope, g_root + QStringLiteral("/settings/user"));
    QSettings::setPath(fmt, QSettings::SystemScope, g_root + QStringLiteral("/settings/system"));
  }
  QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));

  auto fake = std::make_unique<OvFakeDialogs>();
  g_fake = fake.get();
  OvDialogService::install(g_fake);

  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  // The service holds a plain pointer, so it is taken out before the fake is destroyed at the end
  // of main.
  OvDialogService::install(nullptr);
  return rc;
}
