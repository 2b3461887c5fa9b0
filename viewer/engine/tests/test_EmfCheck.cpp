// The whole-page check before a page is shown or printed: a record that
// cannot be played anywhere on the page refuses the page, exactly where
// playing it would stop; good pages pass. The report printer gives out only
// checked pages.
#include "EngineFixtures.h"
#include "uEmfCheck.h"
#include "uEmfRecord.h"
#include "uError.h"
#include "uQRPrinter.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

namespace {
QByteArray Ints(const QVector<qint32>& values) {
  QByteArray bytes(values.size() * 4, '\0');
  qToLittleEndian<qint32>(values.constData(), values.size(), bytes.data());
  return bytes;
}

// A page drawn in three steps with the damaged record between them: the top
// box plays, the record fails, the bottom box would come after it.
QByteArray DamagedBetween(const std::function<void(TOvEmfWriter&)>& damage) {
  TOvEmfWriter w = Canvas();
  w.Select(w.CreateBrush(0, Qt::black));
  w.Rectangle(QRect(QPoint(10, 10), QPoint(90, 30)));
  damage(w);
  w.Rectangle(QRect(QPoint(10, 60), QPoint(90, 90)));
  return w.Finish();
}

const QByteArray kBounds = Ints({0, 0, 10, 10});

struct DamageCase {
  const char* name;
  std::function<void(TOvEmfWriter&)> damage;
};

const DamageCase kDamaged[] = {
    {"PolygonCountPastTheRecord", [](TOvEmfWriter& w) { w.Record(emr::Polygon, kBounds + Ints({1000, 1, 1})); }},
    {"TextCharsPastTheRecord",
     [](TOvEmfWriter& w) {
       w.Record(emr::ExtTextOutW, kBounds + Ints({1, 0, 0, 0, 0, 500, 76, 0, 0, 0, 0, 0, 0}) + QByteArray(8, 'A'));
     }},
    {"DibBitsPastTheRecord",
     [](TOvEmfWriter& w) {
       w.Record(emr::StretchDiBits, kBounds + Ints({0, 0, 0, 0, 2, 2, 80, 40, 120, 9999, 0, 0xCC0020, 2, 2}) +
                                        Ints({40, 2, 2, 0x180001, 0, 0, 0, 0, 0, 0}));
     }},
    {"ClipRegionPastTheData",
     [](TOvEmfWriter& w) { w.Record(emr::ExtSelectClipRgn, Ints({48, 5, 32, 1, 100, 1600, 0, 0, 10, 10})); }},
    {"InvertedRegionPastTheData",  // read only where inverting can be drawn
     [](TOvEmfWriter& w) { w.Record(emr::InvertRgn, kBounds + Ints({48, 32, 1, 100, 1600, 0, 0, 10, 10})); }},
};

bool Plays(const QByteArray& emf) {
  try {
    Render(emf);
    return true;
  } catch (const OvException&) {
    return false;
  }
}
}  // namespace

TEST(EmfCheck, RefusesAPageWhereverARecordCannotBePlayed) {
  for (const DamageCase& c : kDamaged) {
    SCOPED_TRACE(c.name);
    const QByteArray emf = DamagedBetween(c.damage);
    const auto mf = TOvMetafile::FromBytes(emf);  // the record chain itself is sound
    try {
      OvCheckMetafile(*mf);
      ADD_FAILURE() << "the check passed";
    } catch (const OvException& e) {
      EXPECT_EQ(e.message(), QString::fromLatin1(OvMetafileInvalid));
    }
    EXPECT_FALSE(Plays(emf)) << "the check refuses only what playing refuses";
  }
}

TEST(EmfCheck, PassesGoodPages) {
  const struct { const char* name; QByteArray emf; } pages[] = {
      {"sample page", OvSampleReportPage(1, 3)},
      {"landscape sample page", OvSampleReportPage(2, 3, 300, true)},
      {"dense listing", OvDenseListingPage()},
      {"boxes", DamagedBetween([](TOvEmfWriter&) {})},
  };
  for (const auto& p : pages) {
    const auto mf = TOvMetafile::FromBytes(p.emf);
    EXPECT_NO_THROW(OvCheckMetafile(*mf)) << p.name;
    EXPECT_TRUE(Plays(p.emf)) << p.name;
  }
}

TEST(EmfCheck, ReportPrinterGivesOutOnlyWholePages) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray damaged = DamagedBetween(kDamaged[0].damage);
  TQRPrinter printer;
  printer.LoadFromFile(WriteFile(dir, QStringLiteral("r.QVX"), OvBuildQvx({TinyPage(1), damaged, TinyPage(3)})));
  EXPECT_NE(printer.GetPage(1), nullptr);
  for (int attempt = 1; attempt <= 2; ++attempt)
    EXPECT_THROW(printer.GetPage(2), OvException) << "attempt " << attempt;
  EXPECT_NE(printer.GetPage(3), nullptr);
  EXPECT_NE(printer.GetPage(1), nullptr);
}
