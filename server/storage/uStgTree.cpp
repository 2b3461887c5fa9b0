/*
 * Keeps the tree as rows of the SQL tables keys and vals and turns backslash paths into row ids. A
 * path is walked from its root row one name at a time, and the id found is what the other calls
 * take. Names are matched by their upper-case form in uname while name keeps the spelling, so both
 * are written together. A keys row also repeats its root number, which creating, moving and
 * copying keep equal to the parent's.
 */
#include "uStgTree.h"

#include "OvAnsi.h"

#include <algorithm>

QStringList OvStgSplitPath(const QString& path) { return path.split(u'\\', Qt::SkipEmptyParts); }

// An empty key gives the current path itself, and "\" alone gives the empty path of the root. With
// current [A], "B\C" becomes [A, B, C] and "\B\C" becomes [B, C].
QStringList OvStgResolvePath(const QStringList& current, const QString& key) {
  if (key.startsWith(u'\\')) return OvStgSplitPath(key);
  return current + OvStgSplitPath(key);
}

QString OvStgJoinPath(const QStringList& segments) { return u'\\' + segments.join(u'\\'); }

// ---- keys ----

std::optional<int64_t> TOvStgTree::FindKey(int root, const QStringList& path) {
  int64_t id = 0;
  {
    // Without a root row an empty path still succeeds with id 0, so readers find nothing instead
    // of failing; a longer path cannot exist and ends here.
    TOvStgStatement q(FDb, "SELECT id FROM keys WHERE parent IS NULL AND root = ?");
    if (q.Bind(1, root).Step()) id = q.Int(0);
    else if (!path.isEmpty()) return std::nullopt;
  }
  for (const QString& name : path) {
    const auto child = FindChild(id, name);
    if (!child) return std::nullopt;
    id = *child;
  }
  return id;
}

int64_t TOvStgTree::ensureRoot(int root) {
  // FindKey always returns an id for an empty path, so it is the 0 that tells a missing root row.
  if (const auto id = FindKey(root, {}); id && *id != 0) return *id;
  TOvStgStatement ins(FDb, "INSERT INTO keys(parent, root, name, uname, changed) VALUES (NULL, ?, '', '', ?) RETURNING id");
  ins.Bind(1, root).BindReal(2, OvStgNow()).Step();
  return ins.Int(0);
}

int64_t TOvStgTree::EnsureKey(int root, const QStringList& path) {
  int64_t id = ensureRoot(root);
  for (const QString& name : path) {
    // An existing key keeps its stored spelling: asking for "soft" where "Soft" exists returns
    // that row unchanged.
    const auto child = FindChild(id, name);
    id = child ? *child : createChild(id, root, name);
  }
  return id;
}

int64_t TOvStgTree::createChild(int64_t parent, int root, const QString& name) {
  TOvStgStatement ins(FDb, "INSERT INTO keys(parent, root, name, uname, changed) VALUES (?, ?, ?, ?, ?) RETURNING id");
  ins.Bind(1, parent).Bind(2, root).Bind(3, name).Bind(4, OvStgUpper(name)).BindReal(5, OvStgNow()).Step();
  return ins.Int(0);
}

std::optional<int64_t> TOvStgTree::FindChild(int64_t parent, const QString& name) {
  if (parent == 0) return std::nullopt;
  TOvStgStatement q(FDb, "SELECT id FROM keys WHERE parent = ? AND uname = ?");
  if (!q.Bind(1, parent).Bind(2, OvStgUpper(name)).Step()) return std::nullopt;
  return q.Int(0);
}

QList<QPair<int64_t, QString>> TOvStgTree::Children(int64_t key) {
  QList<QPair<int64_t, QString>> out;
  // The rows are gathered before returning, so a caller such as CopyInto can add keys while it
  // goes through the list.
  TOvStgStatement q(FDb, "SELECT id, name FROM keys WHERE parent = ? ORDER BY uname");
  q.Bind(1, key);
  while (q.Step()) out.append({q.Int(0), q.Text(1)});
  return out;
}

bool TOvStgTree::HasChildren(int64_t key) {
  TOvStgStatement q(FDb, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
  return q.Bind(1, key).Step();
}

void TOvStgTree::DeleteKey(int64_t key) {
  // The foreign keys take every subkey and value with it.
  TOvStgStatement del(FDb, "DELETE FROM keys WHERE id = ?");
  del.Bind(1, key).Exec();
}

void TOvStgTree::ClearKey(int64_t key) {
  if (key == 0) return;
  // Deleting the direct subkeys is enough, as the foreign keys remove what lies deeper. The key's
  // own row stays, so its id remains valid.
  TOvStgStatement keys(FDb, "DELETE FROM keys WHERE parent = ?");
  keys.Bind(1, key).Exec();
  TOvStgStatement vals(FDb, "DELETE FROM vals WHERE key = ?");
  vals.Bind(1, key).Exec();
  Touch(key);
}

// The row keeps its id, so values and subkeys stay attached. The parent must have a row and must
// not be the key or lie below it (IsAncestor tells), because a cycle would keep the recursive
// query below from ending.
void TOvStgTree::MoveKey(int64_t key, int64_t parent, const QString& name) {
  TOvStgStatement upd(FDb, "UPDATE keys SET parent = ?, root = ?, name = ?, uname = ?, changed = ? WHERE id = ?");
  upd.Bind(1, parent).Bind(2, rootOf(parent)).Bind(3, name).Bind(4, OvStgUpper(name)).BindReal(5, OvStgNow());
  upd.Bind(6, key).Exec();
  // Keys below follow their new root.
  TOvStgStatement roots(FDb,
                        "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
                        " UNION ALL SELECT k.id FROM keys k JOIN below b ON k.parent = b.id)"
                        " UPDATE keys SET root = ?2 WHERE id IN below");
  roots.Bind(1, key).Bind(2, rootOf(parent)).Exec();
}

int TOvStgTree::rootOf(int64_t key) {
  TOvStgStatement q(FDb, "SELECT root FROM keys WHERE id = ?");
  return q.Bind(1, key).Step() ? int(q.Int(0)) : 0;
}

// Climbs from key to the root row, starting with key itself. For rows 1 > 2 > 3, the walk from 3
// yields 3, 2, 1, so IsAncestor(1, 3) is true and IsAncestor(3, 1) is false.
bool TOvStgTree::IsAncestor(int64_t ancestor, int64_t key) {
  TOvStgStatement q(FDb,
                    "WITH RECURSIVE up(id) AS (SELECT ?1 UNION ALL SELECT k.parent FROM keys k JOIN up u ON k.id = u.id"
                    " WHERE k.parent IS NOT NULL) SELECT 1 FROM up WHERE id = ?2");
  return q.Bind(1, key).Bind(2, ancestor).Step();
}

void TOvStgTree::Touch(int64_t key) {
  TOvStgStatement upd(FDb, "UPDATE keys SET changed = ? WHERE id = ?");
  upd.BindReal(1, OvStgNow()).Bind(2, key).Exec();
}

TOvStgKeyInfo TOvStgTree::Info(int64_t key) {
  TOvStgKeyInfo info;
  // Name lengths count UTF-16 units: subkeys "Ab" and "Long" give SubKeys 2 and MaxSubKeyLen 4.
  // For id 0 no row matches and every field stays 0.
  for (const auto& child : Children(key)) {
    ++info.SubKeys;
    info.MaxSubKeyLen = std::max(info.MaxSubKeyLen, int32_t(child.second.size()));
  }
  for (const auto& [name, stored] : Values(key)) {
    ++info.Values;
    info.MaxValueLen = std::max(info.MaxValueLen, int32_t(name.size()));
    info.MaxDataSize = std::max(info.MaxDataSize, OvStgDataSize(stored));
  }
  TOvStgStatement q(FDb, "SELECT changed FROM keys WHERE id = ?");
  if (q.Bind(1, key).Step()) info.Changed = q.Real(0);
  return info;
}

// ---- values ----

std::optional<TOvStgData> TOvStgTree::ReadStored(int64_t key, const QString& name) {
  TOvStgStatement q(FDb, "SELECT type, data FROM vals WHERE key = ? AND uname = ?");
  if (!q.Bind(1, key).Bind(2, OvStgUpper(name)).Step()) return std::nullopt;
  return q.Data(0, 1);
}

// No result means there is no such value; a stored Empty or Null comes back as a variant. Damaged
// data raises in OvStgDecode.
std::optional<OvVariant> TOvStgTree::Read(int64_t key, const QString& name) {
  const auto stored = ReadStored(key, name);
  if (!stored) return std::nullopt;
  return OvStgDecode(*stored);
}

void TOvStgTree::Write(int64_t key, const QString& name, const OvVariant& value) {
  // Encoding comes first, so a type that cannot be stored raises before any SQL runs. Writing
  // "SIZE" over "Size" leaves one row, with the new spelling.
  const TOvStgData stored = OvStgEncode(value);
  TOvStgStatement up(FDb,
                     "INSERT INTO vals(key, uname, name, type, data) VALUES (?, ?, ?, ?, ?)"
                     " ON CONFLICT(key, uname) DO UPDATE SET name = excluded.name, type = excluded.type,"
                     " data = excluded.data");
  up.Bind(1, key).Bind(2, OvStgUpper(name)).Bind(3, name).Bind(4, stored.Type).BindData(5, stored).Exec();
}

bool TOvStgTree::Delete(int64_t key, const QString& name) {
  TOvStgStatement del(FDb, "DELETE FROM vals WHERE key = ? AND uname = ? RETURNING 1");
  const bool found = del.Bind(1, key).Bind(2, OvStgUpper(name)).Step();
  while (del.Step()) {}
  return found;
}

bool TOvStgTree::Rename(int64_t key, const QString& oldName, const QString& newName) {
  const QString oldUpper = OvStgUpper(oldName), newUpper = OvStgUpper(newName);
  if (!ReadStored(key, oldName)) return false;
  // A change of case only, "size" to "Size", skips this check, since the lookup would find the
  // value being renamed. Any other name in use makes the call return false and overwrites nothing.
  if (oldUpper != newUpper && ReadStored(key, newName)) return false;
  TOvStgStatement upd(FDb, "UPDATE vals SET uname = ?, name = ? WHERE key = ? AND uname = ?");
  upd.Bind(1, newUpper).Bind(2, newName).Bind(3, key).Bind(4, oldUpper).Exec();
  return true;
}

QStringList TOvStgTree::ValueNames(int64_t key) {
  QStringList out;
  TOvStgStatement q(FDb, "SELECT name FROM vals WHERE key = ? ORDER BY uname");
  q.Bind(1, key);
  while (q.Step()) out.append(q.Text(0));
  return out;
}

QList<QPair<QString, TOvStgData>> TOvStgTree::Values(int64_t key) {
  QList<QPair<QString, TOvStgData>> out;
  TOvStgStatement q(FDb, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY uname");
  q.Bind(1, key);
  while (q.Step()) out.append({q.Text(0), q.Data(1, 2)});
  return out;
}

void TOvStgTree::CopyInto(int64_t source, TOvStgTree& into, int64_t target) {
  if (source == 0) return;
  // Values go over in stored form, without decoding. The copy merges: equal names are overwritten,
  // and whatever else the target holds stays.
  for (const auto& [name, stored] : Values(source)) {
    TOvStgStatement up(into.FDb,
                       "INSERT INTO vals(key, uname, name, type, data) VALUES (?, ?, ?, ?, ?)"
                       " ON CONFLICT(key, uname) DO UPDATE SET name = excluded.name, type = excluded.type,"
                       " data = excluded.data");
    up.Bind(1, target).Bind(2, OvStgUpper(name)).Bind(3, name).Bind(4, stored.Type).BindData(5, stored).Exec();
  }
  // New subkeys take the root of the target, which can differ from the source's.
  const int root = into.rootOf(target);
  for (const auto& [child, name] : Children(source)) {
    const auto existing = into.FindChild(target, name);
    CopyInto(child, into, existing ? *existing : into.createChild(target, root, name));
  }
  into.Touch(target);
}

int32_t OvStgDataSize(const TOvStgData& stored) {
  // Strings are measured in ANSI bytes, not in characters or stored bytes. A NaN kept as a blob is
  // no array, so it passes the next test and is sized by its type.
  if (const auto* t = std::get_if<QString>(&stored.Data)) return int32_t(OvToAnsi(*t).size());
  if (const auto* b = std::get_if<QByteArray>(&stored.Data); b && (stored.Type & varArray)) return int32_t(b->size());
  switch (stored.Type & varTypeMask) {
    case varSmallint: case varBoolean: return 2;
    case varByte: return 1;
    case varInteger: case varError: case varSingle: return 4;
    case varDouble: case varDate: case varCurrency: return 8;
    default: return 0;
  }
}
