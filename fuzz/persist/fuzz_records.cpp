// Reads object records from arbitrary bytes. Whatever reads without an error
// must write back and read again to the same bytes; everything else must fail
// with the reader's or the framework's errors only.
#include "uParams.h"

#include <QBuffer>
#include <cstdlib>

namespace {
void touchValues(const TOvParameter& p) {
  try {
    (void)p.AsString();
    (void)p.AsNeutralString();
    (void)p.AsVariant();
  } catch (const OvException&) {
  }
  for (int i = 0; i < p.GetLocalMemberCount(); ++i) touchValues(*p.GetParam(i));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvRegisterParameterClasses();
  QBuffer in;
  in.setData(reinterpret_cast<const char*>(data), qsizetype(size));
  in.open(QIODevice::ReadOnly);
  TOvReader reader(in);
  try {
    while (!reader.EndOfStream()) {
      std::unique_ptr<TOvPersistent> object = reader.ReadTopObject();
      const QByteArray once = object->SaveToByteArray().ArrayBytes();
      std::unique_ptr<TOvPersistent> again = OvStreamClassOf(OvStreamIdOf(object->ClassType())).Create();
      again->LoadFromByteArray(OvVariant::ByteArray(once));
      if (again->SaveToByteArray().ArrayBytes() != once) std::abort();
      if (auto* p = dynamic_cast<TOvParameter*>(object.get())) {
        touchValues(*p);
        if (p->Clone()->SaveToByteArray().ArrayBytes() != once) std::abort();
      }
    }
  } catch (const OvException&) {
    // malformed input is refused, which is all that is asked
  }
  return 0;
}
