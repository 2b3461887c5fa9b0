#pragma once
// Object records of a byte stream as JSON, and JSON back to the same bytes.
#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <stdexcept>

// A failure the tool reports in one line and exits non-zero for.
class OvRecordError : public std::runtime_error {
public:
  explicit OvRecordError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Every record of the bytes, in order. Parameter records are shown field by
// field; records of other registered classes as their bytes.
QJsonArray OvRecordsToJson(const QByteArray& bytes);
// The bytes of the records described by json (as OvRecordsToJson gives them).
QByteArray OvRecordsFromJson(const QJsonArray& records);
