#pragma once
// A recent-files list shown at the end of a menu ("&1 name", a blank
// between number and name) and kept per user under a registry-style key,
// the key of the form's placement storage (HKEY_CURRENT_USER\<key
// path>\<section>\MRU). Choosing an entry emits Click with its name.
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QMenu;

class TOvMruManager : public QObject {
  Q_OBJECT
public:
  // Reads the stored list and shows it in menu.
  TOvMruManager(QMenu* menu, const QString& keyPath, const QString& section, QObject* parent = nullptr);

  // Most recent first.
  QStringList Strings() const { return strings_; }
  int Capacity() const { return capacity_; }
  void SetCapacity(int capacity);
  // Puts the name first (moving it when listed); the oldest beyond the
  // capacity drop out. Stored at once.
  void Add(const QString& fileName);
  void Remove(const QString& fileName);
  // The menu items of the list, in order (for tests and keyboard users).
  QList<QAction*> Items() const { return items_; }

signals:
  void Click(const QString& fileName);

private:
  void load();
  void save() const;
  void rebuild();

  QPointer<QMenu> menu_;
  QString key_;
  QStringList strings_;
  int capacity_ = 10;
  QAction* separator_ = nullptr;
  QList<QAction*> items_;
};
