#pragma once
// Per-user storage of a form: its window placement and named values, kept
// under a registry-style key (HKEY_CURRENT_USER\<key path>\<section>, i.e.
// QSettings). The placement is restored when the form is first shown and
// saved when the form is destroyed; so are the stored values.
//
// Stored values are written as text. When the storage has a key string they
// are scrambled with the XOR text encoding below, so a casual look at the
// settings file does not show them (it is no protection against anyone who
// wants to read them).
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QVariant>

class QWidget;

// XOR text encoding: the Windows-1250 bytes of the text, each XOR the key's
// byte at the same position (the key repeats), written as two lower-case hex
// digits per byte. An empty key leaves the bytes as they are (still hex).
QString OvXorEncode(const QString& key, const QString& text);
// The reverse; a code that is not an even run of hex digits gives an empty text.
QString OvXorDecode(const QString& key, const QString& code);

// The key string of the form storages: the value "FormStorageKey" of
// HKEY_CURRENT_USER\Software\KELTRA a.s.\Orvex, or kOvFormStorageDefaultKey
// when that value is missing or empty. Programs that share stored values must
// share the key.
inline constexpr const char* kOvFormStorageDefaultKey = "KeltraOrvx";
QString OvFormStorageKey();

class TOvFormStorage : public QObject {
  Q_OBJECT
public:
  enum Option { fpState = 0x1, fpPosition = 0x2 };
  Q_DECLARE_FLAGS(Options, Option)

  // The storage belongs to the form (child object) and watches it.
  // keyPath is the key below HKEY_CURRENT_USER ("Software\KELTRA a.s."),
  // section the sub key ("QVXView"). Options default to state and position.
  TOvFormStorage(QWidget* form, const QString& keyPath, const QString& section);
  ~TOvFormStorage() override;

  Options options() const { return options_; }
  void setOptions(Options o) { options_ = o; }
  QString keyString() const { return keyString_; }
  void setKeyString(const QString& key) { keyString_ = key; }
  QString keyPath() const { return keyPath_; }
  QString section() const { return section_; }

  // Stored values: declared with their default, read on restore, written on save.
  void addStoredValue(const QString& name, const QVariant& defaultValue);
  QVariant storedValue(const QString& name) const;
  void setStoredValue(const QString& name, const QVariant& value);

  // Stored properties "childObjectName.Property" of the form's children (the
  // property name is matched without regard to case; "Text" of a combo box is
  // its current text). Written as plain text.
  void setStoredProps(const QStringList& props) {
    storedProps_ = props;
    propOwners_.clear();
  }
  QStringList storedProps() const { return storedProps_; }

  // Restores placement, values and properties (runs by itself at the first show).
  void RestoreFormPlacement();
  // Writes them (runs by itself when the form is destroyed, once restored).
  void SaveFormPlacement();
  bool restored() const { return restored_; }

signals:
  void RestorePlacement();  // after a restore
  void SavePlacement();     // before a save

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void rememberGeometry();
  void rememberProps();
  void restoreGeometry();
  QString readText(const QString& name, bool* found) const;
  QObject* propertyOwner(const QString& path, QByteArray* property) const;
  // The owner found the first time; null once it is destroyed. The form's
  // children are not searched again: when the form is destroyed, the
  // storage may go after children it names, while the list is torn down.
  QObject* storedPropOwner(const QString& path, QByteArray* property);

  QPointer<QWidget> form_;
  QString keyPath_;
  QString section_;
  QString keyString_;
  Options options_ = Options(fpState | fpPosition);
  QStringList valueOrder_;
  QHash<QString, QVariant> values_;
  QStringList storedProps_;
  QHash<QString, QString> propTexts_;  // last known texts, for saving after the children are gone
  struct PropOwner {
    QPointer<QObject> object;
    QByteArray property;
  };
  QHash<QString, PropOwner> propOwners_;
  QRect normalGeometry_;
  Qt::WindowStates state_ = Qt::WindowNoState;
  bool restored_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TOvFormStorage::Options)
