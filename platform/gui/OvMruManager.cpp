/*
 * Keeps one list of names in three places: strings_, the settings key and the tail of the menu.
 * The constructor loads the stored names and shows them; a later change to the list edits
 * strings_, writes it with save() and then has rebuild() make the menu items anew. A triggered
 * item emits Click and leaves the order alone, so the receiver calls Add if the name is to move
 * up.
 */
#include "OvMruManager.h"

#include "OvSettings.h"

#include <QAction>
#include <QMenu>

namespace {
const QString kCount = QStringLiteral("Count");
QString itemName(int i) { return QStringLiteral("Item%1").arg(i); }
} // namespace

TOvMruManager::TOvMruManager(QMenu* menu, const QString& keyPath, const QString& section, QObject* parent)
    : QObject(parent), menu_(menu), key_(keyPath + u'\\' + section + QStringLiteral("\\MRU")) {
  load();
  rebuild();
}

void TOvMruManager::SetCapacity(int capacity) {
  capacity_ = qMax(1, capacity);
  if (strings_.size() > capacity_) {
    strings_ = strings_.mid(0, capacity_);
    save();
  }
  rebuild();
}

void TOvMruManager::Add(const QString& fileName) {
  if (fileName.isEmpty()) return;
  strings_.removeAll(fileName);
  strings_.prepend(fileName);
  while (strings_.size() > capacity_) strings_.removeLast();
  save();
  rebuild();
}

void TOvMruManager::Remove(const QString& fileName) {
  if (strings_.removeAll(fileName) == 0) return;
  save();
  rebuild();
}

void TOvMruManager::load() {
  auto s = OvOpenRegKey(OvRegRoot::CurrentUser, key_);
  // A missing Count reads as 0 and a negative or too large one is clamped, so a damaged value
  // cannot make the loop run long.
  const int count = qBound(0, s->value(kCount).toInt(), capacity_);
  for (int i = 0; i < count; ++i) {
    const QString name = s->value(itemName(i)).toString();
    if (!name.isEmpty() && !strings_.contains(name)) strings_ << name;
  }
}

void TOvMruManager::save() const {
  auto s = OvOpenRegKey(OvRegRoot::CurrentUser, key_);
  // The old count is read before it is overwritten, because the last loop needs it: with 5 names
  // stored and 3 now, Item3 and Item4 are removed.
  const int old = s->value(kCount).toInt();
  s->setValue(kCount, int(strings_.size()));
  for (int i = 0; i < strings_.size(); ++i) s->setValue(itemName(i), strings_[i]);
  for (int i = int(strings_.size()); i < old; ++i) s->remove(itemName(i));
  s->sync();
}

void TOvMruManager::rebuild() {
  if (!menu_) return;
  for (QAction* a : std::as_const(items_)) {
    menu_->removeAction(a);
    // Deletion is deferred because rebuild() can run inside this action's own triggered signal,
    // when a Click handler calls Add.
    a->deleteLater();
  }
  items_.clear();
  if (separator_) {
    menu_->removeAction(separator_);
    separator_->deleteLater();
    separator_ = nullptr;
  }
  if (strings_.isEmpty()) return;
  separator_ = menu_->addSeparator();
  for (int i = 0; i < strings_.size(); ++i) {
    QString shown = strings_[i];
    // A single "&" would mark a shortcut letter, so "R&D.txt" becomes "R&&D.txt" and shows as
    // written.
    shown.replace(u'&', QStringLiteral("&&"));
    QAction* a = menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    a->setObjectName(QStringLiteral("miRecent%1").arg(i + 1));
    // The lambda holds its own copy of the unescaped name, as strings_ may have changed by the
    // time the item is chosen.
    const QString name = strings_[i];
    connect(a, &QAction::triggered, this, [this, name] { emit Click(name); });
    items_ << a;
  }
}
