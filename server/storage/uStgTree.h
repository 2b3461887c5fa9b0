#pragma once
// Keys and values of a storage file. Every call runs inside a transaction
// of the database (TOvStgDatabase::Transaction); the tree itself keeps no
// state. Key identifiers are the rows of the keys table; 0 stands for the
// root of a root key that has no row yet (it has nothing below it).
#include "uStgDatabase.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// "\A\B" -> [A, B]; empty parts ("\\", a trailing "\") are dropped.
QStringList OvStgSplitPath(const QString& path);
// The key Key names from the current key: from the root when it starts
// with "\", else below current.
QStringList OvStgResolvePath(const QStringList& current, const QString& key);
// [A, B] -> "\A\B"; [] -> "\".
QString OvStgJoinPath(const QStringList& segments);
// The form names are compared in.
inline QString OvStgUpper(const QString& name) { return name.toUpper(); }

struct TOvStgKeyInfo {
  int32_t SubKeys = 0;
  int32_t MaxSubKeyLen = 0;
  int32_t Values = 0;
  int32_t MaxValueLen = 0;
  int32_t MaxDataSize = 0;
  double Changed = 0;
};

class TOvStgTree {
public:
  explicit TOvStgTree(TOvStgDatabase& db) : FDb(db) {}

  // ---- keys ----
  std::optional<int64_t> FindKey(int root, const QStringList& path);
  // Creates the key and its missing parents; returns it.
  int64_t EnsureKey(int root, const QStringList& path);
  std::optional<int64_t> FindChild(int64_t parent, const QString& name);
  QList<QPair<int64_t, QString>> Children(int64_t key);  // by name, case ignored
  bool HasChildren(int64_t key);
  void DeleteKey(int64_t key);  // with everything below
  // Removes everything below the key (its values and subkeys).
  void ClearKey(int64_t key);
  // Hangs the key under another parent with another name.
  void MoveKey(int64_t key, int64_t parent, const QString& name);
  // True when ancestor is key itself or lies above it.
  bool IsAncestor(int64_t ancestor, int64_t key);
  void Touch(int64_t key);
  TOvStgKeyInfo Info(int64_t key);

  // ---- values ----
  std::optional<TOvStgData> ReadStored(int64_t key, const QString& name);
  std::optional<OvVariant> Read(int64_t key, const QString& name);
  void Write(int64_t key, const QString& name, const OvVariant& value);
  bool Delete(int64_t key, const QString& name);
  bool Rename(int64_t key, const QString& oldName, const QString& newName);
  QStringList ValueNames(int64_t key);  // by name, case ignored
  QList<QPair<QString, TOvStgData>> Values(int64_t key);

  // Copies the values and subkeys of source (in this file) below target of
  // another tree (or of this one; target must not lie below source).
  void CopyInto(int64_t source, TOvStgTree& into, int64_t target);

private:
  int64_t ensureRoot(int root);
  int64_t createChild(int64_t parent, int root, const QString& name);
  int rootOf(int64_t key);
  TOvStgDatabase& FDb;
};

// The size GetDataSize reports for a stored value.
int32_t OvStgDataSize(const TOvStgData& stored);
