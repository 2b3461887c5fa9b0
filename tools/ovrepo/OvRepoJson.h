#pragma once
// The repository as JSON for ovrepo: stored values with their exact type
// (so that a dump loads back to the same values), their plain text for
// "get", and whole dumps of keys.
#include "OvVariant.h"
#include "iOrvexBase.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>

// A failure ovrepo reports on its error output.
class OvRepoError : public std::runtime_error {
public:
  explicit OvRepoError(const QString& message, int exitCode = 2)
      : std::runtime_error(message.toStdString()), ExitCode(exitCode) {}
  int ExitCode;
};

// {"type": ..., "value": ...}: the value with its variant type, exactly.
// Byte arrays are base64 ("low" when not 0) with the decoded object
// record beside them ("record") when they hold records; other arrays list
// their typed elements.
QJsonObject OvRepoValueToJson(const OvVariant& value);
// Raises OvRepoError for a malformed entry ("record" is ignored).
OvVariant OvRepoValueFromJson(const QJsonObject& entry);

// The text "ovrepo get" prints: text as it is, integers in decimal,
// booleans true/false, byte arrays in hexadecimal, other arrays as JSON.
QString OvRepoValueText(const OvVariant& value);

// Every root (or the one given) from key (the top when empty) down:
// {"format": "ovrepo", "version": 1, "roots": [{"root": n, "keys": [{"path",
// "values": [{"name", "type", "value"}...]}...]}...]}. Raises OvRepoError
// (exit code 1) when the key does not exist.
QJsonObject OvRepoDump(IOvComStorage& storage, std::optional<int> root, const QString& key);
// Puts a dump back: every key made, every value written as it was.
void OvRepoLoad(IOvComStorage& storage, const QJsonObject& dump);
