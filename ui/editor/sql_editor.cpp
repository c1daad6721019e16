#include "ui/editor/sql_editor.h"

#include "ui/editor/sql_lexer.h"

#include <QKeyEvent>
#include <QTimer>

namespace sqlpane::ui {

SqlEditor::SqlEditor(QWidget* parent) : QsciScintilla(parent), lexer_(new SqlLexer(this)) {
    setUtf8(true);
    setEolMode(EolUnix);
    QFont font(QStringLiteral("calibiri"));
    font.setPointSize(14);
    setFont(font);
    lexer_->setDefaultFont(font);
    lexer_->setFont(font);
    setLexer(lexer_);
    setPaper(SqlLexer::background);

    // Line numbers, and the current line faintly marked.
    setMarginType(0, NumberMargin);
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginsBackgroundColor(QColor(0x17, 0x1a, 0x21));
    setMarginsForegroundColor(QColor(0x8b, 0x93, 0xa7));
    setCaretLineVisible(true);
    setCaretLineBackgroundColor(QColor(0x26, 0x2b, 0x36));
    setCaretForegroundColor(QColor(0xdc, 0xdf, 0xe4));
    setSelectionBackgroundColor(QColor(0x36, 0x4a, 0x82));
    setBraceMatching(SloppyBraceMatch);
    setMatchedBraceBackgroundColor(QColor(0x3b, 0x42, 0x61));
    setMatchedBraceForegroundColor(QColor(0xff, 0xff, 0xff));
    setUnmatchedBraceForegroundColor(QColor(0xff, 0x6b, 0x6b));
    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setTabWidth(4);
    setTabIndents(true);
    setBackspaceUnindents(true);
    setWrapMode(WrapNone);

    // The error's marks, and the flash of a statement that ran.
    error_marker_ = markerDefine(RightTriangle);
    setMarkerBackgroundColor(QColor(0xff, 0x6b, 0x6b), error_marker_);
    setMarginMarkerMask(0, 0);
    setMarginType(1, SymbolMargin);
    setMarginWidth(1, 14);
    setMarginMarkerMask(1, 1 << error_marker_);
    error_indicator_ = indicatorDefine(SquiggleIndicator);
    setIndicatorForegroundColor(QColor(0xff, 0x6b, 0x6b), error_indicator_);
    flash_indicator_ = indicatorDefine(FullBoxIndicator);
    setIndicatorForegroundColor(QColor(0x7a, 0xa2, 0xf7, 90), flash_indicator_);
    setIndicatorDrawUnder(true, flash_indicator_);

    connect(this, &QsciScintilla::textChanged, this, [this] {
        if (error_line_ >= 0)
            clear_error();
    });
}

void SqlEditor::setPlainText(const QString& text) {
    selectAll();
    replaceSelectedText(text);
    move_to_end();
}

void SqlEditor::move_to_end() {
    const int last = lines() - 1;
    setCursorPosition(last, static_cast<int>(SendScintilla(SCI_GETLINEENDPOSITION, last) -
                                             SendScintilla(SCI_POSITIONFROMLINE, last)));
}

std::string SqlEditor::utf8_text() const {
    const long length = SendScintilla(SCI_GETLENGTH);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0) {
        std::string with_nul(static_cast<std::size_t>(length) + 1, '\0');
        SendScintilla(SCI_GETTEXT, static_cast<unsigned long>(length + 1), with_nul.data());
        bytes.assign(with_nul.data(), static_cast<std::size_t>(length));
    }
    return bytes;
}

std::size_t SqlEditor::cursor_offset() const {
    return static_cast<std::size_t>(SendScintilla(SCI_GETCURRENTPOS));
}

bool SqlEditor::selection_offsets(std::size_t& from, std::size_t& to) const {
    const long start = SendScintilla(SCI_GETSELECTIONSTART),
               end = SendScintilla(SCI_GETSELECTIONEND);
    from = static_cast<std::size_t>(start);
    to = static_cast<std::size_t>(end);
    return end > start;
}

int SqlEditor::line_of(std::size_t offset) const {
    return static_cast<int>(
        SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(offset)));
}

void SqlEditor::toggle_comment() {
    int line_from = 0, index_from = 0, line_to = 0, index_to = 0;
    if (hasSelectedText()) {
        getSelection(&line_from, &index_from, &line_to, &index_to);
        if (index_to == 0 && line_to > line_from)
            --line_to; // a selection ending at a line's start leaves that line out
    } else {
        getCursorPosition(&line_from, &index_from);
        line_to = line_from;
    }
    static const QString mark = QStringLiteral("-- ");
    bool all_commented = true;
    for (int l = line_from; l <= line_to && all_commented; ++l) {
        const QString t = text(l).trimmed();
        all_commented = t.isEmpty() || t.startsWith(QStringLiteral("--"));
    }
    beginUndoAction();
    for (int l = line_from; l <= line_to; ++l) {
        const QString t = text(l);
        int indent = 0;
        while (indent < t.size() &&
               (t[indent] == QLatin1Char(' ') || t[indent] == QLatin1Char('\t')))
            ++indent;
        if (all_commented) {
            const QString rest = t.mid(indent);
            if (!rest.startsWith(QStringLiteral("--")))
                continue;
            const int cut = rest.startsWith(mark) ? 3 : 2;
            setSelection(l, indent, l, indent + cut);
            removeSelectedText();
        } else if (!t.trimmed().isEmpty()) {
            insertAt(mark, l, indent);
        }
    }
    endUndoAction();
}

void SqlEditor::flash(std::size_t from, std::size_t to) {
    SendScintilla(SCI_SETINDICATORCURRENT, flash_indicator_);
    SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from),
                  static_cast<long>(to - from));
    QTimer::singleShot(400, this, [this] {
        SendScintilla(SCI_SETINDICATORCURRENT, flash_indicator_);
        SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, SendScintilla(SCI_GETLENGTH));
    });
}

void SqlEditor::mark_error(int line, int column) {
    clear_error();
    if (line < 0 || line >= lines())
        return;
    const long line_start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long line_end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    const long from = std::min(line_start + std::max(0, column), line_end);
    markerAdd(line, error_marker_);
    SendScintilla(SCI_SETINDICATORCURRENT, error_indicator_);
    SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from),
                  std::max(1L, line_end - from));
    error_line_ = line;
    SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(from));
    ensureLineVisible(line);
}

void SqlEditor::clear_error() {
    markerDeleteAll(error_marker_);
    SendScintilla(SCI_SETINDICATORCURRENT, error_indicator_);
    SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, SendScintilla(SCI_GETLENGTH));
    error_line_ = -1;
}

namespace {

// The editor's own keys beyond the library's.
bool own_key(const QKeyEvent& key) {
    if (key.modifiers() != Qt::ControlModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_Slash:
    case Qt::Key_F:
    case Qt::Key_H:
    case Qt::Key_G:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SqlEditor::event(QEvent* event) {
    // Claimed ahead of any shortcut, so they arrive as key presses.
    if (event->type() == QEvent::ShortcutOverride && own_key(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QsciScintilla::event(event);
}

void SqlEditor::keyPressEvent(QKeyEvent* event) {
    if (own_key(*event)) {
        switch (event->key()) {
        case Qt::Key_Slash:
            toggle_comment();
            break;
        case Qt::Key_F:
            emit find_requested();
            break;
        case Qt::Key_H:
            emit replace_requested();
            break;
        default:
            emit go_to_line_requested();
            break;
        }
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !isListActive())
        emit escape_pressed();
    // A Control chord the library does not bind types nothing.
    const auto mods = event->modifiers();
    if (mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier) &&
        !event->text().isEmpty()) {
        QKeyEvent bare(event->type(), event->key(), mods, QString(), event->isAutoRepeat(),
                       static_cast<quint16>(event->count()));
        QsciScintilla::keyPressEvent(&bare);
        event->setAccepted(bare.isAccepted());
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

} // namespace sqlpane::ui
