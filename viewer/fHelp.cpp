/*
 * Builds the help dialog: a read-only text box above one centred OK button. HelpLines supplies the
 * text as a list, and the constructor joins it with line breaks into the box. Both ways of
 * leaving, the button and Escape, end in accept(), so a caller gets the same result from either.
 */
#include "fHelp.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Adjacent literals without a comma between them form one entry, hence one line in the box; an
// empty QString gives a blank line.
QStringList TOvHelpForm::HelpLines() {
  return {
      QStringLiteral("Aplikace QVXView je určena k prohlížení a případnému tisku hotových tiskových náhledů "
                     "vytvořených v systému PELM X2."),
      QStringLiteral("Aby se soubor(y) náhledu zobrazil(y), stačí zavolat tento program s parametrem - např. takto"),
      QString(),
      QStringLiteral("QVXView faktura.QVX"),
      QString(),
      QStringLiteral("Je možné parametrů předat více, a pak se otevře i více záložek s náhledy."),
      QString(),
      QStringLiteral("Při první startu se tato aplikace ptá, zda se má k příponě QVX zaregistrovat tato aplikace. "),
      QStringLiteral("Pokud ji zaregistrujete, stačí pak jen na soubory typu QVX poklepat, a tato aplikace se sama "
                     "spustí a zobrazí daný soubor."),
      QStringLiteral("Pokud to neuděláte při prvním startu, máte možnost to udělat kdykoliv později funkcí "
                     "\"Registrace\"."),
  };
}

TOvHelpForm::TOvHelpForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OvHelpForm"));
  setWindowTitle(QStringLiteral("Nápověda"));
  resize(520, 360);

  memoHelp = new QPlainTextEdit(this);
  memoHelp->setObjectName(QStringLiteral("memoHelp"));
  memoHelp->setReadOnly(true);
  memoHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Wrapping is switched on by whoever shows the box, as the lines are long.
  memoHelp->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoHelp->setPlainText(HelpLines().join(u'\n'));

  btnOK = new QPushButton(QStringLiteral("&OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  // Lets Enter press OK.
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  // Equal stretches on both sides keep the button centred at whatever width the dialog has.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  // The stretch factor 1 gives spare height to the text; the button row keeps its own.
  layout->addWidget(memoHelp, 1);
  layout->addLayout(buttons);
}
