/*
 * An SQL editor that keeps its own undo history in place of Scintilla's. Scintilla reports each
 * text change to modified(), and record() collects the changes into the open step or starts a new
 * one. User actions arriving in event() close the open step, so everything one action causes is
 * undone together. undo() and redo() replay a step through apply() and move it between the two
 * stacks; replaying_ keeps those edits from being recorded again.
 */
#include "uSqlEditor.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexersql.h>

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>

namespace {

// The component's own commands are keywords too.
class TOvSqlLexer : public QsciLexerSQL {
public:
  using QsciLexerSQL::QsciLexerSQL;
  // Words of set 5 get the style KeywordSet5, which is why that style is among the bold ones
  // below.
  const char* keywords(int set) const override {
    if (set == 5) return "export import term";
    return QsciLexerSQL::keywords(set);
  }
};

const int kCommentStyles[] = {QsciLexerSQL::Comment, QsciLexerSQL::CommentLine, QsciLexerSQL::CommentDoc,
                              QsciLexerSQL::PlusComment, QsciLexerSQL::CommentLineHash,
                              QsciLexerSQL::CommentDocKeyword, QsciLexerSQL::CommentDocKeywordError};
const int kKeywordStyles[] = {QsciLexerSQL::Keyword, QsciLexerSQL::PlusKeyword, QsciLexerSQL::KeywordSet5};

// Builds a key in the form QsciCommand uses, the Qt key combined with its modifiers. Other
// modifier bits, such as the keypad's, are masked out because they would spoil the comparison with
// the saved keys.
int keyCode(const QKeyEvent& e) {
  const Qt::KeyboardModifiers mods =
      e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return e.key() | int(mods);
}

} // namespace

TOvSqlEditor::TOvSqlEditor(QWidget* parent) : QsciScintilla(parent) {
  setUpLexer();
  setUtf8(true);
  setMarginWidth(0, 0);
  setMarginWidth(1, 0);
  // The horizontal scroll bar only when a line is longer than the window.
  SendScintilla(SCI_SETSCROLLWIDTH, 1L);
  SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1L);
  takeOverUndoKeys();
  // The history is ours (it keeps ten steps); Scintilla's would keep all.
  SendScintilla(SCI_SETUNDOCOLLECTION, 0L);
  // Empties what was collected before collection was switched off, so no stale entries stay
  // behind.
  SendScintilla(SCI_EMPTYUNDOBUFFER);
  connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int position, int type, const char* text, int length, int, int, int, int, int, int) {
            modified(position, type, text, length);
          });
}

void TOvSqlEditor::setUpLexer() {
  auto* lexer = new TOvSqlLexer(this);
  lexer->setFoldComments(false);
  lexer->setBackslashEscapes(false);  // SQL doubles its quotes
  QFont base = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  lexer->setDefaultFont(base);
  // The base font goes to all these styles first; the italic and bold loops then override some of
  // them, so they must come later.
  for (int style = 0; style <= 24; ++style) lexer->setFont(base, style);
  QFont italic = base;
  italic.setItalic(true);
  for (int style : kCommentStyles) lexer->setFont(italic, style);
  QFont bold = base;
  bold.setBold(true);
  for (int style : kKeywordStyles) lexer->setFont(bold, style);
  // The lexer leaves some letters of Czech names in its default style;
  // they must look like the rest of the name.
  lexer->setColor(lexer->color(QsciLexerSQL::Identifier), QsciLexerSQL::Default);
  setLexer(lexer);
}

// Scintilla's own undo and redo commands would find an empty history; their
// keys run ours instead.
void TOvSqlEditor::takeOverUndoKeys() {
  auto takeOver = [this](QsciCommand::Command which, QList<int>& keys) {
    QsciCommand* cmd = standardCommands()->find(which);
    if (!cmd) return;
    // A key of 0 means that none is assigned. The keys are saved before they are cleared below,
    // and keyPressEvent then looks for them.
    for (int key : {cmd->key(), cmd->alternateKey()})
      if (key) keys << key;
    cmd->setKey(0);
    cmd->setAlternateKey(0);
  };
  takeOver(QsciCommand::Undo, undoKeys_);
  takeOver(QsciCommand::Redo, redoKeys_);
}

QStringList TOvSqlEditor::Lines() const {
  QString t = text();
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // An empty editor gives one empty line, not an empty list.
  return t.split(u'\n');
}

void TOvSqlEditor::SetLines(const QStringList& lines) {
  // The replacement is recorded like any other change, so the history can only be cleared after
  // it.
  ReplaceLines(lines);
  clearHistory();
}

void TOvSqlEditor::ReplaceLines(const QStringList& lines) {
  const QString joined = lines.join(u'\n');
  // Closing the step on both sides keeps the replacement apart from typing before and after it.
  // Equal text is not set again, which would leave a step that changes nothing.
  stepOpen_ = false;
  if (joined != text()) setText(joined);
  stepOpen_ = false;
}

void TOvSqlEditor::clearHistory() {
  undo_.clear();
  redo_.clear();
  stepOpen_ = false;
}

// type is a set of bits. A deletion arrives twice: before it, while the text can still be fetched,
// and after it, when the change is recorded. Positions and lengths count UTF-8 bytes, not
// characters.
void TOvSqlEditor::modified(int position, int type, const char* text, int length) {
  if (replaying_) return;
  if (type & SC_MOD_BEFOREDELETE) {
    // Scintilla tells the deleted text only while it collects undo itself.
    pendingDelete_ = bytes(position, position + length).left(length);
  } else if (type & SC_MOD_DELETETEXT) {
    record({false, position, pendingDelete_});
    pendingDelete_.clear();
  } else if (type & SC_MOD_INSERTTEXT) {
    // Copies the bytes by length, because the pointer is valid only during the notification.
    record({true, position, QByteArray(text, length)});
  }
}

void TOvSqlEditor::record(Change change) {
  // After a new edit the undone steps no longer fit the text.
  redo_.clear();
  if (!stepOpen_ || undo_.empty()) {
    undo_.emplace_back();
    stepOpen_ = true;
    while (int(undo_.size()) > kMaxUndo) undo_.pop_front();
  }
  // With ten steps kept, an eleventh drops the oldest from the front; the one just opened stays at
  // the back.
  undo_.back().append(std::move(change));
}

void TOvSqlEditor::apply(const Change& change, bool forward) {
  // Undoing reverses the kind of change: an insertion (true) with forward false gives a deletion,
  // and a deletion (false) with forward false an insertion. The caret ends behind inserted text,
  // so 3 bytes put in at 5 leave it at 8, or where the text was removed.
  const bool insert = change.insert == forward;
  const auto position = static_cast<unsigned long>(change.position);
  if (insert) SendScintilla(SCI_INSERTTEXT, position, change.text.constData());
  else SendScintilla(SCI_DELETERANGE, position, long(change.text.size()));
  SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(change.position + (insert ? change.text.size() : 0)));
}

void TOvSqlEditor::undo() {
  stepOpen_ = false;
  if (undo_.empty()) return;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  replaying_ = true;
  // Backwards, because each position is valid only for the text its predecessors left. Typing over
  // a selection records a deletion, then an insertion; undo removes the new text before it
  // restores the old.
  for (auto it = step.crbegin(); it != step.crend(); ++it) apply(*it, false);
  replaying_ = false;
  redo_.push_back(std::move(step));
}

void TOvSqlEditor::redo() {
  stepOpen_ = false;
  if (redo_.empty()) return;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  replaying_ = true;
  for (const Change& change : step) apply(change, true);
  replaying_ = false;
  undo_.push_back(std::move(step));
}

bool TOvSqlEditor::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::MouseButtonPress:
      // Closed before the base class handles the event, so the changes it causes open a new step.
      stepOpen_ = false;  // a new user action begins
      break;
    default:
      break;
  }
  return QsciScintilla::event(event);
}

void TOvSqlEditor::keyPressEvent(QKeyEvent* event) {
  const int key = keyCode(*event);
  if (undoKeys_.contains(key)) return undo();
  if (redoKeys_.contains(key)) return redo();
  QsciScintilla::keyPressEvent(event);
}

void TOvSqlEditor::contextMenuEvent(QContextMenuEvent* event) {
  // A command chosen from the menu, such as paste, becomes a step of its own.
  stepOpen_ = false;
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  if (!menu) return;
  // The menu asks Scintilla's history, which is empty; ours answers.
  const QList<QAction*> actions = menu->actions();
  if (actions.size() > 1) {
    actions[0]->setEnabled(!undo_.empty() && !isReadOnly());
    actions[1]->setEnabled(!redo_.empty() && !isReadOnly());
  }
  menu->exec(event->globalPos());
}

// Tab moves to the next control instead of going into the text.
bool TOvSqlEditor::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }
