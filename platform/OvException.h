#pragma once
// Base of every exception of the framework and its platform layer: a message
// and a help context. what() gives the message as UTF-8.
#include <QByteArray>
#include <QString>
#include <exception>

class OvException : public std::exception {
public:
  OvException() = default;
  explicit OvException(QString message, int helpContext = 0)
      : message_(std::move(message)), helpContext_(helpContext) { cache(); }
  const QString& message() const { return message_; }
  int helpContext() const { return helpContext_; }
  const char* what() const noexcept override { return utf8_.constData(); }

protected:
  void setMessage(QString m) { message_ = std::move(m); cache(); }
  void setHelpContext(int h) { helpContext_ = h; }

private:
  void cache() { utf8_ = message_.toUtf8(); }
  QString message_;
  QByteArray utf8_;
  int helpContext_ = 0;
};
