/*
 * Turns a stream of persistent records into a JSON array and back. On the way out, parameters
 * become nested objects through parameterToJson, while records of other classes keep their bytes
 * as hexadecimal text; on the way in, such bytes are written as given and parameters are rebuilt
 * by parameterFromJson and setValue. Where a JSON number could lose precision, an exact field
 * (extended, double or scaled) goes beside the value and wins on the way back. Both directions
 * register the parameter classes first, and input they recognise as bad ends in OvRecordError.
 */
#include "OvRecordJson.h"

#include "OvAnsi.h"
#include "uParams.h"

#include <QBuffer>
#include <QJsonObject>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {
QString hexOf(const QByteArray& b) { return QString::fromLatin1(b.toHex()); }

// Checks the text itself because fromHex skips characters it does not know: "0aF3" gives two
// bytes, "0a3" is refused for its odd length. A missing or non-text value reads as empty text and
// gives no bytes.
QByteArray bytesOfHex(const QJsonValue& v, const QString& what) {
  const QString text = v.toString();
  bool ok = text.size() % 2 == 0;
  // The range test must come first, since isxdigit is defined only for values that fit an unsigned
  // char.
  for (QChar c : text) ok = ok && c.unicode() < 128 && std::isxdigit(c.unicode());
  if (!ok) throw OvRecordError(QStringLiteral("%1 is not hexadecimal text").arg(what));
  return QByteArray::fromHex(text.toLatin1());
}

QByteArray valueBytes(const TOvParameter& p) {
  QByteArray b(p.ValueSize(), '\0');
  p.CopyValueTo(b.data(), int(b.size()));
  return b;
}

// JSON has no infinity or NaN, so those become null; the exact bytes written beside the value
// still carry them.
QJsonValue number(double d) { return std::isfinite(d) ? QJsonValue(d) : QJsonValue(); }

QJsonObject parameterToJson(const TOvParameter& p) {
  QJsonObject o;
  o["class"] = p.ClassName();
  o["id"] = OvStreamIdOf(p.ClassType());
  o["name"] = p.Name();
  o["kind"] = p.Kind();
  // A kind beyond the table is written without a name. kindName, type and typeName are there for
  // the reader; parameterFromJson does not look at them.
  if (p.Kind() < OvParamKindNames().size()) o["kindName"] = OvParamKindNames()[p.Kind()];
  o["type"] = p.TypeCode();
  o["typeName"] = OvParamTypeNames().value(p.TypeCode());
  // The counterpart of setValue: a class added to this chain needs a branch there too. A parameter
  // of none of these classes is written without a "value".
  if (dynamic_cast<const TOvStringParameter*>(&p)) {
    o["value"] = p.AsString();
  } else if (dynamic_cast<const TOvIntegerParameter*>(&p)) {
    o["value"] = p.AsInteger();
  } else if (dynamic_cast<const TOvBooleanParameter*>(&p)) {
    o["value"] = p.AsBoolean();
  } else if (auto* f = dynamic_cast<const TOvFloatParameter*>(&p)) {
    o["value"] = number(p.AsFloat());
    // The ten stored bytes hold more digits than the double in "value", so they are kept for an
    // exact return.
    o["extended"] = hexOf(QByteArray(reinterpret_cast<const char*>(f->Extended().Bytes.data()), 10));
  } else if (dynamic_cast<const TOvDateTimeParameter*>(&p)) {
    o["value"] = number(p.AsDateTime());
    o["double"] = hexOf(valueBytes(p));
  } else if (dynamic_cast<const TOvCurrencyParameter*>(&p)) {
    o["value"] = p.AsNeutralString();
    // Written as text because a JSON number is commonly read as a double, which is exact only up
    // to 2^53, while this is a 64-bit integer.
    o["scaled"] = QString::number(p.AsCurrency().Raw);
  } else if (dynamic_cast<const TOvGuidParameter*>(&p)) {
    o["value"] = OvGuidToString(p.AsGuid());
  } else if (auto* raw = dynamic_cast<const TOvRawParameter*>(&p)) {
    o["value"] = hexOf(raw->Bytes());
  }
  QJsonArray members;
  for (int i = 0; i < p.GetLocalMemberCount(); ++i) members.append(parameterToJson(*p.GetParam(i)));
  o["members"] = members;
  return o;
}

// The name decides, and "id" is consulted when no registered class has that name. With an id
// present, the error speaks of the id and not of the name.
const TOvClass& classOf(const QJsonObject& o) {
  const QString name = o.value("class").toString();
  for (const auto& e : OvStreamClasses())
    if (e.Class->ClassName() == name) return *e.Class;
  if (o.contains("id")) {
    if (const TOvClass* c = OvFindStreamClass(o.value("id").toInt())) return *c;
    throw OvRecordError(QStringLiteral("unknown class identifier %1").arg(o.value("id").toInt()));
  }
  throw OvRecordError(QStringLiteral("unknown class \"%1\"").arg(name));
}

// The value's bytes in their stored layout.
void setValueBytes(TOvParameter& p, const QJsonValue& v, const QString& what, int size) {
  const QByteArray b = bytesOfHex(v, what);
  // CopyValueFrom gets a plain pointer and a size, so the length is checked before the copy.
  if (b.size() != size) throw OvRecordError(QStringLiteral("%1 needs %2 bytes").arg(what).arg(size));
  p.CopyValueFrom(b.constData(), size);
}

// Missing or wrongly typed values do not fail for text, integers and booleans: the JSON
// conversions give empty text, 0 or false.
void setValue(TOvParameter& p, const QJsonObject& o) {
  const QJsonValue v = o.value("value");
  if (dynamic_cast<TOvStringParameter*>(&p)) {
    p.SetAsString(v.toString());
  } else if (dynamic_cast<TOvIntegerParameter*>(&p)) {
    p.SetAsInteger(v.toInt());
  } else if (dynamic_cast<TOvBooleanParameter*>(&p)) {
    p.SetAsBoolean(v.toBool());
  } else if (dynamic_cast<TOvFloatParameter*>(&p)) {
    // The exact bytes win over "value". Someone who edits the number by hand must remove
    // "extended" as well, or the edit has no effect; the same holds for "double" and "scaled"
    // below.
    if (o.contains("extended")) setValueBytes(p, o.value("extended"), "extended", 10);
    else p.SetAsFloat(v.toDouble());
  } else if (dynamic_cast<TOvDateTimeParameter*>(&p)) {
    if (o.contains("double")) setValueBytes(p, o.value("double"), "double", 8);
    else p.SetAsDateTime(v.toDouble());
  } else if (dynamic_cast<TOvCurrencyParameter*>(&p)) {
    if (o.contains("scaled")) {
      bool ok = false;
      const qlonglong raw = o.value("scaled").toString().toLongLong(&ok);
      if (!ok) throw OvRecordError(QStringLiteral("scaled is not an integer"));
      p.SetAsCurrency(OvCurrency::FromRaw(raw));
    } else {
      p.SetAsNeutralString(v.toString());
    }
  } else if (dynamic_cast<TOvGuidParameter*>(&p)) {
    GUID g;
    if (!OvTryStringToGuid(v.toString(), g)) throw OvRecordError(QStringLiteral("\"%1\" is not a GUID").arg(v.toString()));
    p.SetAsGuid(g);
  } else if (dynamic_cast<TOvRawParameter*>(&p)) {
    p.SetAsString(OvFromAnsi(bytesOfHex(v, "value")));  // every byte survives the code page
  }
}

// Builds the parameter, sets its value, then builds its members depth first and hands each to its
// parent. An exception on the way frees what was built so far through the unique_ptr. Without
// "members" the parameter simply has none.
std::unique_ptr<TOvParameter> parameterFromJson(const QJsonObject& o, const TOvClass& cls) {
  std::unique_ptr<TOvParameter> p = TOvParameter::Create(cls, o.value("name").toString(), uint8_t(o.value("kind").toInt()));
  setValue(*p, o);
  for (const QJsonValue& m : o.value("members").toArray()) {
    const QJsonObject mo = m.toObject();
    const TOvClass& mc = classOf(mo);
    if (!mc.InheritsFrom(TOvParameter::StaticClass()))
      throw OvRecordError(QStringLiteral("a member must be a parameter, not %1").arg(mc.ClassName()));
    p->Add(parameterFromJson(mo, mc));
  }
  return p;
}
}  // namespace

QJsonArray OvRecordsToJson(const QByteArray& bytes) {
  OvRegisterParameterClasses();
  QBuffer in;
  in.setData(bytes);
  in.open(QIODevice::ReadOnly);
  QJsonArray out;
  TOvReader reader(in);
  while (!reader.EndOfStream()) {
    // Kept for two uses: cutting out the raw bytes of a record that is not a parameter, and naming
    // the offset in errors.
    const qint64 start = reader.Position();
    try {
      std::unique_ptr<TOvPersistent> object = reader.ReadTopObject();
      if (auto* p = dynamic_cast<TOvParameter*>(object.get())) {
        out.append(parameterToJson(*p));
      } else {
        QJsonObject o;
        o["class"] = object->ClassName();
        o["id"] = OvStreamIdOf(object->ClassType());
        // The reader's position has moved past the record, so the difference is its length: start
        // 40 and position 100 give the 60 bytes from offset 40.
        o["bytes"] = hexOf(bytes.mid(start, reader.Position() - start));
        out.append(o);
      }
    } catch (const EReadError& e) {
      // The message text is what tells an early end of input from other read errors, so this
      // depends on its exact wording. The record number in the error counts from 1, as out holds
      // the finished records.
      const QString why = e.message() == QStringLiteral("Stream read error") ? QStringLiteral("truncated record")
                                                                             : QStringLiteral("malformed record");
      throw OvRecordError(QStringLiteral("%1 %2 at offset %3 (%4 reached)")
                              .arg(why).arg(out.size() + 1).arg(start).arg(reader.Position()));
    } catch (const OvError& e) {
      // This code is reported as an unknown class identifier; other framework errors pass on their
      // own message with the record's place.
      if (e.Code == 1750)
        throw OvRecordError(QStringLiteral("unknown class identifier in record %1 at offset %2 (before offset %3)")
                                .arg(out.size() + 1).arg(start).arg(reader.Position()));
      throw OvRecordError(QStringLiteral("record %1 at offset %2: %3").arg(out.size() + 1).arg(start).arg(e.message()));
    }
  }
  return out;
}

QByteArray OvRecordsFromJson(const QJsonArray& records) {
  OvRegisterParameterClasses();
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  TOvWriter writer(out);
  for (const QJsonValue& v : records) {
    if (!v.isObject()) throw OvRecordError(QStringLiteral("every record must be a JSON object"));
    const QJsonObject o = v.toObject();
    if (o.contains("bytes")) {
      // Called for its exception alone: bytes are written unchanged, but a record that names an
      // unknown class is still refused.
      classOf(o);
      writer.WriteBytes(bytesOfHex(o.value("bytes"), "bytes"));
      continue;
    }
    const TOvClass& cls = classOf(o);
    if (!cls.InheritsFrom(TOvParameter::StaticClass()))
      throw OvRecordError(QStringLiteral("%1 records are given as \"bytes\"").arg(cls.ClassName()));
    writer.WritePersistent(*parameterFromJson(o, cls));
  }
  // The writer buffers, so without this the end of the output could be missing from the returned
  // bytes.
  writer.FlushBuffer();
  return out.data();
}
