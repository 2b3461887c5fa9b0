/*
 * Maps a registry key path to a QSettings object by cutting it into organisation, application and
 * group; reading or writing a single value opens the key afresh through that mapping.
 */
#include "OvSettings.h"

#include <QStringList>

std::unique_ptr<QSettings> OvOpenRegKey(OvRegRoot root, const QString& keyPath) {
  QStringList parts = keyPath.split(u'\\', Qt::SkipEmptyParts);
  if (!parts.isEmpty() && parts.front().compare(u"Software", Qt::CaseInsensitive) == 0) parts.removeFirst();
  const QString org = parts.value(0, QString::fromLatin1(kOvOrganization));
  const QString app = parts.value(1);
  const auto scope = root == OvRegRoot::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, scope, org, app);
  // Otherwise a value missing here would be looked up in wider settings, such as the
  // organisation's general ones, and def would not be returned.
  settings->setFallbacksEnabled(false);
  if (parts.size() > 2) settings->beginGroup(parts.mid(2).join(u'/'));
  return settings;
}

QVariant OvReadRegValue(OvRegRoot root, const QString& keyPath, const QString& name, const QVariant& def) {
  return OvOpenRegKey(root, keyPath)->value(name, def);
}

void OvWriteRegValue(OvRegRoot root, const QString& keyPath, const QString& name, const QVariant& value) {
  auto s = OvOpenRegKey(root, keyPath);
  s->setValue(name, value);
  s->sync();
}
