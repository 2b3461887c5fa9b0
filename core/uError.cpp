#include "uError.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QStringList>

int OvDisconnectedFromServer = 0;

namespace {
QMutex g_traceLock;
QStringList g_trace;
}

QStringList OvErrorTrace() {
  QMutexLocker lock(&g_traceLock);
  return g_trace;
}

OvError::OvError(int code, int level) : OvError(Deferred{}, code, level) { init(nullptr); }

OvError::OvError(int code, const QVariantList& args, int level) : OvError(Deferred{}, code, level) { init(&args); }

OvError::OvError(Deferred, int code, int level) : Code(code), Level(level) { setHelpContext(code); }

void OvError::init(const QVariantList* args) {
  QString text = LookupMessage();
  if (args) {
    try {
      text = OvFormat(text, *args);
    } catch (const std::exception&) {
      // The unformatted text is still worth showing.
    }
  }
  setMessage(text);
  QMutexLocker lock(&g_traceLock);
  g_trace.append(text);
}

QString OvError::LookupMessage() const {
  // Minimal lookup; the message file reader lives here too.
  return QStringLiteral("(%1) BEZ POPISU").arg(Code);
}

OvOleError::OvOleError(int code, int oleCode, int level) : OvError(Deferred{}, code, level), OleCode(oleCode) {
  init(nullptr);
}

QString OvOleError::LookupMessage() const {
  return OvError::LookupMessage() + QStringLiteral(" (OLE=$%1)").arg(uint32_t(OleCode), 8, 16, QChar(u'0')).toUpper();
}

QString OvFormat(const QString& format, const QVariantList& args) {
  // Simplified until the full formatter lands: %s and %d in order.
  QString out;
  int next = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c != u'%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const QChar f = format.at(++i);
    if (f == u'%') {
      out += u'%';
      continue;
    }
    if (next >= args.size()) throw OvException(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
    out += args.at(next++).toString();
  }
  return out;
}
