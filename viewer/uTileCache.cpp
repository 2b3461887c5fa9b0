/*
 * Keeps images in one list per widget, with a hash from key to list position, under a single byte
 * budget. Find moves a hit to the back of its list and stamps it from a shared clock, so the front
 * is that widget's oldest tile and EvictOne need only compare fronts. There is no locking, so
 * calls must come from one thread.
 */
#include "uTileCache.h"

#include <QWidget>

#include <algorithm>

TOvTileCache& TOvTileCache::Instance() {
  static TOvTileCache cache;
  return cache;
}

const QImage* TOvTileCache::Find(const QWidget* owner, quint64 key) {
  const auto o = owners_.find(owner);
  if (o == owners_.end()) return nullptr;
  const auto hit = o->second.index.constFind(key);
  if (hit == o->second.index.cend()) return nullptr;
  // Most recently used goes to the back.
  std::list<Tile>& tiles = o->second.tiles;
  // splice relinks the node without copying it, so the iterator held in index stays valid.
  tiles.splice(tiles.end(), tiles, hit.value());
  hit.value()->used = ++clock_;
  return &hit.value()->image;
}

void TOvTileCache::Insert(const QWidget* owner, quint64 key, const QImage& tile) {
  const qint64 bytes = std::max<qint64>(1, tile.sizeInBytes());
  Owner& o = owners_[owner];
  // The old tile goes before the size check, so a replacement that is too large leaves the key
  // empty.
  if (const auto old = o.index.constFind(key); old != o.index.cend()) Remove(o, old.value());
  if (bytes > budget_) return;
  MakeRoom(bytes);
  o.tiles.push_back(Tile{key, tile, bytes, ++clock_});
  o.index.insert(key, std::prev(o.tiles.end()));
  o.bytes += bytes;
  bytes_ += bytes;
}

void TOvTileCache::Drop(const QWidget* owner) {
  const auto o = owners_.find(owner);
  if (o == owners_.end()) return;
  bytes_ -= o->second.bytes;
  owners_.erase(o);
}

qint64 TOvTileCache::BytesOf(const QWidget* owner) const {
  const auto o = owners_.find(owner);
  return o == owners_.end() ? 0 : o->second.bytes;
}

void TOvTileCache::EnsureBudget(qint64 bytes) { budget_ = std::max(budget_, bytes); }

void TOvTileCache::ResetBudget(qint64 budget) {
  budget_ = budget;
  MakeRoom(0);
}

void TOvTileCache::MakeRoom(qint64 bytes) {
  // With a budget of 100, 90 in use and 20 wanted, tiles go until at most 80 remain; an empty
  // cache also ends the loop.
  while (bytes_ + bytes > budget_ && EvictOne()) {
  }
}

// The least recently used tile of a preview that is not shown, else the
// least recently used tile of all.
bool TOvTileCache::EvictOne() {
  Owner* hidden = nullptr;
  Owner* any = nullptr;
  for (auto& [widget, o] : owners_) {
    if (o.tiles.empty()) continue;
    const quint64 oldest = o.tiles.front().used;
    if (!any || oldest < any->tiles.front().used) any = &o;
    // The key is dereferenced here, so a widget must call Drop before it is destroyed.
    if (!widget->isVisible() && (!hidden || oldest < hidden->tiles.front().used)) hidden = &o;
  }
  Owner* victim = hidden ? hidden : any;
  if (!victim) return false;
  Remove(*victim, victim->tiles.begin());
  return true;
}

void TOvTileCache::Remove(Owner& owner, std::list<Tile>::iterator tile) {
  owner.bytes -= tile->bytes;
  bytes_ -= tile->bytes;
  // The key is read from the tile, so this comes before the erase that frees it.
  owner.index.remove(tile->key);
  owner.tiles.erase(tile);
}
