// The generated fidelity set against Inkscape, an independent renderer:
// every page within the limits, on the page as a whole and window by window.
// Inkscape's pictures are kept in the build folder, so only a changed page
// runs Inkscape again. bench_emf_fidelity prints the same figures.
#include "EngineFixtures.h"
#include "uEmfReference.h"
#include "uFidelitySet.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
QString Cache() { return OvBinaryDir() + QStringLiteral("/reference-cache"); }

// The set is made once per test program (names, cases and pictures share it).
const QList<TOvFidelityPage>& Pages() {
  static const QList<TOvFidelityPage> pages = OvFidelitySet();
  return pages;
}

struct Compared {
  QList<TOvFidelityPage> pages;
  QList<QImage> references;
  QString error;
};

// The set and Inkscape's pictures of it, made once for all the cases.
const Compared& Set() {
  static const Compared compared = [] {
    Compared c;
    c.pages = Pages();
    QList<QByteArray> references;
    for (const TOvFidelityPage& page : c.pages)
      references << page.reference;
    c.references = OvInkscapePictures(references, kOvFidelityWidth, Cache(), &c.error);
    return c;
  }();
  return compared;
}

TOvPictureDifference Against(const QByteArray& emf, const QImage& reference) {
  return OvComparePictures(TOvMetafile::FromBytes(emf)->Picture(reference.size()), reference);
}

// A page of words in a column; one word moved or left out.
QByteArray Column(int moved, int dx, int dy) {
  TOvEmfWriter w(QSize(1024, 768), QSizeF(1024 * 25.4 / 96, 768 * 25.4 / 96));
  w.SetBkMode(1);
  TOvEmfFontSpec f;
  f.height = -20;
  w.Select(w.CreateFont(f));
  const char* words[] = {"Leden", "Únor", "Březen", "Duben", "Květen", "Červen"};
  for (int i = 0; i < 6; ++i) {
    const QString word = QString::fromUtf8(words[i]);
    if (i != moved || dx != 0 || dy != 0)
      w.TextOut(100 + (i == moved ? dx : 0), 100 + 60 * i + (i == moved ? dy : 0), word, OvGdiAdvances(f, word));
  }
  return w.Finish();
}
}  // namespace

class Fidelity : public ::testing::TestWithParam<int> {};

TEST_P(Fidelity, PageIsCloseToInkscape) {
  if (OvInkscapeProgram().isEmpty())
    GTEST_SKIP() << "inkscape is not installed";
  const Compared& set = Set();
  const int i = GetParam();
  ASSERT_LT(i, set.pages.size());
  const TOvFidelityPage& page = set.pages[i];
  ASSERT_FALSE(set.references[i].isNull()) << qPrintable(set.error);
  const QImage ours = TOvMetafile::FromBytes(page.emf)->Picture(set.references[i].size());
  const TOvPictureDifference d = OvComparePictures(ours, set.references[i]);
  if (const QString out = qEnvironmentVariable("OV_REFERENCE_OUT"); !out.isEmpty()) {
    QDir().mkpath(out);
    OvSideBySide(ours, set.references[i]).save(QDir(out).filePath(page.name + QStringLiteral(".png")));
  }
  RecordProperty("mean", std::to_string(d.mean));
  RecordProperty("worstWindow", std::to_string(d.worstWindow));
  EXPECT_TRUE(OvWithinFidelity(d)) << qPrintable(page.name) << ": mean " << d.mean << ", worst window " << d.worstWindow
                                   << " at " << d.worstWindowRect.x() << "," << d.worstWindowRect.y();
}

INSTANTIATE_TEST_SUITE_P(Set, Fidelity, ::testing::Range(0, int(Pages().size())),
                         [](const auto& info) {
                           QString name = Pages().at(info.param).name;
                           return name.remove(QLatin1Char('-')).toStdString();
                         });

// The limits are tight enough to see one word out of place or missing on
// a page that is otherwise the same, and loose enough for the same page.
TEST(FidelityLimits, CatchAMisplacedOrMissingWord) {
  if (OvInkscapeProgram().isEmpty())
    GTEST_SKIP() << "inkscape is not installed";
  QString error;
  const QList<QImage> reference = OvInkscapePictures({Column(-1, 0, 0)}, kOvFidelityWidth, Cache(), &error);
  ASSERT_FALSE(reference[0].isNull()) << qPrintable(error);
  EXPECT_TRUE(OvWithinFidelity(Against(Column(-1, 0, 0), reference[0])));
  struct Fault {
    const char* name;
    int word, dx, dy;
  };
  // A line lower, half a word to the right, a word missing.
  for (const Fault& f : {Fault{"lower", 2, 0, 30}, Fault{"right", 4, 30, 0}, Fault{"missing", 3, 0, 0}}) {
    const TOvPictureDifference d = Against(Column(f.word, f.dx, f.dy), reference[0]);
    std::printf("a word %s: mean %.2f, worst window %.1f\n", f.name, d.mean, d.worstWindow);
    EXPECT_FALSE(OvWithinFidelity(d)) << f.name << ": mean " << d.mean << ", worst window " << d.worstWindow;
  }
}
