#pragma once
// Device-independent bitmaps as stored in metafile records: every header
// field and every row is checked against the bytes actually present.
#include <QImage>
#include <QVector>

// Decodes a DIB (BITMAPINFO + bits) of 1/4/8/16/24/32 bits per pixel,
// uncompressed, RLE4/RLE8 or bit fields; usage 1 means the colour table
// indexes palette. Returns a null image for what cannot be shown, and
// throws "Metafile is not valid" when the stated sizes exceed the data.
// At most scans rows are decoded when scans > 0 (SetDIBitsToDevice). With
// alpha, 32-bit pixels keep their (premultiplied) alpha (AlphaBlend).
QImage OvDecodeDib(const uchar* bmi, quint32 bmiSize, const uchar* bits, quint32 bitsSize,
                   quint32 usage, const QVector<QRgb>& palette, quint32 scans = 0, bool alpha = false);
