// Report pages rendered by the engine, through the saved report file and
// the page layout, against the same EMF rendered by Inkscape, an
// independent renderer (compared as in uEmfReference): a missing or
// misplaced word, box or logo exceeds the fidelity set's window limit.
// Hairlines are one pixel of the output here, as GDI draws them, but one
// pixel of the 600 dpi reference device in Inkscape, where they nearly
// vanish: the table's rules alone make a mean of about 7 over the page, so
// the page's mean has a limit of its own.
// Set OV_REFERENCE_OUT to a folder to keep both pictures side by side.
#include "EngineFixtures.h"
#include "uEmfReference.h"
#include "uExport.h"
#include "uQRPrinter.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
struct RefCase {
  const char* name;
  int page;
  bool landscape;
};
}  // namespace

class Reference : public ::testing::TestWithParam<RefCase> {};

TEST_P(Reference, EngineMatchesInkscape) {
  if (OvInkscapeProgram().isEmpty())
    GTEST_SKIP() << "inkscape is not installed";
  const RefCase& c = GetParam();
  QTemporaryDir dir;
  const QByteArray emf = OvSampleReportPage(c.page, 3, 600, c.landscape);
  constexpr int zoom = 30;  // 2100 tenths of a millimetre -> 630 pixels
  QString error;
  const QImage reference = OvInkscapePictures({emf}, OvZoomedExtent(c.landscape ? 2970 : 2100, zoom),
                                              OvBinaryDir() + QStringLiteral("/reference-cache"), &error)[0];
  ASSERT_FALSE(reference.isNull()) << qPrintable(error);

  TQRPrinter printer;
  TOvQvxHeader h;
  h.landscape = c.landscape;
  printer.LoadFromFile(WriteFile(dir, "r.QVX", OvBuildQvx({emf}, h)));
  const QImage ours = OvRenderPage(printer, 1, zoom);
  ASSERT_EQ(ours.width(), reference.width());
  ASSERT_LE(std::abs(ours.height() - reference.height()), 1);
  const TOvPictureDifference d = OvComparePictures(ours, reference);
  if (const QString out = qEnvironmentVariable("OV_REFERENCE_OUT"); !out.isEmpty()) {
    QDir().mkpath(out);
    OvSideBySide(ours, reference).save(QStringLiteral("%1/%2.png").arg(out, QString::fromLatin1(c.name)));
  }
  RecordProperty("mean", std::to_string(d.mean));
  RecordProperty("worstWindow", std::to_string(d.worstWindow));
  std::printf("%s: mean grey difference %.2f, worst window %.1f\n", c.name, d.mean, d.worstWindow);
  EXPECT_LT(d.mean, 8.0);
  EXPECT_LE(d.worstWindow, kOvFidelityMaxWorstWindow)
      << "at " << d.worstWindowRect.x() << "," << d.worstWindowRect.y();
}

INSTANTIATE_TEST_SUITE_P(Pages, Reference,
                         ::testing::Values(RefCase{"Page1", 1, false}, RefCase{"Page3", 3, false},
                                           RefCase{"Landscape", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });
