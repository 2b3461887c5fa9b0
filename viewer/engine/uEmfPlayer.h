#pragma once
// A Windows Enhanced Metafile held in memory and played onto any QPainter
// (screen image, printer, PDF), stretched to a target rectangle.
#include <QByteArray>
#include <QRect>
#include <QRectF>
#include <memory>

class QPainter;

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
  void Play(QPainter& painter, const QRectF& target) const;

  // The picture frame in reference-device pixels: what Play maps onto target.
  QRectF FrameInDevice() const;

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
