// The program's one tile cache: every preview's tiles under one budget, the
// tiles of previews not shown giving way first, then the least recently used.
#include "uTileCache.h"

#include "OvTestSupport.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
constexpr int kTile = 10;  // 10 x 10 RGB32: 400 bytes a tile
constexpr qint64 kTileBytes = kTile * kTile * 4;

QImage Tile() {
  QImage image(kTile, kTile, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

class TileCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    cache.ResetBudget(6 * kTileBytes);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
  }
  void TearDown() override {
    for (const QWidget* w : {&shown, &hiddenA, &hiddenB}) cache.Drop(w);
    cache.ResetBudget();
  }

  // The keys of owner's tiles still cached, of those asked for.
  QList<quint64> Cached(const QWidget& owner, const QList<quint64>& keys) {
    QList<quint64> found;
    for (quint64 k : keys)
      if (cache.Find(&owner, k)) found << k;
    return found;
  }

  TOvTileCache& cache = TOvTileCache::Instance();
  QWidget shown, hiddenA, hiddenB;
};

TEST_F(TileCacheTest, HiddenPreviewsGiveWayFirstThenTheLeastRecentlyUsed) {
  cache.Insert(&hiddenA, 1, Tile());
  cache.Insert(&shown, 1, Tile());
  cache.Insert(&shown, 2, Tile());
  cache.Insert(&hiddenB, 1, Tile());
  cache.Insert(&hiddenA, 2, Tile());
  cache.Insert(&shown, 3, Tile());
  ASSERT_EQ(cache.Bytes(), 6 * kTileBytes);

  // Full: each new shown tile takes the place of a hidden one, the least
  // recently used hidden one first (A's first tile, then B's, then A's).
  const struct { quint64 key; qint64 aBytes, bBytes; } steps[] = {
      {4, kTileBytes, kTileBytes},
      {5, kTileBytes, 0},
      {6, 0, 0},
  };
  for (const auto& s : steps) {
    cache.Insert(&shown, s.key, Tile());
    EXPECT_EQ(cache.Bytes(), 6 * kTileBytes) << s.key;
    EXPECT_EQ(cache.BytesOf(&hiddenA), s.aBytes) << s.key;
    EXPECT_EQ(cache.BytesOf(&hiddenB), s.bBytes) << s.key;
  }
  EXPECT_EQ(cache.BytesOf(&shown), 6 * kTileBytes);

  // Only shown tiles left: the least recently used goes, and a look-up counts
  // as a use (tile 1 was used after tile 2).
  ASSERT_NE(cache.Find(&shown, 1), nullptr);
  cache.Insert(&shown, 7, Tile());
  EXPECT_EQ(Cached(shown, {1, 2, 3, 4, 5, 6, 7}), (QList<quint64>{1, 3, 4, 5, 6, 7}));
}

TEST_F(TileCacheTest, BudgetHoldsAcrossOwnersAndChanges) {
  // A tile that does not fit the whole budget is not kept at all.
  QImage huge(100, 100, QImage::Format_RGB32);
  cache.Insert(&shown, 1, huge);
  EXPECT_EQ(cache.Bytes(), 0);

  for (quint64 k = 1; k <= 20; ++k)
    for (const QWidget* w : {&hiddenA, &hiddenB, &shown}) {
      cache.Insert(w, k, Tile());
      ASSERT_LE(cache.Bytes(), cache.Budget());
    }
  EXPECT_EQ(cache.Bytes(), cache.BytesOf(&shown)) << "the hidden tiles went first";

  // Replacing a tile does not count it twice; a smaller budget makes room at
  // once; dropping an owner frees all of its tiles.
  cache.Insert(&shown, 20, Tile());
  EXPECT_EQ(cache.Bytes(), 6 * kTileBytes);
  cache.ResetBudget(2 * kTileBytes);
  EXPECT_EQ(Cached(shown, {17, 18, 19, 20}), (QList<quint64>{19, 20}));
  cache.EnsureBudget(kTileBytes);
  EXPECT_EQ(cache.Budget(), 2 * kTileBytes) << "ensuring never lowers the budget";
  cache.Drop(&shown);
  EXPECT_EQ(cache.Bytes(), 0);
  EXPECT_EQ(cache.Find(&shown, 20), nullptr);
}
}  // namespace
