// Pages rendered by the engine against the same EMF rendered by Inkscape,
// an independent renderer. Both are blurred to grey so that anti-aliasing
// and hinting do not count; what remains are misplaced or missing parts.
// Hairlines (zero-width pens) are one pixel of the output device here, as
// GDI draws them, but one pixel of the 600 dpi reference device in Inkscape,
// where they nearly vanish: that alone accounts for a mean difference of
// about 6. Missing or misplaced text, boxes or the logo exceed the limits.
// Set OV_REFERENCE_OUT to a folder to keep both pictures side by side.
#include "EngineFixtures.h"
#include "uExport.h"
#include "uQRPrinter.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
QImage Grey(const QImage& source, QSize size) {
  QImage flat(source.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);  // Inkscape leaves the page transparent
  QPainter(&flat).drawImage(0, 0, source);
  // Scaling down to a third and back is the blur.
  return flat.convertToFormat(QImage::Format_Grayscale8)
      .scaled(size / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

struct Difference {
  double mean = 0;     // mean absolute grey difference, 0..255
  double strong = 0;   // share of pixels differing by more than 64
};

Difference Compare(const QImage& a, const QImage& b) {
  Difference d;
  qint64 sum = 0, strong = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pb = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x) {
      const int diff = std::abs(int(pa[x]) - int(pb[x]));
      sum += diff;
      strong += diff > 64;
    }
  }
  const double n = double(a.width()) * a.height();
  d.mean = sum / n;
  d.strong = strong / n;
  return d;
}

struct RefCase {
  const char* name;
  int page;
  bool landscape;
};
}  // namespace

class Reference : public ::testing::TestWithParam<RefCase> {};

TEST_P(Reference, EngineMatchesInkscape) {
  const QString inkscape = QStandardPaths::findExecutable("inkscape");
  if (inkscape.isEmpty())
    GTEST_SKIP() << "inkscape is not installed";
  const RefCase& c = GetParam();
  QTemporaryDir dir;
  const QByteArray emf = OvSampleReportPage(c.page, 3, 600, c.landscape);
  const QString emfPath = WriteFile(dir, "page.emf", emf);
  const QString refPath = dir.filePath("ref.png");
  constexpr int zoom = 30;  // 2100 tenths of a millimetre -> 630 pixels
  const int width = OvZoomedExtent(c.landscape ? 2970 : 2100, zoom);
  QProcess ink;
  ink.setProcessChannelMode(QProcess::MergedChannels);
  QStringList env = QProcess::systemEnvironment();
  env << "HOME=" + dir.path();
  ink.setEnvironment(env);
  ink.start(inkscape, {emfPath, "--export-type=png", "--export-filename=" + refPath,
                       QStringLiteral("--export-width=%1").arg(width)});
  ASSERT_TRUE(ink.waitForFinished(60000)) << "inkscape did not finish";
  const QImage reference(refPath);
  ASSERT_FALSE(reference.isNull()) << ink.readAll().toStdString();

  TQRPrinter printer;
  TOvQvxHeader h;
  h.landscape = c.landscape;
  printer.LoadFromFile(WriteFile(dir, "r.QVX", OvBuildQvx({emf}, h)));
  const QImage ours = OvRenderPage(printer, 1, zoom);
  ASSERT_EQ(ours.width(), reference.width());
  ASSERT_LE(std::abs(ours.height() - reference.height()), 1);
  const QSize size(ours.width(), std::min(ours.height(), reference.height()));
  const Difference d = Compare(Grey(ours.copy(QRect(QPoint(), size)), size),
                               Grey(reference.copy(QRect(QPoint(), size)), size));
  if (const QString out = qEnvironmentVariable("OV_REFERENCE_OUT"); !out.isEmpty()) {
    QImage both(size.width() * 2 + 10, size.height(), QImage::Format_RGB32);
    both.fill(Qt::gray);
    QPainter p(&both);
    p.drawImage(0, 0, ours);
    p.fillRect(QRect(size.width() + 10, 0, size.width(), size.height()), Qt::white);
    p.drawImage(size.width() + 10, 0, reference);
    p.end();
    both.save(QStringLiteral("%1/%2.png").arg(out, QString::fromLatin1(c.name)));
  }
  RecordProperty("mean", std::to_string(d.mean));
  RecordProperty("strong", std::to_string(d.strong));
  std::printf("%s: mean grey difference %.2f, strongly different pixels %.3f%%\n", c.name, d.mean,
              d.strong * 100);
  EXPECT_LT(d.mean, 7.5);
  EXPECT_LT(d.strong, 0.006);
}

INSTANTIATE_TEST_SUITE_P(Pages, Reference,
                         ::testing::Values(RefCase{"Page1", 1, false}, RefCase{"Page3", 3, false},
                                           RefCase{"Landscape", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });
