#pragma once
// The text of a page picture, for finding words in a report: the characters
// of the page's text records in reading order (lines from the top, runs of a
// line from the left), with the place of every character on the page when
// it is to be highlighted. Only records are read; nothing is drawn.
#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QVector>

struct TOvPageText {
  // Runs of one line joined by a blank, lines by '\n'.
  QString text;
  // With places asked for: one per character of text, the character's cell
  // as a fraction of the page picture (0..1 across and down); a null
  // rectangle for the blanks and line breaks put between runs.
  QVector<QRectF> boxes;
};

// Reads the text records of one page's EMF. Text given as glyph numbers has
// no characters and is left out. Throws OvException("Metafile is not valid")
// for a header or record that does not hold what it states.
TOvPageText OvPageText(const QByteArray& emf, bool withBoxes = false);

// Start positions of the occurrences of what in text, each after the end of
// the one before; case is ignored unless matchCase. Letters with diacritics
// stay themselves ("kůň" does not find "kun").
QVector<int> OvFindInText(const QString& text, const QString& what, bool matchCase);

// The cells of text[start .. start + length) merged into one rectangle per
// line (the boxes of OvPageText).
QVector<QRectF> OvHitRects(const TOvPageText& page, int start, int length);
