#include "uExportCommand.h"

#include "uExport.h"
#include "uQRPrinter.h"

#include "OvSafeFile.h"
#include "uError.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTextStream>

namespace {
int ParseNumber(const QString& option, const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok) throw OvException(QStringLiteral("%1 needs a whole number, not \"%2\"").arg(option, text));
  return value;
}

void CheckRange(const OvExportOptions& o) {
  if (o.output.isEmpty()) throw OvException(QStringLiteral("--export needs an output file"));
  if (o.input.isEmpty()) throw OvException(QStringLiteral("no input report (.QVX) given"));
  const QString suffix = QFileInfo(o.output).suffix().toLower();
  if (suffix != QLatin1String("pdf") && suffix != QLatin1String("png"))
    throw OvException(QStringLiteral("the output must end in .pdf or .png: %1").arg(o.output));
  if (o.zoom < 2 || o.zoom > 2000) throw OvException(QStringLiteral("--zoom must be 2..2000, not %1").arg(o.zoom));
  if (o.page < 1) throw OvException(QStringLiteral("--page must be 1 or more, not %1").arg(o.page));
}
}  // namespace

QString OvExportUsage() {
  return QStringLiteral(
      "usage: QVXView --export out.pdf [--verbose] in.QVX\n"
      "       QVXView --export out.png [--page N] [--zoom Z] [--verbose] in.QVX   (N from 1, Z 2..2000, default 100)\n"
      "       --verbose lists the records of each page that were not drawn\n");
}

bool OvIsExportCommand(const QStringList& args) { return !args.isEmpty() && args.first() == QLatin1String("--export"); }

OvExportOptions OvParseExportCommand(const QStringList& args) {
  OvExportOptions o;
  bool pageGiven = false, zoomGiven = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool option = a == QLatin1String("--export") || a == QLatin1String("--page") || a == QLatin1String("--zoom");
    if (option && i + 1 >= args.size()) throw OvException(QStringLiteral("%1 needs a value").arg(a));
    if (a == QLatin1String("--export")) {
      o.output = args[++i];
    } else if (a == QLatin1String("--page")) {
      o.page = ParseNumber(a, args[++i]);
      pageGiven = true;
    } else if (a == QLatin1String("--zoom")) {
      o.zoom = ParseNumber(a, args[++i]);
      zoomGiven = true;
    } else if (a == QLatin1String("--verbose")) {
      o.verbose = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      throw OvException(QStringLiteral("unknown option %1").arg(a));
    } else if (o.input.isEmpty()) {
      o.input = a;
    } else {
      throw OvException(QStringLiteral("only one input report can be exported, got also %1").arg(a));
    }
  }
  CheckRange(o);
  o.png = QFileInfo(o.output).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
  if (!o.png && (pageGiven || zoomGiven)) throw OvException(QStringLiteral("--page and --zoom apply to .png output only"));
  return o;
}

namespace {
// One line per page with records that were not drawn, for support staff.
void ReportSkipped(const TOvSkippedByPage& pages, QTextStream& err) {
  bool any = false;
  for (const auto& [page, skipped] : pages)
    if (!skipped.empty()) {
      err << "QVXView: page " << page << " skipped " << OvEmfSkippedText(skipped) << "\n";
      any = true;
    }
  if (!any)
    err << "QVXView: no records skipped\n";
  err.flush();
}
}  // namespace

int OvRunExportCommand(const QStringList& args, QTextStream& err) {
  OvExportOptions o;
  try {
    o = OvParseExportCommand(args);
  } catch (const OvException& e) {
    err << "QVXView: " << e.message() << "\n" << OvExportUsage();
    err.flush();
    return 1;
  }
  try {
    if (!QFileInfo(o.input).isFile()) throw OvException(QStringLiteral("Cannot open file %1").arg(o.input));
    TQRPrinter printer;
    printer.LoadFromFile(o.input);
    TOvSkippedByPage skipped;
    if (!o.png) {
      OvExportPdf(printer, o.output, &skipped);
    } else {
      if (o.page > printer.PageCount())
        throw OvException(QStringLiteral("page %1 is not in the report (it has %2 pages)").arg(o.page).arg(printer.PageCount()));
      const QImage image = OvRenderPage(printer, o.page, o.zoom, 1.0, &skipped[o.page]);
      if (image.isNull())
        throw OvException(QStringLiteral("page %1 at zoom %2 is too large for one picture").arg(o.page).arg(o.zoom));
      OvWriteFileSafely(o.output, [&](QIODevice& out) {
        QImageWriter writer(&out, "png");
        if (!writer.write(image))
          throw OvException(QStringLiteral("cannot write %1: %2").arg(o.output, writer.errorString()));
      });
    }
    if (o.verbose)
      ReportSkipped(skipped, err);
  } catch (const std::exception& e) {
    err << "QVXView: " << QString::fromUtf8(e.what()) << "\n";
    err.flush();
    return 2;
  }
  return 0;
}
