/*
 * Keeps a form's placement, named values and child properties in the user's settings between runs.
 * The first show event triggers the restore; after it, move, resize, state and hide events refresh
 * an in-memory copy of the geometry and property texts. Saving writes that copy, so it still works
 * when the form's children are already gone. The flag restored_ links the phases: until it is set,
 * events are not recorded and the destructor saves nothing.
 */
#include "OvFormStorage.h"

#include "OvAnsi.h"
#include "OvSettings.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QScreen>
#include <QWidget>

namespace {

// Values of the stored placement. The state follows the form's window state
// numbering of the Windows programs: 0 normal, 1 minimised, 2 maximised.
constexpr const char* kLeft = "PosLeft";
constexpr const char* kTop = "PosTop";
constexpr const char* kWidth = "PosWidth";
constexpr const char* kHeight = "PosHeight";
constexpr const char* kState = "WindowState";

int stateCode(Qt::WindowStates s) {
  // Maximised is tested first, so a window carrying both flags is stored as 2.
  if (s & Qt::WindowMaximized) return 2;
  if (s & Qt::WindowMinimized) return 1;
  return 0;
}

// A stored rectangle is only used when some part of it is on a screen, so a
// window saved on a monitor that is gone does not open out of reach.
bool onAnyScreen(const QRect& r) {
  const auto screens = QGuiApplication::screens();
  // With no screen to compare against, the rectangle is accepted.
  if (screens.isEmpty()) return true;
  for (const QScreen* s : screens)
    if (s->availableGeometry().intersects(r)) return true;
  return false;
}

}  // namespace

QString OvXorEncode(const QString& key, const QString& text) {
  const QByteArray k = OvToAnsi(key);
  QByteArray bytes = OvToAnsi(text);
  // The key index wraps around: key "AB" and text "abc" give 61^41, 62^42, 63^41 in hex, so the
  // result is "202022".
  for (qsizetype i = 0; i < bytes.size() && !k.isEmpty(); ++i) bytes[i] = char(bytes[i] ^ k[i % k.size()]);
  return QString::fromLatin1(bytes.toHex());
}

QString OvXorDecode(const QString& key, const QString& code) {
  if (code.size() % 2 != 0) return {};
  // The digits are checked beforehand because fromHex skips invalid characters instead of failing.
  // A non-ASCII character is replaced by 'x', which is no hex digit, so it is refused too.
  for (QChar c : code)
    if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x')) return {};
  const QByteArray k = OvToAnsi(key);
  QByteArray bytes = QByteArray::fromHex(code.toLatin1());
  // XOR with the same key bytes undoes the encoding.
  for (qsizetype i = 0; i < bytes.size() && !k.isEmpty(); ++i) bytes[i] = char(bytes[i] ^ k[i % k.size()]);
  return OvFromAnsi(bytes);
}

QString OvFormStorageKey() {
  const QString key = OvReadRegValue(OvRegRoot::CurrentUser, QStringLiteral("Software\\KELTRA a.s.\\Orvex"),
                                     QStringLiteral("FormStorageKey"))
                          .toString();
  return key.isEmpty() ? QString::fromLatin1(kOvFormStorageDefaultKey) : key;
}

TOvFormStorage::TOvFormStorage(QWidget* form, const QString& keyPath, const QString& section)
    : QObject(form), form_(form), keyPath_(keyPath), section_(section) {
  if (form) form->installEventFilter(this);
}

TOvFormStorage::~TOvFormStorage() {
  // A form that was never shown has restored nothing, and saving it would overwrite the stored
  // values with defaults.
  if (restored_) SaveFormPlacement();
}

void TOvFormStorage::addStoredValue(const QString& name, const QVariant& defaultValue) {
  // valueOrder_ holds each name once, in order of declaration; declaring a name again replaces its
  // value but keeps its position.
  if (!values_.contains(name)) valueOrder_.append(name);
  values_.insert(name, defaultValue);
}

QVariant TOvFormStorage::storedValue(const QString& name) const { return values_.value(name); }

void TOvFormStorage::setStoredValue(const QString& name, const QVariant& value) {
  // A name that was not declared is added here, so it is saved as well. A value set before the
  // restore gives way to a stored one.
  if (!values_.contains(name)) valueOrder_.append(name);
  values_.insert(name, value);
}

QString TOvFormStorage::readText(const QString& name, bool* found) const {
  auto s = OvOpenRegKey(OvRegRoot::CurrentUser, keyPath_ + u'\\' + section_);
  *found = s->contains(name);
  return s->value(name).toString();
}

QObject* TOvFormStorage::propertyOwner(const QString& path, QByteArray* property) const {
  // Splits at the last dot, so the object name may itself contain dots: "a.b.Text" means property
  // Text of child "a.b". A path with no dot, or with nothing before it, has no owner.
  const qsizetype dot = path.lastIndexOf(u'.');
  if (!form_ || dot <= 0) return nullptr;
  QObject* child = form_->findChild<QObject*>(path.left(dot));
  if (!child) return nullptr;
  const QString wanted = path.mid(dot + 1);
  if (qobject_cast<QComboBox*>(child) && wanted.compare(u"Text", Qt::CaseInsensitive) == 0) {
    *property = "currentText";
    return child;
  }
  const QMetaObject* mo = child->metaObject();
  for (int i = 0; i < mo->propertyCount(); ++i) {
    // Returns the property's own spelling, since setProperty is case-sensitive and would create a
    // dynamic property for any other.
    if (QString::fromLatin1(mo->property(i).name()).compare(wanted, Qt::CaseInsensitive) == 0) {
      *property = mo->property(i).name();
      return child;
    }
  }
  return nullptr;
}

QObject* TOvFormStorage::storedPropOwner(const QString& path, QByteArray* property) {
  auto it = propOwners_.find(path);
  if (it == propOwners_.end()) {
    PropOwner owner;
    // A failed search is cached too, so the named children must exist before the first lookup;
    // setStoredProps empties the cache.
    owner.object = propertyOwner(path, &owner.property);
    it = propOwners_.insert(path, owner);
  }
  *property = it->property;
  return it->object.data();
}

void TOvFormStorage::RestoreFormPlacement() {
  // Set before anything is changed, so the events caused by moving the form are recorded and
  // another show event cannot start a second restore.
  restored_ = true;
  restoreGeometry();
  for (const QString& name : std::as_const(valueOrder_)) {
    bool found = false;
    const QString text = readText(name, &found);
    // A value that was found becomes a text whatever the type of its default: a default of 5 comes
    // back as "5". A value that was not found keeps its default.
    if (found) values_.insert(name, keyString_.isEmpty() ? text : OvXorDecode(keyString_, text));
  }
  for (const QString& path : std::as_const(storedProps_)) {
    bool found = false;
    const QString text = readText(path, &found);
    QByteArray prop;
    QObject* owner = storedPropOwner(path, &prop);
    if (owner && found) owner->setProperty(prop.constData(), text);
  }
  rememberProps();  // the restored texts, not the ones before
  emit RestorePlacement();
}

void TOvFormStorage::restoreGeometry() {
  if (!form_ || !(options_ & (fpState | fpPosition))) return;
  auto s = OvOpenRegKey(OvRegRoot::CurrentUser, keyPath_ + u'\\' + section_);
  // Width and height must both be stored; a missing left or top reads as 0.
  if ((options_ & fpPosition) && s->contains(kWidth) && s->contains(kHeight)) {
    const QRect r(s->value(kLeft).toInt(), s->value(kTop).toInt(), s->value(kWidth).toInt(),
                  s->value(kHeight).toInt());
    if (r.width() > 0 && r.height() > 0 && onAnyScreen(r)) form_->setGeometry(r);
  }
  // Must come before the state change, so that the normal rectangle is noted while the form is not
  // yet maximised.
  rememberGeometry();
  if ((options_ & fpState) && s->contains(kState)) {
    // A window saved minimised comes back normal: a program that starts
    // invisible in the task bar looks as if it had not started.
    const int code = s->value(kState).toInt();
    const Qt::WindowStates keep = form_->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
    form_->setWindowState(code == 2 ? (keep | Qt::WindowMaximized) : keep);
    // Read again because rememberGeometry noted the state before this change.
    state_ = form_->windowState();
  }
}

void TOvFormStorage::rememberGeometry() {
  if (!form_) return;
  state_ = form_->windowState();
  // The rectangle of a maximised, minimised or full-screen window must not replace the normal one.
  // Qt's normal geometry is used then, and the current rectangle only when no valid one is known.
  if (!(state_ & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
    normalGeometry_ = form_->geometry();
  else if (form_->normalGeometry().isValid())
    normalGeometry_ = form_->normalGeometry();
  else if (!normalGeometry_.isValid())
    normalGeometry_ = form_->geometry();
  rememberProps();
}

void TOvFormStorage::rememberProps() {
  for (const QString& path : std::as_const(storedProps_)) {
    QByteArray prop;
    // When the owner is gone, its last known text stays in propTexts_ for the save.
    if (QObject* owner = storedPropOwner(path, &prop)) propTexts_.insert(path, owner->property(prop.constData()).toString());
  }
}

void TOvFormStorage::SaveFormPlacement() {
  // Emitted first, so that handlers can still call setStoredValue and have the result written
  // below.
  emit SavePlacement();
  // Once the form is gone, the geometry remembered last is written instead.
  if (form_) rememberGeometry();
  auto s = OvOpenRegKey(OvRegRoot::CurrentUser, keyPath_ + u'\\' + section_);
  if ((options_ & fpPosition) && normalGeometry_.isValid()) {
    s->setValue(kLeft, normalGeometry_.left());
    s->setValue(kTop, normalGeometry_.top());
    s->setValue(kWidth, normalGeometry_.width());
    s->setValue(kHeight, normalGeometry_.height());
  }
  if (options_ & fpState) s->setValue(kState, stateCode(state_));
  for (const QString& name : std::as_const(valueOrder_)) {
    const QString text = values_.value(name).toString();
    s->setValue(name, keyString_.isEmpty() ? text : OvXorEncode(keyString_, text));
  }
  for (auto it = propTexts_.cbegin(); it != propTexts_.cend(); ++it) s->setValue(it.key(), it.value());
  s->sync();
}

bool TOvFormStorage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_) {
    switch (event->type()) {
      case QEvent::Show:
        // The show event reaches this filter before the form's own handler,
        // so the form finds its stored values restored when it runs.
        if (!restored_) RestoreFormPlacement();
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange:
      case QEvent::Hide:
        // Hide counts as well: it is a chance to take the property texts while the children still
        // exist.
        if (restored_) rememberGeometry();
        break;
      default:
        break;
    }
  }
  // The event is passed on, so the form still receives it.
  return QObject::eventFilter(watched, event);
}
