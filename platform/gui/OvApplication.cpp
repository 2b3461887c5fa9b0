/*
 * Ties the life of a Qt dialog service to the application object and turns exceptions that escape
 * event delivery into an error box. The constructor installs its own service unless one is already
 * there, then loads Qt's translations for the default locale. Errors then run from notify to
 * showCurrentException, which asks the installed service to show them.
 */
#include "OvApplication.h"

#include "OvQtDialogService.h"

#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>
#include <exception>

OvApplication::OvApplication(int& argc, char** argv)
    : QApplication(argc, argv), qtDialogs_(std::make_unique<OvQtDialogService>()) {
  // Tests install their own service before the application exists; keep it.
  if (!OvDialogService::instance()) OvDialogService::install(qtDialogs_.get());
  installQtTranslations(QLocale());
}

bool OvApplication::installQtTranslations(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QCoreApplication::installTranslator(translator.release());  // parent owns it
}

OvApplication::~OvApplication() {
  // Withdrawn before qtDialogs_ is destroyed, so no dangling pointer stays installed; another
  // caller's service is left alone.
  if (OvDialogService::instance() == qtDialogs_.get()) OvDialogService::install(nullptr);
}

bool OvApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    showCurrentException();
  }
  // Reached after an exception: the event counts as not handled.
  return false;
}

void OvApplication::showCurrentException() {
  QString text;
  try {
    // Rethrows to learn the type; with no exception being handled this would terminate the
    // program.
    throw;
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("Unknown error");
  }
  const QString title = QApplication::applicationDisplayName().isEmpty() ? QApplication::applicationName()
                                                                         : QApplication::applicationDisplayName();
  if (auto* s = OvDialogService::instance())
    s->showError(title, text);
  else
    qWarning().noquote() << title << ":" << text;
}
