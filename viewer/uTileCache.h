#pragma once
// One cache of rendered preview tiles for the whole program. Every preview
// keeps its tiles here, under one budget: when a new tile does not fit, the
// tiles of previews that are not shown (hidden tabs) give way first, the
// least recently used of them first; then the least recently used tiles of
// the shown previews.
#include <QHash>
#include <QImage>
#include <list>
#include <unordered_map>

class QWidget;

class TOvTileCache {
public:
  // The budget never goes below this (64 MB).
  static constexpr qint64 kMinimumBudget = 64LL * 1024 * 1024;

  static TOvTileCache& Instance();

  // The tile of owner under key, or nullptr; a hit counts as a use.
  const QImage* Find(const QWidget* owner, quint64 key);
  // Keeps tile (replacing one under the same key), first making room under
  // the budget. A tile larger than the whole budget is not kept.
  void Insert(const QWidget* owner, quint64 key, const QImage& tile);
  // Forgets every tile of owner (page, size or pixel ratio changed, or the
  // owner goes away).
  void Drop(const QWidget* owner);

  qint64 Bytes() const { return bytes_; }
  qint64 BytesOf(const QWidget* owner) const;
  qint64 Budget() const { return budget_; }
  // Raises the budget to at least bytes (two screens of the largest preview
  // must fit, or scrolling back and forth would render the same tiles again).
  void EnsureBudget(qint64 bytes);
  // Sets the budget, making room at once (tests use a small one; the
  // program starts with kMinimumBudget).
  void ResetBudget(qint64 budget = kMinimumBudget);

private:
  struct Tile {
    quint64 key;
    QImage image;
    qint64 bytes;
    quint64 used;  // use stamp: larger is more recent
  };
  struct Owner {
    std::list<Tile> tiles;  // least recently used first
    QHash<quint64, std::list<Tile>::iterator> index;
    qint64 bytes = 0;
  };

  void MakeRoom(qint64 bytes);
  bool EvictOne();
  void Remove(Owner& owner, std::list<Tile>::iterator tile);

  std::unordered_map<const QWidget*, Owner> owners_;
  qint64 bytes_ = 0;
  qint64 budget_ = kMinimumBudget;
  quint64 clock_ = 0;
};
