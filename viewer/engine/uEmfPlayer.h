#pragma once
// A Windows Enhanced Metafile held in memory and played onto any QPainter
// (screen image, printer, PDF), stretched to a target rectangle.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <map>
#include <memory>

class QPainter;

// Records a playing did not carry out, by record type, with their counts.
using TOvEmfSkipped = std::map<quint32, int>;
// "EMR_MASKBLT 2, EMR_PLGBLT 1"; empty when nothing was skipped.
QString OvEmfSkippedText(const TOvEmfSkipped& skipped);

class TOvMetafile {
public:
  // Checks the header and the chain of record lengths; throws
  // OvException("Metafile is not valid") when either is malformed.
  static std::unique_ptr<TOvMetafile> FromBytes(const QByteArray& emf);

  QRect Bounds() const { return bounds_; }  // header bounds (device units)
  QRect Frame() const { return frame_; }    // header frame (0.01 mm)
  QSize DeviceSize() const { return device_; }       // reference device, pixels
  QSize DeviceMillimeters() const { return millimeters_; }
  int RecordCount() const { return records_; }
  int Handles() const { return handles_; }
  const QByteArray& Bytes() const { return data_; }

  // Plays every record stretched onto target (painter coordinates). Honors
  // the painter's clip and transform, so a caller paints one tile by
  // translating and clipping. A malformed record stops playing and throws
  // OvException("Metafile is not valid"); the painter is left as it was.
  // Records the player does not support are passed over and, when skipped
  // is given, counted there.
  void Play(QPainter& painter, const QRectF& target, TOvEmfSkipped* skipped = nullptr) const;

  // The picture frame in reference-device pixels: what Play maps onto target.
  QRectF FrameInDevice() const;

  // The whole picture stretched onto a white image of size pixels,
  // anti-aliased as the preview draws it.
  QImage Picture(QSize size) const;

private:
  TOvMetafile() = default;
  QByteArray data_;
  QRect bounds_;
  QRect frame_;
  QSize device_;
  QSize millimeters_;
  int handles_ = 0;
  int records_ = 0;
};

// The error text of a page picture that cannot be played.
inline constexpr const char* OvMetafileInvalid = "Metafile is not valid";
