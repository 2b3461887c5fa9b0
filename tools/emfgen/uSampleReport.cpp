// A report page as a report generator writes it: logo, header, a ruled
// table with shaded rows, totals, a stamp and a footer, in several fonts.
#include "uEmfWriter.h"

#include <QFont>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

namespace {
// GDI text alignment bits, combined with OR. Left alignment is zero, so kTaBaseline alone means
// left-aligned on the baseline.
constexpr int kTaRight = 2, kTaCenter = 6, kTaBaseline = 24;

// Turns paper measures into device pixels, rounded to the nearest. At 600 dpi Mm(15) is 354 and
// Pt(9) is 75. It holds only a reference, so the emf must outlive it.
struct Writer {
  TOvEmfWriter& w;
  int dpi;
  int Mm(double mm) const { return int(std::lround(mm / 25.4 * dpi)); }
  int Pt(double pt) const { return int(std::lround(pt / 72.0 * dpi)); }
};

// All measures scale with size. The format has no alpha, so the white fill is what shows in the
// corners around the disc.
QImage Logo(int size) {
  QImage img(size, size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(size * 0.4, size * 0.4, size * 0.6);
  g.setColorAt(0, QColor(80, 150, 230));
  g.setColorAt(1, QColor(10, 50, 120));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(size * 0.05, size * 0.05, size * 0.9, size * 0.9));
  p.setPen(Qt::white);
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(size * 2 / 5);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("PX"));
  return img;
}

// Steps the generator and returns the new state. Unsigned overflow wraps modulo 2^32, so a given
// seed gives the same sequence on every platform.
quint32 Lcg(quint32& s) { return s = s * 1103515245u + 12345u; }

// Czech money format: thousands split by a space, decimal comma.
QString Money(qint64 hundredths) {
  // Expects a non-negative amount. Spaces go in from the right, so the positions still to come
  // stay valid: 123456789 gives 1234567, then 1234 567, then 1 234 567, and finally 1 234 567,89.
  QString whole = QString::number(hundredths / 100);
  for (int i = int(whole.size()) - 3; i > 0; i -= 3)
    whole.insert(i, QLatin1Char(' '));
  return whole + QLatin1Char(',') + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

const char16_t* const kSuppliers[] = {
    u"Žďárské strojírny a.s.", u"Čokoládovny Úvaly s.r.o.", u"Kůň & syn, v.o.s.", u"Ředitelství silnic",
    u"Ďáblická pekárna", u"Teplárna Ústí n. L.", u"Šumavské dřevo s.r.o.", u"Elektro Říčany"};
const char16_t* const kItems[] = {
    u"Servis kotelny", u"Kancelářské potřeby", u"Přeprava zboží", u"Údržba vozidel",
    u"Nájemné – září", u"Licence software", u"Úklidové služby", u"Spotřební materiál"};

// Shared by the page and by the list of its texts, so both cover the same rows. In portrait, 32
// rows of 6 mm below a heading row that ends at 46 mm reach 238 mm, which leaves room for the
// totals and footer.
int SampleRows(bool landscape) { return landscape ? 22 : 32; }

struct SampleRow {
  QString cells[5];
  qint64 amount = 0;
};

// Row r of the page's table; seed runs on from row to row.
SampleRow NextRow(int page, int rows, int r, quint32& seed) {
  SampleRow row;
  // Numbers run on across pages: the first row of page 2 with 32 rows per page is 33, giving
  // FP2026033 and the date 4.9.2026.
  const int n = (page - 1) * rows + r + 1;
  // Amounts lie between 10,00 and 25 009,99. Each row takes three draws in the order amount,
  // supplier, item; changing the order or number of draws changes the content of the following
  // rows too.
  row.amount = qint64(Lcg(seed) % 2500000) + 1000;
  row.cells[0] = QStringLiteral("FP%1").arg(2026000 + n);
  row.cells[1] = QStringLiteral("%1.9.2026").arg(1 + n % 30);
  row.cells[2] = QString::fromUtf16(kSuppliers[Lcg(seed) % 8]);
  row.cells[3] = QString::fromUtf16(kItems[Lcg(seed) % 8]);
  row.cells[4] = Money(row.amount);
  return row;
}
}  // namespace

// Writes the page from top to bottom, with y carrying the current height through table and totals.
// Pen, brush, font, text colour and alignment are drawing state that stays until changed, so a
// block that changes one must restore it or the next block must set its own.
QByteArray OvSampleReportPage(int page, int pageCount, int dpi, bool landscape, int hairline) {
  TOvEmfWriter emf = TOvEmfWriter::A4(dpi, landscape);
  Writer W{emf, dpi};
  const double pageW = landscape ? 297 : 210, pageH = landscape ? 210 : 297;
  const int left = W.Mm(15), right = W.Mm(pageW - 15);
  // Mode 1 is MM_TEXT: one unit is one device pixel and y grows downwards, so the results of Mm
  // and Pt can be used directly as coordinates.
  emf.SetMapMode(1);
  emf.SetBkMode(1);  // transparent text
  emf.SetTextAlign(kTaBaseline);

  // A negative height asks GDI for the character height, without internal leading, which is what a
  // point size means. At 600 dpi the 9 pt fonts get -75.
  TOvEmfFontSpec title{QStringLiteral("Arial"), -W.Pt(16), 0, 700};
  TOvEmfFontSpec body{QStringLiteral("Arial"), -W.Pt(9), 0, 400};
  TOvEmfFontSpec bold{QStringLiteral("Arial"), -W.Pt(9), 0, 700};
  TOvEmfFontSpec serif{QStringLiteral("Times New Roman"), -W.Pt(10), 0, 400, true};
  TOvEmfFontSpec mono{QStringLiteral("Courier New"), -W.Pt(8), 0, 400};
  TOvEmfFontSpec stamp{QStringLiteral("Arial"), -W.Pt(14), 0, 700};
  // Escapement counts tenths of a degree anticlockwise, so the stamp text rises at 15 degrees.
  stamp.escapement = 150;
  const quint32 fTitle = emf.CreateFont(title), fBody = emf.CreateFont(body), fBold = emf.CreateFont(bold);
  const quint32 fSerif = emf.CreateFont(serif), fMono = emf.CreateFont(mono), fStamp = emf.CreateFont(stamp);
  const quint32 thick = emf.CreatePen(0, W.Mm(0.5), Qt::black);
  const quint32 thin = emf.CreatePen(0, hairline, QColor(90, 90, 90));
  const quint32 shade = emf.CreateBrush(0, QColor(232, 238, 247));
  const quint32 red = emf.CreatePen(0, W.Mm(0.6), QColor(200, 30, 30));
  // The spec f and the handle h must belong to the same font: the advances are worked out from f,
  // while the text is drawn with h.
  auto text = [&](const TOvEmfFontSpec& f, quint32 h, int x, int y, const QString& s) {
    emf.Select(h);
    emf.TextOut(x, y, s, OvGdiAdvances(f, s));
  };

  // Heading: logo, company, title, rule.
  const int logo = W.Mm(18);
  emf.StretchDib(QRect(left, W.Mm(12), logo, logo), Logo(96), 8);
  emf.SetTextColor(QColor(10, 50, 120));
  text(title, fTitle, left + logo + W.Mm(4), W.Mm(20), QStringLiteral("KELTRA a.s."));
  emf.SetTextColor(Qt::black);
  text(serif, fSerif, left + logo + W.Mm(4), W.Mm(27), QString::fromUtf16(u"Přehled přijatých faktur – září 2026"));
  emf.SetTextAlign(kTaBaseline | kTaRight);
  text(body, fBody, right, W.Mm(20), QString::fromUtf16(u"Účetní období: 2026/09"));
  emf.SetTextAlign(kTaBaseline);
  emf.Select(thick);
  emf.MoveTo(left, W.Mm(33));
  emf.LineTo(right, W.Mm(33));

  // Table.
  const double cols[] = {0, 0.14, 0.28, 0.58, 0.84, 1.0};
  // Column edges as fractions of the table width; index 5 gives the right edge itself. At 600 dpi
  // in portrait, left is 354 and right 4606, so colX(1) is 949.
  auto colX = [&](int i) { return left + int((right - left) * cols[i]); };
  const QString heads[] = {QString::fromUtf16(u"Č. dokladu"), QStringLiteral("Datum"), QStringLiteral("Dodavatel"),
                           QStringLiteral("Popis"), QString::fromUtf16(u"Částka Kč")};
  int y = W.Mm(40);
  const int rowH = W.Mm(6);
  const int rows = SampleRows(landscape);
  emf.SelectStock(5);  // NULL_BRUSH
  emf.Select(thin);
  const quint32 headBrush = emf.CreateBrush(0, QColor(200, 210, 225));
  emf.Select(headBrush);
  emf.Rectangle(QRect(QPoint(left, y), QPoint(right, y + rowH)));
  for (int c = 0; c < 5; ++c) {
    // The amount column is anchored 1.5 mm inside its right edge instead of its left one, so the
    // decimal commas line up.
    if (c == 4) emf.SetTextAlign(kTaBaseline | kTaRight);
    text(bold, fBold, c == 4 ? colX(5) - W.Mm(1.5) : colX(c) + W.Mm(1.5), y + rowH - W.Mm(1.8), heads[c]);
  }
  emf.SetTextAlign(kTaBaseline);
  y += rowH;
  // OvSampleReportTableTexts starts from the same formula; the two must stay equal or its texts no
  // longer match the page.
  quint32 seed = quint32(page) * 7919u;
  qint64 sum = 0;
  for (int r = 0; r < rows; ++r) {
    const QRect rowBox(QPoint(left, y), QPoint(right, y + rowH));
    // Odd rows get their shading before the text and the rule, which would otherwise be painted
    // over. The null pen keeps the fill free of an outline, and the thin pen must come back for
    // the rule below the row.
    if (r % 2) {
      emf.Select(shade);
      emf.SelectStock(8);  // NULL_PEN
      emf.Rectangle(rowBox);
      emf.Select(thin);
    }
    const SampleRow row = NextRow(page, rows, r, seed);
    sum += row.amount;
    const QString (&cells)[5] = row.cells;
    for (int c = 0; c < 5; ++c) {
      if (c == 4) emf.SetTextAlign(kTaBaseline | kTaRight);
      text(body, fBody, c == 4 ? colX(5) - W.Mm(1.5) : colX(c) + W.Mm(1.5), y + rowH - W.Mm(1.8), cells[c]);
    }
    emf.SetTextAlign(kTaBaseline);
    emf.MoveTo(left, y + rowH);
    emf.LineTo(right, y + rowH);
    y += rowH;
  }
  // Drawn after the rows because only now is y the bottom of the table, and so that the shading
  // can't cover the lines. The top must stay equal to the y the table started at.
  for (int c = 0; c <= 5; ++c) {
    emf.MoveTo(colX(c), W.Mm(40));
    emf.LineTo(colX(c), y);
  }

  // Totals box and stamp.
  y += W.Mm(6);
  emf.Select(thick);
  // The shade brush is still selected from the rows, so without the null brush the totals box and
  // the stamp would both be filled.
  emf.SelectStock(5);
  emf.Rectangle(QRect(QPoint(colX(3), y), QPoint(right, y + W.Mm(10))));
  text(bold, fBold, colX(3) + W.Mm(2), y + W.Mm(6.5), QString::fromUtf16(u"Celkem za stránku:"));
  emf.SetTextAlign(kTaBaseline | kTaRight);
  text(bold, fBold, right - W.Mm(2), y + W.Mm(6.5),
       Money(sum));
  emf.SetTextAlign(kTaBaseline);
  emf.Select(red);
  emf.SetTextColor(QColor(200, 30, 30));
  const QRect stampBox(QPoint(left + W.Mm(5), y - W.Mm(2)), QSize(W.Mm(45), W.Mm(16)));
  emf.RoundRect(stampBox, W.Mm(4), W.Mm(4));
  text(stamp, fStamp, stampBox.left() + W.Mm(5), stampBox.bottom() - W.Mm(4), QStringLiteral("SCHVÁLENO"));
  emf.SetTextColor(Qt::black);

  // Footer.
  const int foot = W.Mm(pageH - 12);
  emf.Select(thin);
  emf.MoveTo(left, foot - W.Mm(5));
  emf.LineTo(right, foot - W.Mm(5));
  text(mono, fMono, left, foot, QStringLiteral("PELMX2/FAP-%1").arg(page, 4, 10, QLatin1Char('0')));
  emf.SetTextAlign(kTaBaseline | kTaCenter);
  text(body, fBody, (left + right) / 2, foot, QString::fromUtf16(u"Stránka %1 z %2").arg(page).arg(pageCount));
  emf.SetTextAlign(kTaBaseline | kTaRight);
  text(serif, fSerif, right, foot, QString::fromUtf16(u"Žluťoučký kůň úpěl ďábelské ódy"));
  for (quint32 h : {fTitle, fBody, fBold, fSerif, fMono, fStamp, thick, thin, shade, red, headBrush})
    emf.Delete(h);
  return emf.Finish();
}

// Fills an A4 page with 136 lines of six cells, 816 text outputs in all. At 2.05 mm per line
// starting from 10 mm, the text ends just short of 289 mm on a 297 mm page.
QByteArray OvDenseListingPage(int dpi) {
  TOvEmfWriter emf = TOvEmfWriter::A4(dpi);
  Writer W{emf, dpi};
  emf.SetMapMode(1);
  emf.SetBkMode(1);
  emf.SetTextAlign(kTaBaseline);
  TOvEmfFontSpec small{QStringLiteral("Arial"), -W.Pt(6), 0, 400};
  TOvEmfFontSpec mono{QStringLiteral("Courier New"), -W.Pt(6), 0, 400};
  const quint32 fSmall = emf.CreateFont(small), fMono = emf.CreateFont(mono);
  const quint32 thin = emf.CreatePen(0, 0, QColor(160, 160, 160));
  const int left = W.Mm(8), right = W.Mm(202), lineH = W.Mm(2.05);
  const double cols[] = {0, 0.1, 0.22, 0.5, 0.72, 0.86};
  // A fixed seed, so the same dpi gives the same listing each time.
  quint32 seed = 4242;
  int y = W.Mm(10);
  for (int line = 0; line < 136; ++line, y += lineH) {
    for (int c = 0; c < 6; ++c) {
      const bool number = c == 0 || c == 5;
      const TOvEmfFontSpec& f = number ? mono : small;
      emf.Select(number ? fMono : fSmall);
      // The value has at most seven digits and is padded to eight, so it always starts with a
      // zero. Only the chosen branch runs, so each cell takes exactly one draw.
      const QString cell = number ? QStringLiteral("%1").arg(Lcg(seed) % 10000000, 8, 10, QLatin1Char('0'))
                                  : QString::fromUtf16(c % 2 ? kSuppliers[Lcg(seed) % 8] : kItems[Lcg(seed) % 8]);
      emf.TextOut(left + int((right - left) * cols[c]), y, cell, OvGdiAdvances(f, cell));
    }
    if (line % 5 == 4) {
      emf.Select(thin);
      emf.MoveTo(left, y + W.Mm(0.6));
      emf.LineTo(right, y + W.Mm(0.6));
    }
  }
  for (quint32 h : {fSmall, fMono, thin}) emf.Delete(h);
  return emf.Finish();
}

// Replays the page's random sequence without drawing it. The result holds five strings per row in
// column order, 160 for a portrait page and 110 for a landscape one; headings, totals and footer
// are not included.
QStringList OvSampleReportTableTexts(int page, bool landscape) {
  QStringList texts;
  const int rows = SampleRows(landscape);
  quint32 seed = quint32(page) * 7919u;
  for (int r = 0; r < rows; ++r) {
    const SampleRow row = NextRow(page, rows, r, seed);
    for (const QString& cell : row.cells) texts << cell;
  }
  return texts;
}
