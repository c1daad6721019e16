/*
 * Routes the wheel and a fixed set of key chords for one window, through an application-wide event
 * filter that sees events before their target widgets do. A chord picks a handler from keys_ and
 * normally arrives twice: as a ShortcutOverride, which is only claimed, then as a KeyPress, which
 * runs the handler. Releases of the run keys are noted on the way, so that held_down can tell a
 * held key from a fresh press.
 */
#include "ui/window_input.h"

#include "ui/grid/result_grid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

namespace sqlpane::ui {

int wheel_units(int delta) {
    // Integer division drops what is short of a notch, and nothing is carried over: 240 gives -2,
    // -180 gives 1 and 60 gives 0.
    return -(delta / 120);
}

WindowInput::WindowInput(QWidget* window, ResultGrid* grid, QWidget* scrolls_itself)
    : QObject(window), window_(window), grid_(grid), scrolls_itself_(scrolls_itself) {
    qApp->installEventFilter(this);
}

WindowInput::~WindowInput() {
    // qApp is null if the application object has gone first.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool WindowInput::in_window(QObject* watched) const {
    // window_ becomes null once the window is destroyed. Objects that are not widgets, such as the
    // QWindow that receives input first, are let through; so are widgets of a separate dialog,
    // whose window() differs.
    if (!window_ || !watched->isWidgetType())
        return false;
    return static_cast<QWidget*>(watched)->window() == window_;
}

namespace {

bool is_run_key(int key) {
    return key == Qt::Key_Q || key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

bool WindowInput::held_down(const QKeyEvent& press) const {
    if (press.isAutoRepeat())
        return true;
    if (press.key() != released_key_ || !released_at_.isValid())
        return false;
    // Measured from when the release was seen here: a press 30 ms later counts as held, and so
    // does a quick second tap. If 150 ms passed because events were delayed, stamps of 1000 and
    // 1030 still show a repeat. A zero stamp means none was given, and the order test keeps the
    // unsigned subtraction from wrapping.
    if (released_at_.elapsed() <= repeat_gap_ms)
        return true;
    // Both came late, but were made close together.
    return press.timestamp() && released_stamp_ && press.timestamp() >= released_stamp_ &&
           press.timestamp() - released_stamp_ <= repeat_gap_ms;
}

bool WindowInput::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::KeyPress && type != QEvent::ShortcutOverride &&
        type != QEvent::KeyRelease)
        return false;
    if (!in_window(watched))
        return false;
    if (type == QEvent::KeyRelease) {
        const auto* release = static_cast<QKeyEvent*>(event);
        if (is_run_key(release->key())) {
            released_key_ = release->key();
            released_at_.start();
            released_stamp_ = release->timestamp();
        } else if (release->key() == Qt::Key_Control) {
            released_key_ = 0; // Control let go: the next press is a fresh one
        }
        return false;
    }

    if (type == QEvent::Wheel) {
        auto* widget = static_cast<QWidget*>(watched);
        if (scrolls_itself_ && (widget == scrolls_itself_ || scrolls_itself_->isAncestorOf(widget)))
            return false;
        if (!grid_)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint angle = wheel->angleDelta();
        // Some platforms report a sideways turn in x alone, so that counts as well as Shift. With
        // Shift, an angle of (0, -120) becomes scroll_units(1, 0).
        const bool sideways =
            wheel->modifiers().testFlag(Qt::ShiftModifier) || (angle.y() == 0 && angle.x() != 0);
        const int units = wheel_units(angle.y() != 0 ? angle.y() : angle.x());
        if (sideways)
            grid_->scroll_units(units, 0);
        else
            grid_->scroll_units(0, units);
        // Taken even when units is 0, so a small turn does not scroll the widget beneath instead.
        return true;
    }

    auto* key = static_cast<QKeyEvent*>(event);
    // Without the keypad's own modifier: Enter there runs as Return does.
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                          Qt::AltModifier | Qt::MetaModifier);
    // Points into keys_ rather than copying, so that the address also tells below which kind of
    // action was picked.
    std::function<void()>* handler = nullptr;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Modifiers are compared as a whole: Control+Shift+Q matches no branch and goes on to the
    // focused widget.
    if (key->key() == Qt::Key_Q && mods == Qt::ControlModifier)
        handler = &keys_.run;
    else if (enter && mods == Qt::ControlModifier)
        handler = keys_.run_statement ? &keys_.run_statement : &keys_.run;
    else if (enter && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        handler = &keys_.run_script;
    else if (key->key() == Qt::Key_Up && mods == Qt::ShiftModifier)
        handler = &keys_.up;
    else if (key->key() == Qt::Key_Down && mods == Qt::ShiftModifier)
        handler = &keys_.down;
    else if (key->key() == Qt::Key_S && mods == Qt::ControlModifier)
        handler = &keys_.save;
    else if (key->key() == Qt::Key_A && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        handler = &keys_.apply_edits;
    else if (key->key() == Qt::Key_D && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        handler = &keys_.discard_edits;
    else if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && keys_.busy && keys_.busy())
        handler = &keys_.cancel;
    // A chord whose handler was not set is left to the widgets and shortcuts.
    if (!handler || !*handler)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the key so it arrives as a key press, ahead of any shortcut.
        event->accept();
        return true;
    }
    // A held run key repeats; only a fresh press runs. The walk keys repeat.
    const bool runs =
        handler == &keys_.run || handler == &keys_.run_statement || handler == &keys_.run_script;
    // The repeat is swallowed, not passed on, so the focused widget does not receive the held key.
    if (runs && held_down(*key))
        return true;
    // A held key saves, applies or discards once.
    if ((handler == &keys_.save || handler == &keys_.apply_edits ||
         handler == &keys_.discard_edits) &&
        key->isAutoRepeat())
        return true;
    (*handler)();
    return true;
}

} // namespace sqlpane::ui
