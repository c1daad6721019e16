/*
 * Presents the SQL editor's text to screen readers and similar tools through Qt's accessibility
 * interfaces. Those count in UTF-16 units as QString does, while Scintilla counts bytes, so
 * offsets pass through position_of on the way in and offset_of on the way out. install() registers
 * the factory that creates an EditorAccessible for an SqlEditor. The lookups of text at, before
 * and after an offset share boundaries(), which works in byte positions, and all changes to the
 * text end in replaceText.
 */
#include "ui/editor/editor_accessible.h"

#include "ui/editor/sql_editor.h"

#include <QAccessible>

namespace sqlpane::ui {
namespace {

using Sci = QsciScintillaBase;

QAccessibleInterface* make_accessible(const QString&, QObject* object) {
    // Null for any other object lets Qt go on to its other factories.
    if (auto* editor = qobject_cast<SqlEditor*>(object))
        return new EditorAccessible(editor);
    return nullptr;
}

} // namespace

EditorAccessible::EditorAccessible(SqlEditor* editor)
    : QAccessibleWidget(editor, QAccessible::EditableText) {
    // position_of and offset_of ask for line starts in UTF-16 units, and Scintilla keeps that
    // index only once it has been allocated.
    editor->SendScintilla(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
}

void EditorAccessible::install() {
    // The static's initializer runs once, so further calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(make_accessible);
        return true;
    }();
    (void)installed;
}

// Null once the widget is gone, which is why the public methods test it first.
SqlEditor* EditorAccessible::editor() const {
    return qobject_cast<SqlEditor*>(object());
}

// The base class knows nothing of the two text interfaces. The casts are needed because each base
// can lie at a different address, which a plain void* from `this` would miss.
void* EditorAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State EditorAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString EditorAccessible::text(QAccessible::Text t) const {
    // The value is the whole text; name, description and the rest come from the base class.
    if (t == QAccessible::Value && editor())
        return editor()->text();
    return QAccessibleWidget::text(t);
}

long EditorAccessible::position_of(int offset) const {
    SqlEditor* e = editor();
    const long line =
        e->SendScintilla(Sci::SCI_LINEFROMINDEXPOSITION, offset, Sci::SC_LINECHARACTERINDEX_UTF16);
    const long line_offset =
        e->SendScintilla(Sci::SCI_INDEXPOSITIONFROMLINE, line, Sci::SC_LINECHARACTERINDEX_UTF16);
    const long line_start = e->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
    return e->SendScintilla(Sci::SCI_POSITIONRELATIVECODEUNITS, line_start, offset - line_offset);
}

int EditorAccessible::offset_of(long position) const {
    SqlEditor* e = editor();
    const long line = e->SendScintilla(Sci::SCI_LINEFROMPOSITION, position);
    const long line_start = e->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
    const long line_offset =
        e->SendScintilla(Sci::SCI_INDEXPOSITIONFROMLINE, line, Sci::SC_LINECHARACTERINDEX_UTF16);
    return static_cast<int>(line_offset +
                            e->SendScintilla(Sci::SCI_COUNTCODEUNITS, line_start, position));
}

void EditorAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    SqlEditor* e = editor();
    // Only index 0 exists. Otherwise, or with nothing selected, both offsets stay 0.
    if (selectionIndex != 0 || !e || !e->hasSelectedText())
        return;
    *startOffset = offset_of(e->SendScintilla(Sci::SCI_GETSELECTIONSTART));
    *endOffset = offset_of(e->SendScintilla(Sci::SCI_GETSELECTIONEND));
}

int EditorAccessible::selectionCount() const {
    return editor() && editor()->hasSelectedText() ? 1 : 0;
}

// At most one selection is reported, so adding one replaces what was selected.
void EditorAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void EditorAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0 && editor())
        editor()->SendScintilla(Sci::SCI_CLEARSELECTIONS);
}

void EditorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0 || !editor())
        return;
    // The caret goes to the end offset, the anchor to the start.
    editor()->SendScintilla(Sci::SCI_SETSEL, position_of(startOffset), position_of(endOffset));
}

int EditorAccessible::cursorPosition() const {
    return editor() ? offset_of(editor()->SendScintilla(Sci::SCI_GETCURRENTPOS)) : 0;
}

// Besides moving the caret, this drops the selection and scrolls the caret into view.
void EditorAccessible::setCursorPosition(int position) {
    if (editor())
        editor()->SendScintilla(Sci::SCI_GOTOPOS, position_of(position));
}

QString EditorAccessible::text(int startOffset, int endOffset) const {
    SqlEditor* e = editor();
    // An empty or reversed range ends here, before the positions are cast to unsigned.
    if (!e || endOffset <= startOffset)
        return {};
    return QString::fromStdString(
        e->utf8_between(static_cast<std::size_t>(position_of(startOffset)),
                        static_cast<std::size_t>(position_of(endOffset))));
}

// The length in bytes is converted like any position, so "é" counts as one character and not two.
int EditorAccessible::characterCount() const {
    SqlEditor* e = editor();
    return e ? offset_of(e->SendScintilla(Sci::SCI_GETLENGTH)) : 0;
}

QRect EditorAccessible::characterRect(int offset) const {
    SqlEditor* e = editor();
    if (!e)
        return {};
    const long position = position_of(offset);
    const int x = static_cast<int>(e->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, position));
    const int y = static_cast<int>(e->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, position));
    const int height = static_cast<int>(e->SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));
    const long next = e->SendScintilla(Sci::SCI_POSITIONAFTER, position);
    const int right = static_cast<int>(e->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, next));
    // The width is the distance to the next character. At a line end that one starts further left,
    // for example x = 200 and right = 40, so the width is held to at least 1. The result is in
    // screen coordinates.
    return QRect(e->viewport()->mapToGlobal(QPoint(x, y)), QSize(std::max(1, right - x), height));
}

int EditorAccessible::offsetAtPoint(const QPoint& point) const {
    SqlEditor* e = editor();
    if (!e)
        return -1;
    const QPoint at = e->viewport()->mapFromGlobal(point);
    const long position = e->SendScintilla(Sci::SCI_POSITIONFROMPOINTCLOSE, at.x(), at.y());
    // Scintilla gives -1 for a point that is not close to any text, and that is passed on without
    // conversion.
    return position < 0 ? -1 : offset_of(position);
}

void EditorAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // Scintilla takes the less important end first: if the range doesn't fit, the start is what
    // stays in view.
    if (editor())
        editor()->SendScintilla(Sci::SCI_SCROLLRANGE, position_of(endIndex),
                                position_of(startIndex));
}

QString EditorAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset + 1;
    // No attributes are reported, and the range covers just the one character: offset 7 gives 7 to
    // 8.
    return {};
}

namespace {

// The byte range of the line, word or character around a position.
bool boundaries(SqlEditor* e, long position, QAccessible::TextBoundaryType type, long& from,
                long& to) {
    // Returns false when there is no such unit here; `from` and `to` may have been overwritten
    // even then.
    switch (type) {
    case QAccessible::CharBoundary:
        from = position;
        to = e->SendScintilla(Sci::SCI_POSITIONAFTER, position);
        return to > from;
    case QAccessible::WordBoundary:
        // The 1 makes only word characters count, so a position between two spaces gives an empty
        // range and false.
        from = e->SendScintilla(Sci::SCI_WORDSTARTPOSITION, position, 1);
        to = e->SendScintilla(Sci::SCI_WORDENDPOSITION, position, 1);
        return to > from;
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        const long line = e->SendScintilla(Sci::SCI_LINEFROMPOSITION, position);
        from = e->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
        // The range includes the line's end characters. For the last line this is the end of the
        // text, so an empty last line yields false.
        to = e->SendScintilla(Sci::SCI_POSITIONFROMLINE, line + 1);
        return to > from;
    }
    case QAccessible::NoBoundary:
        from = 0;
        to = e->SendScintilla(Sci::SCI_GETLENGTH);
        return true;
    default:
        return false;
    }
}

} // namespace

QString EditorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                       int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = -1;
    SqlEditor* e = editor();
    long from = 0, to = 0;
    // On failure both offsets stay -1, which tells the caller that nothing was found.
    if (!e || !boundaries(e, position_of(offset), boundaryType, from, to))
        return {};
    *startOffset = offset_of(from);
    *endOffset = offset_of(to);
    return text(*startOffset, *endOffset);
}

QString EditorAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = -1;
    SqlEditor* e = editor();
    long from = 0, to = 0;
    if (!e || !boundaries(e, position_of(offset), boundaryType, from, to) || from == 0)
        return {};
    // One character back from the start of this unit lies in the one before. In "ab cd" with
    // words, offset 4 has its word at 3, the step back gives 2, and the word found there is "ab".
    const long before = e->SendScintilla(Sci::SCI_POSITIONBEFORE, from);
    if (!boundaries(e, before, boundaryType, from, to))
        return {};
    return textAtOffset(offset_of(from), boundaryType, startOffset, endOffset);
}

QString EditorAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = -1;
    SqlEditor* e = editor();
    // `to` is exclusive, so for lines it is already the start of the next one: in "a\nb" the first
    // line ends at 2. At the end of the text nothing follows.
    long from = 0, to = 0;
    if (!e || !boundaries(e, position_of(offset), boundaryType, from, to) ||
        to >= e->SendScintilla(Sci::SCI_GETLENGTH))
        return {};
    return textAtOffset(offset_of(to), boundaryType, startOffset, endOffset);
}

void EditorAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

// An empty range at the offset makes the replacement a pure insertion.
void EditorAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void EditorAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    SqlEditor* e = editor();
    // Tested before the selection is set, so that a refused edit leaves the user's selection
    // alone.
    if (!e || e->isReadOnly())
        return;
    // The replacement works on the selection, so whatever the user had selected is given up for
    // the range.
    e->SendScintilla(Sci::SCI_SETSEL, position_of(startOffset), position_of(endOffset));
    e->replaceSelectedText(text);
}

} // namespace sqlpane::ui
