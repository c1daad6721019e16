/*
 * A Scintilla editor set up for SQL, with completion, comment toggling, error marks and a brief
 * flash of a range. A typed character arrives as a notification and leads to complete(), which
 * shows a list; a pick from it comes back as another notification and may go through insert_name.
 * Offsets and positions are UTF-8 bytes and lines count from 0. Which modification notifications
 * arrive depends on mod_events_, which follows whether accessibility is active, so the handlers
 * must work with the smaller set too.
 */
#include "ui/editor/sql_editor.h"

#include "ui/editor/editor_accessible.h"
#include "ui/editor/sql_lexer.h"

#include <QKeyEvent>
#include <QTimer>

namespace sqlpane::ui {

SqlEditor::SqlEditor(QWidget* parent) : QsciScintilla(parent), lexer_(new SqlLexer(this)) {
    EditorAccessible::install();
    // Makes Scintilla's positions count UTF-8 bytes, which utf8_between, mark_error and the
    // completion code rely on.
    setUtf8(true);
    setEolMode(EolUnix);
    QFont font(QStringLiteral("calibiri"));
    font.setStyleHint(QFont::SansSerif); // where the family is missing, a sans-serif
    font.setPointSize(14);
    setFont(font);
    // The lexer's styles carry fonts of their own, so the editor's font has to be given to the
    // lexer as well.
    lexer_->setDefaultFont(font);
    lexer_->setFont(font);
    setLexer(lexer_);
    setPaper(SqlLexer::background);

    // Line numbers, and the current line faintly marked.
    setMarginType(0, NumberMargin);
    // The width is measured from the string, giving room for five characters.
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
    // A horizontal scroll bar only for lines wider than the editor.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);

    // The error's marks, and the flash of a statement that ran.
    error_marker_ = markerDefine(RightTriangle);
    setMarkerBackgroundColor(QColor(0xff, 0x6b, 0x6b), error_marker_);
    // Keeps markers out of the number margin; the error's triangle shows in margin 1 alone.
    setMarginMarkerMask(0, 0);
    setMarginType(1, SymbolMargin);
    setMarginWidth(1, 14);
    // The mask has one bit for each marker number: marker 3 would need 1 << 3 = 8.
    setMarginMarkerMask(1, 1 << error_marker_);
    error_indicator_ = indicatorDefine(SquiggleIndicator);
    setIndicatorForegroundColor(QColor(0xff, 0x6b, 0x6b), error_indicator_);
    flash_indicator_ = indicatorDefine(FullBoxIndicator);
    // Partly transparent and drawn under the text, so the statement stays readable while it
    // flashes.
    setIndicatorForegroundColor(QColor(0x7a, 0xa2, 0xf7, 90), flash_indicator_);
    setIndicatorDrawUnder(true, flash_indicator_);

    // A name picked from the list goes in as it must be written.
    connect(this, qOverload<const char*, int>(&QsciScintillaBase::SCN_AUTOCSELECTION), this,
            [this](const char* picked, int position) {
                const QString name = QString::fromUtf8(picked);
                const bool opened =
                    position > 0 && SendScintilla(SCI_GETCHARAT, position - 1) == '`';
                // With no backquote before it and no quoting needed, the library's own insertion
                // gives the right text.
                if (!opened && Completion::as_written(name) == name)
                    return; // the list puts it in as it is
                // Cancelling keeps the library from inserting the pick as well; insert_name then
                // writes the quoted form.
                SendScintilla(SCI_AUTOCCANCEL);
                insert_name(position, name);
            });
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, [this](int ch) {
        // Names can hold these characters, so each one typed may extend a prefix worth completing.
        if (ch == '_' || ch == '$' || ch > 0x7f || QChar(ch).isLetterOrNumber())
            complete(false);
    });
    // Any edit takes the error's mark away.
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
                // The "before" bits are needed because the events after a change are masked out
                // while accessibility is inactive. Testing error_line_ spares ordinary typing the
                // work of clearing marks that are not there.
                if ((type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE | SC_MOD_INSERTTEXT |
                             SC_MOD_DELETETEXT)) &&
                    error_line_ >= 0)
                    clear_error();
                // Only noted here; the width is reset at the next update notification, once the
                // change is through.
                if (type & (SC_MOD_BEFOREDELETE | SC_MOD_DELETETEXT))
                    text_removed_ = true;
                if (length < long_line)
                    return;
                // The event after an insertion is normally off. For a long one it is switched on
                // just in time, from the event that precedes it, unless it is on already.
                if ((type & SC_MOD_BEFOREINSERT) && !(mod_events_ & SC_MOD_INSERTTEXT))
                    SendScintilla(SCI_SETMODEVENTMASK, mod_events_ | SC_MOD_INSERTTEXT);
                if (type & SC_MOD_INSERTTEXT) {
                    // Back to the usual mask at once, so later short insertions do not pay for the
                    // extra event.
                    SendScintilla(SCI_SETMODEVENTMASK, mod_events_);
                    colour_long_line(position + length);
                }
            });
    // The library only ever widens the scrolled width: after text goes, it
    // starts again from the lines in view, so that the scroll bar goes with
    // the last wide line.
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) {
        if (!text_removed_)
            return;
        text_removed_ = false;
        // Width tracking, switched on in the constructor, widens it again from 1 as lines are
        // drawn.
        SendScintilla(SCI_SETSCROLLWIDTH, 1);
    });
    // The observer hears only of later changes, so the present state is applied by hand.
    accessibilityActiveChanged(QAccessible::isActive());
    QAccessible::installActivationObserver(this);
}

// The line that text went in on is laid out at once to bring the caret into
// view, before the library colours it. Uncoloured, a long line is measured
// in long runs of text, none of which the library keeps, at a cost that grows
// faster than the line (a second for 1 MB). Coloured, it is short runs that
// repeat, each measured once: so a long line is coloured first.
void SqlEditor::colour_long_line(long end) {
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(end));
    // Measures the line on which the inserted text ends. Colouring starts where styling last
    // stopped, so what is already styled is not lexed again.
    if (SendScintilla(SCI_LINELENGTH, static_cast<unsigned long>(line)) >= long_line)
        SendScintilla(SCI_COLOURISE, SendScintilla(SCI_GETENDSTYLED), end);
}

SqlEditor::~SqlEditor() {
    // The observer list holds a bare pointer, which must not outlive the editor.
    QAccessible::removeActivationObserver(this);
}

void SqlEditor::accessibilityActiveChanged(bool active) {
    // Assistive tools need to hear of every modification; without them the two "before" events are
    // enough for this class and keep typing cheap.
    mod_events_ = active ? static_cast<unsigned long>(SC_MODEVENTMASKALL)
                         : static_cast<unsigned long>(SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
    SendScintilla(SCI_SETMODEVENTMASK, mod_events_);
}

void SqlEditor::set_server_words(const QStringList& keywords, const QStringList& functions) {
    // An empty keyword list means the server gave nothing usable, so the words in use stay. An
    // empty function list is accepted.
    if (keywords.isEmpty())
        return;
    lexer_->set_words(keywords.join(QLatin1Char(' ')).toLower().toUtf8(),
                      functions.join(QLatin1Char(' ')).toLower().toUtf8());
    completion_.set_keywords(keywords + functions);
}

void SqlEditor::set_sql_mode(db::SqlMode mode) {
    lexer_->set_mode(mode);
}

// Replacing a selection is an ordinary edit, so undo can bring the old text back; the library's
// setText would clear the undo history.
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
    return utf8_between(0, static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH)));
}

std::string SqlEditor::utf8_between(std::size_t from, std::size_t to) const {
    // Also stops the unsigned subtraction below from wrapping round when the bounds are reversed.
    if (to <= from)
        return {};
    // For offsets 2 to 5 the buffer has 4 bytes: three of text and the NUL, which pop_back drops.
    std::string bytes(to - from + 1, '\0'); // the library adds a NUL
    SendScintilla(SCI_GETTEXTRANGE, static_cast<long>(from), static_cast<long>(to), bytes.data());
    bytes.pop_back();
    return bytes;
}

std::size_t SqlEditor::cursor_offset() const {
    return static_cast<std::size_t>(SendScintilla(SCI_GETCURRENTPOS));
}

bool SqlEditor::selection_offsets(std::size_t& from, std::size_t& to) const {
    const long start = SendScintilla(SCI_GETSELECTIONSTART),
               end = SendScintilla(SCI_GETSELECTIONEND);
    // Without a selection the two out-parameters are left untouched.
    if (end <= start)
        return false;
    from = static_cast<std::size_t>(start);
    to = static_cast<std::size_t>(end);
    return true;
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
    // The first pass decides the direction for the whole range: marks are removed only if each
    // line that is not blank has one. A single uncommented line makes the second pass add a mark
    // to all of them, so toggling twice restores the text.
    bool all_commented = true;
    for (int l = line_from; l <= line_to && all_commented; ++l) {
        const QString t = text(l).trimmed();
        all_commented = t.isEmpty() || t.startsWith(QStringLiteral("--"));
    }
    // Groups the edits so that one undo reverts the whole toggle. No edit adds or removes a line,
    // so the line numbers hold throughout the loop.
    beginUndoAction();
    for (int l = line_from; l <= line_to; ++l) {
        const QString t = text(l);
        int indent = 0;
        while (indent < t.size() &&
               (t[indent] == QLatin1Char(' ') || t[indent] == QLatin1Char('\t')))
            ++indent;
        if (all_commented) {
            const QString rest = t.mid(indent);
            // Blank lines passed the test above without a mark, so there is nothing to cut from
            // them.
            if (!rest.startsWith(QStringLiteral("--")))
                continue;
            // "-- a" loses three characters and "--a" two, so both become "a".
            const int cut = rest.startsWith(mark) ? 3 : 2;
            setSelection(l, indent, l, indent + cut);
            removeSelectedText();
        } else if (!t.trimmed().isEmpty()) {
            // The mark goes in after the indentation, which keeps the code's alignment.
            insertAt(mark, l, indent);
        }
    }
    endUndoAction();
}

void SqlEditor::flash(std::size_t from, std::size_t to) {
    SendScintilla(SCI_SETINDICATORCURRENT, flash_indicator_);
    SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from),
                  static_cast<long>(to - from));
    // With the editor as context, the timer does not fire after it is destroyed. The whole text is
    // cleared because edits within the 400 ms may have moved the flashed range.
    QTimer::singleShot(400, this, [this] {
        SendScintilla(SCI_SETINDICATORCURRENT, flash_indicator_);
        SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, SendScintilla(SCI_GETLENGTH));
    });
}

void SqlEditor::mark_error(int line, int column) {
    clear_error();
    // Checked after the clearing, so a line out of range still removes the old mark.
    if (line < 0 || line >= lines())
        return;
    const long line_start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long line_end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    // Holds the start within the line. On a line spanning positions 10 to 14, column 9 gives
    // min(19, 14) = 14, and the fill below is then max(1, 0) = 1 long, so that there is still
    // something to mark.
    const long from = std::min(line_start + std::max(0, column), line_end);
    markerAdd(line, error_marker_);
    SendScintilla(SCI_SETINDICATORCURRENT, error_indicator_);
    SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from),
                  std::max(1L, line_end - from));
    // From here on the modification handler sees a mark to clear; -1 stands for none.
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
    // An exact comparison: Control with Shift or Alt is left to the library and to shortcuts.
    if (key.modifiers() != Qt::ControlModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_Slash:
    case Qt::Key_Space:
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

namespace {

// Bytes from 0x80 up belong to multi-byte UTF-8 characters. Counting them as part of a name keeps
// a backward scan from stopping inside a character.
bool is_name_byte(long c) {
    return c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Quoted identifiers are not listed, so completion still works after a backquote.
bool is_string_or_comment(long style) {
    switch (style) {
    case SqlLexer::Comment:
    case SqlLexer::CommentLine:
    case SqlLexer::CommentLineHash:
    case SqlLexer::SingleQuotedString:
    case SqlLexer::DoubleQuotedString:
        return true;
    default:
        return false;
    }
}

} // namespace

// `asked` is true for Control+Space and false after a typed character. Asking lifts the
// three-character minimum, and a single candidate then goes straight in.
void SqlEditor::complete(bool asked) {
    const long pos = SendScintilla(SCI_GETCURRENTPOS);
    auto byte_at = [this](long at) {
        // Scintilla returns a signed char; without the cast, bytes from 0x80 up would be negative
        // and fail is_name_byte.
        return static_cast<long>(static_cast<unsigned char>(SendScintilla(SCI_GETCHARAT, at)));
    };
    auto range = [this](long from, long to) {
        return QString::fromStdString(
            utf8_between(static_cast<std::size_t>(from), static_cast<std::size_t>(to)));
    };
    // Walks back to the start of the word, at most 200 bytes, so a huge unbroken run of letters
    // does not slow each key press.
    long start = pos;
    while (start > 0 && pos - start < 200 && is_name_byte(byte_at(start - 1)))
        --start;
    const QString prefix = range(start, pos);
    if (!asked && prefix.size() < 3)
        return;
    if (pos > 0) {
        // Style what is not styled yet, from its line: a colourise from the
        // start would lex the whole text again on every character typed.
        const long styled = SendScintilla(SCI_GETENDSTYLED);
        if (styled < pos)
            SendScintilla(
                SCI_COLOURISE,
                SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, styled)),
                pos);
        // The style of the character before the caret decides: no suggestions inside a string or
        // comment.
        if (is_string_or_comment(SendScintilla(SCI_GETSTYLEAT, pos - 1)))
            return;
    }
    // "name." before the word: that table's columns, or the aliased one's.
    QString qualifier;
    QHash<QString, QString> aliases;
    if (start > 0 && byte_at(start - 1) == '.') {
        long q_end = start - 1, q_start = q_end;
        const bool quoted = q_end > 0 && byte_at(q_end - 1) == '`';
        if (quoted) {
            // For "`ab`.c" the dot is at 4: q_end steps back over the closing backquote to 3 and
            // q_start stops at 1, so the qualifier is "ab" without its quotes.
            --q_end;
            q_start = q_end;
            while (q_start > 0 && byte_at(q_start - 1) != '`')
                --q_start;
        } else {
            while (q_start > 0 && is_name_byte(byte_at(q_start - 1)))
                --q_start;
        }
        qualifier = range(q_start, q_end);
        // Aliases are looked for within 100 lines on either side of the caret, which bounds the
        // work in a long script.
        const int line = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, pos));
        const long around_from = SendScintilla(SCI_POSITIONFROMLINE, std::max(0, line - 100));
        const long around_to =
            SendScintilla(SCI_GETLINEENDPOSITION, std::min(lines() - 1, line + 100));
        aliases = Completion::aliases_in(range(around_from, around_to));
    }
    QStringList list = completion_.candidates(prefix, qualifier, aliases);
    if (list.isEmpty())
        return;
    if (asked && list.size() == 1) {
        insert_name(start, list.front());
        return;
    }
    if (!asked && list.size() == 1 && list.front().compare(prefix, Qt::CaseInsensitive) == 0)
        return; // already whole
    // Limits what is joined and handed to the list; the best candidates come first, so the cut
    // takes the tail.
    constexpr qsizetype most = 5000;
    if (list.size() > most)
        list.resize(most);
    SendScintilla(SCI_AUTOCSETORDER, 2); // as given: shortest first
    SendScintilla(SCI_AUTOCSETIGNORECASE, 1);
    // Names may contain spaces, Scintilla's default separator, so a control character divides
    // them. It must be the same one that joins the list below.
    SendScintilla(SCI_AUTOCSETSEPARATOR, '\x03');
    // The second argument is the number of bytes already typed, which the list matches against and
    // replaces.
    SendScintilla(SCI_AUTOCSHOW, pos - start, list.join(QChar(3)).toUtf8().constData());
}

void SqlEditor::insert_name(long start, const QString& name) {
    auto byte_at = [this](long at) {
        return static_cast<long>(static_cast<unsigned char>(SendScintilla(SCI_GETCHARAT, at)));
    };
    long from = start, to = SendScintilla(SCI_GETCURRENTPOS);
    // After a backquote the user typed, the name is quoted and closed once.
    const bool opened = from > 0 && byte_at(from - 1) == '`';
    if (opened) {
        // The typed backquote joins the selection because as_written supplies the quotes again.
        // With "`na`" and the caret after "na", the range grows from 1..3 to 0..4, so neither
        // quote is doubled.
        --from;
        if (byte_at(to) == '`')
            ++to;
    }
    SendScintilla(SCI_SETSEL, from, to);
    replaceSelectedText(Completion::as_written(name, opened));
}

void SqlEditor::keyPressEvent(QKeyEvent* event) {
    if (own_key(*event)) {
        switch (event->key()) {
        case Qt::Key_Slash:
            toggle_comment();
            break;
        case Qt::Key_Space:
            complete(true);
            break;
        case Qt::Key_F:
            emit find_requested();
            break;
        case Qt::Key_H:
            emit replace_requested();
            break;
        // Only Key_G is left here, as own_key lets through just the five keys.
        default:
            emit go_to_line_requested();
            break;
        }
        return;
    }
    // While a list is open, Escape closes that list and is not signalled. Otherwise the key goes
    // on to the library as well.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !isListActive())
        emit escape_pressed();
    // A Control chord the library does not bind types nothing.
    const auto mods = event->modifiers();
    // Control with Alt is let through because AltGr can arrive that way, and it types real
    // characters on many keyboards.
    if (mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier) &&
        !event->text().isEmpty()) {
        // The copy has no text, so the library can still match its key bindings but has no
        // character to insert.
        QKeyEvent bare(event->type(), event->key(), mods, QString(), event->isAutoRepeat(),
                       static_cast<quint16>(event->count()));
        QsciScintilla::keyPressEvent(&bare);
        // The library answered on the copy; without this, Qt would not learn whether the original
        // key press was handled.
        event->setAccepted(bare.isAccepted());
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

} // namespace sqlpane::ui
