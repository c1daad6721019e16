/*
 * Builds the main window of a desktop client for MySQL and MariaDB and connects its regions, which
 * work on one shared AppState. The constructor fills that state while it creates the parts, so the
 * order of its lines matters. User actions arrive as signals, or as keys through WindowInput, and
 * go on to functions that take the state, while DatabaseCalls carries the calls to the server.
 * fit_to sets the sizes at the end of construction and again after the first show. The schema tree
 * lies outside the layout, so place_schema positions it after each resize.
 */
#include "ui/app.h"

#include "ui/column_collations.h"

#include "ui/call_feedback.h"
#include "ui/caption_combo.h"
#include "ui/connection/connection_bar.h"
#include "ui/connection/saved_connections.h"
#include "ui/database_calls.h"
#include "ui/dialogs.h"
#include "ui/edit_apply.h"
#include "ui/editor/prompt.h"
#include "ui/editor/query_runner.h"
#include "ui/editor/recall.h"
#include "ui/editor/schema_names.h"
#include "ui/editor/statement_runner.h"
#include "ui/editor/templates.h"
#include "ui/export/result_transfer.h"
#include "ui/grid/result_frame.h"
#include "ui/paint_threads.h"
#include "ui/palette.h"
#include "ui/resources.h"
#include "ui/schema/schema_tree.h"
#include "ui/schema_calls.h"
#include "ui/text_codec.h"
#include "ui/window_input.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace sqlpane::ui {
namespace {

// Beside the saved connections' list: what the window remembers of itself.
QString window_settings_path() {
    // Without a default path for the list the result is empty, and callers then neither read nor
    // save. A list at /a/b/list.ini gives /a/b/window.ini.
    const std::optional<QString> list = SavedConnections::default_path();
    return list ? QFileInfo(*list).absolutePath() + QStringLiteral("/window.ini") : QString();
}

// The parent owns the drop-down. Its height is taken after paint_control, so a change of size made
// there is counted, and it is fixed, which lets fit_to read it before the layout has run.
CaptionCombo* drop_down(const char* name, const QString& caption, QWidget* parent) {
    auto* combo = new CaptionCombo(caption, parent);
    combo->setObjectName(QLatin1String(name));
    paint_control(combo);
    combo->setFixedHeight(combo->sizeHint().height() + 10);
    return combo;
}

} // namespace

App::App(Dialogs* dialogs, Diagnostics::Sink sink, const StartOptions& options)
    : diagnostics_(std::move(sink)), calls_(std::make_unique<DatabaseCalls>()) {
    // Dialogs passed in are used but not owned. Otherwise the window keeps its own in
    // own_dialogs_, which outlives the raw pointer stored in the state.
    if (!dialogs) {
        own_dialogs_ = std::make_unique<MessageBoxDialogs>(this);
        dialogs = own_dialogs_.get();
    }
    // These three are set before the connection bar is built, because it is handed the state and
    // may use them at once.
    state_.dialogs = dialogs;
    state_.diagnostics = &diagnostics_;
    state_.calls = calls_.get();
    paint_on_one_core();

    setObjectName(QStringLiteral("App"));
    paint_background(this);
    setWindowTitle(QStringLiteral("buy me coffee (strong preferred)"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("batman.ico"))));
    auto* credits =
        new QLabel(QStringLiteral("sqlpane \u2014 a desktop client for MySQL and MariaDB \u00b7 "
                                  "made by the sqlpane developers"),
                   this);
    credits->setObjectName(QStringLiteral("credits"));
    credits_ = credits;
    bar_ = new usernamesetting(state_, this);
    state_.reconnect_tunnel = [this] { bar_->reconnect_tunnel(); };
    auto* notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("connection_notice"));
    // Connected before apply, so a notice given while the start options are applied still reaches
    // the label.
    connect(bar_, &usernamesetting::notice, notice, &QLabel::setText);
    bar_->apply(options);
    result_ = new Result_frame(this);
    prompt_ = new prompt(this);
    state_.com = prompt_->com();
    state_.table = result_->table();
    state_.results = result_;

    state_.prev_commands = drop_down("prev_commands", QStringLiteral("prev commands"), this);
    state_.history.restore(state_.history_file.load());
    state_.prev_commands->set_choices(state_.history.prev_commands_list());
    popular_ = drop_down("popular", QStringLiteral("popular commands"), this);
    popular_->set_choices(popularsqlcodes());
    state_.warnings = new QLabel(this);
    state_.warnings->setObjectName(QStringLiteral("warnings"));
    state_.run_status = new QLabel(this);
    state_.run_status->setObjectName(QStringLiteral("run_status"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(credits, 0, Qt::AlignHCenter);
    layout->addWidget(bar_, 0, Qt::AlignHCenter);
    layout->addWidget(result_, 0, Qt::AlignHCenter);
    layout->addSpacing(15);
    layout->addWidget(prompt_, 0, Qt::AlignHCenter);
    layout->addSpacing(15);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    bottom->addSpacing(15);
    bottom->addWidget(state_.prev_commands, 0, Qt::AlignVCenter);
    bottom->addSpacing(15 + 60);
    bottom->addWidget(popular_, 0, Qt::AlignVCenter);
    bottom->addSpacing(60);
    bottom->addWidget(state_.warnings, 0, Qt::AlignVCenter);
    bottom->addSpacing(30);
    bottom->addWidget(state_.run_status, 0, Qt::AlignVCenter);
    auto* transfer_line = new QLabel(this);
    transfer_line->setObjectName(QStringLiteral("transfer_status"));
    bottom->addSpacing(30);
    bottom->addWidget(transfer_line, 0, Qt::AlignVCenter);
    bottom->addSpacing(30);
    bottom->addWidget(notice, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    // Only the bottom row has a stretch factor, so it takes the height the other regions leave
    // over.
    layout->addLayout(bottom, 1);

    // While a statement runs, RUN reads STOP and stops it.
    // The second click of a double click is no request to stop.
    connect(prompt_->run_button(), &QPushButton::clicked, this, [this] {
        // With a double-click interval of 400 ms, a click 200 ms into a run does nothing and one
        // after 1.5 s cancels it. During calls that are not statements CallFeedback disables this
        // button, so a click cannot stop those.
        if (!calls_->busy())
            run_mi_code(state_);
        else if (calls_->elapsed_s() * 1000 > QApplication::doubleClickInterval())
            calls_->cancel();
    });
    connect(state_.prev_commands, &CaptionCombo::picked, this,
            [this](const QString& justavalue) { prev_com_add(state_, justavalue); });
    connect(popular_, &CaptionCombo::picked, this,
            [this](const QString& popv) { pop_add(state_, popv); });

    schema_ = new SchemaTree(this);
    wire_schema(state_, schema_);
    if (const QString path = window_settings_path(); !path.isEmpty())
        schema_shown_ = QSettings(path, QSettings::IniFormat).value("schema/shown", true).toBool();
    connect(schema_, &SchemaTree::hide_requested, this, [this] { show_schema(false); });
    auto* toggle = new QShortcut(QKeySequence(Qt::Key_F9), this);
    connect(toggle, &QShortcut::activated, this, [this] { show_schema(!schema_shown_); });

    // The handler reads state_.user_db without a null check, so the new connection must be stored
    // there before the signal is emitted.
    connect(bar_, &usernamesetting::connected, this, [this] {
        schema_->model()->reset(state_.user_db->database());
        session_changed(state_);
        refresh_words(state_);
        refresh_names(state_);
    });

    transfer_ = new ResultTransfer(state_, transfer_line, this);
    // Every result's table copies and offers its menu; each acts on the one in view.
    const auto wire = [this](ResultGrid* grid) {
        connect(grid, &ResultGrid::copy_requested, this,
                [this] { transfer_->copy(ExportFormat::tsv); });
        connect(grid, &ResultGrid::menu_requested, this, [this, grid](QPoint at) {
            QMenu* menu = transfer_->make_menu(this);
            if (grid->editable()) { // the result in view's rows can be changed
                // The menu stays open after this handler returns. If the edits are deleted
                // meanwhile, the QPointer turns null and the actions do nothing.
                QPointer<ResultEdits> edits = result_->edits();
                menu->addSeparator();
                // Row and column are read now, so the action changes the cell the menu was opened
                // on, even if the current cell moves later. There may be no data row, and the
                // action is then disabled.
                const auto row = grid->data_row(grid->current_row());
                const std::size_t column = grid->current_column();
                // The text after the tab is only displayed beside the entry; it registers no
                // shortcut.
                QAction* null = menu->addAction(QStringLiteral("Set to NULL\tCtrl+Shift+0"),
                                                [edits, row, column] {
                                                    if (edits && row)
                                                        edits->set_value(*row, column, {});
                                                });
                null->setEnabled(row.has_value());
                menu->addAction(QStringLiteral("Add a row\tCtrl+Insert"), [edits] {
                    if (edits)
                        edits->add_row_in_view();
                });
                menu->addAction(QStringLiteral("Delete the selected rows\tDelete"),
                                [grid] { emit grid->delete_requested(); });
            }
            menu->addSeparator();
            menu->addAction(schema_shown_ ? QStringLiteral("hide the schema\tF9")
                                          : QStringLiteral("show the schema\tF9"),
                            this, [this] { show_schema(!schema_shown_); });
            // popup returns at once, so the menu cannot be deleted here and has to delete itself
            // when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        });
    };
    // The first table already exists, so it is wired directly; later ones come through grid_added.
    wire(result_->table());
    connect(result_, &Result_frame::grid_added, this, wire);
    result_->set_collation_lookup([this](std::shared_ptr<const db::Rows> rows,
                                         std::vector<std::size_t> columns,
                                         std::function<void(ResultOrder::Collations)> done) {
        look_up_collations(state_, std::move(rows), std::move(columns), std::move(done));
    });
    result_->set_target_lookup(
        [this](std::shared_ptr<const db::Rows> rows, std::function<void(db::EditTarget)> done) {
            if (!state_.user_db)
                return done({});
            // The first lambda fills the target and the second hands it to done, so they share it
            // by pointer. Capturing rows as well keeps them alive for the lookup, even if the
            // result area drops them meanwhile.
            auto target = std::make_shared<db::EditTarget>();
            state_.calls->run_background(
                state_.user_db->login(), state_.user_db->database(),
                [rows, target](db::User* user, const std::string& why) {
                    if (user) {
                        *target = db::find_edit_target(*user, *rows);
                    } else {
                        target->read_only = "read-only: the keys could not be read: " + why;
                    }
                },
                [target, done = std::move(done)] { done(std::move(*target)); });
        });
    result_->set_encoder(
        [](const QString& text, const std::string& charset) -> std::optional<std::string> {
            return encode_for_charset(text, charset);
        });
    // Editing a result's rows: its edits applied, discarded, and settled
    // before anything would drop them.
    result_->set_editing_keys(true);
    connect(result_, &Result_frame::apply_requested, this,
            [this](ResultEdits* edits) { apply_edits(state_, edits); });
    connect(result_, &Result_frame::order_failed, this, [this](const QString& message) {
        state_.dialogs->error(QStringLiteral("error"), message);
    });

    // Escape stops a copy or a save first, then a sort or a filter, then a
    // database call.
    input_ = new WindowInput(this, state_.table, state_.com);
    // Keeps the state and the key handling on the same grid; if only one of them moved, keys and
    // commands would act on different results.
    connect(result_, &Result_frame::current_changed, this, [this](ResultGrid* grid) {
        state_.table = grid;
        input_->set_grid(grid);
    });
    // The handlers are matched by position, and all but one take and return nothing, so a swapped
    // pair would still compile. The one that returns a bool tells whether there is anything to
    // stop.
    input_->set_keys(
        {[this] { run_mi_code(state_); }, [this] { up(state_); }, [this] { down(state_); },
         [this] {
             if (transfer_->busy())
                 transfer_->cancel();
             else if (result_->ordering())
                 result_->stop_ordering();
             else
                 calls_->cancel();
         },
         [this] { return calls_->busy() || transfer_->busy() || result_->ordering(); },
         [this] { transfer_->save_as(); }, [this] { run_current_statement(state_); },
         [this] { run_script(state_); }, [this] { apply_edits(state_, result_->edits()); },
         [this] { result_->edits()->discard(); }});
    // Comes after the prompt and the bar, whose widgets it takes. It also remembers RUN's present
    // text, to put it back after STOP.
    feedback_ = new CallFeedback(calls_.get(), result_, bar_->status_line(), prompt_->run_button(),
                                 bar_->buttons(), this);
    bottom_row_ = popular_;
    fit_to(screen());
}

// Shares out the height. What keeps its size is subtracted first, the result frame gets what the
// editor's own height leaves, and the editor gives way only when the frame would fall under its
// least height.
void App::fit_to(const QScreen* on) {
    constexpr QSize full(1920, 1080);
    // Inside the window manager's frame, once it is known.
    const QSize frame_margins = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    const QSize room = on ? (on->availableGeometry().size() - frame_margins).boundedTo(full) : full;
    // The parts that keep their size, and the spaces around the prompt.
    const int fixed =
        credits_->sizeHint().height() + bar_->sizeHint().height() + 2 * 15 + bottom_row_->height();
    constexpr int least_editor = 60, least_frame = 120;
    const int spare = room.height() - fixed;
    int editor = prompt::editor_size.height();
    int frame = std::min(Result_frame::frame_height, spare - editor);
    // Take an editor height of 300. With 400 to spare the frame would get 100, so the editor drops
    // to 280 and the frame gets 120. With 150 to spare both stop at their least, 60 and 120.
    if (frame < least_frame) { // the editor gives up some height too
        editor = std::max(least_editor, spare - least_frame);
        frame = std::max(least_frame, spare - editor);
    }
    result_->set_size({std::min(Result_frame::frame_width, room.width()), frame});
    prompt_->set_editor_size(
        {std::min(prompt::editor_size.width(), room.width() - prompt::run_width), editor});
    layout()->activate(); // the window's least size follows its regions' new sizes
    resize(room);
}

// Defined here because the header only forward-declares types that the unique_ptr members must
// delete.
App::~App() = default;

void App::show_schema(bool shown) {
    schema_shown_ = shown;
    if (const QString path = window_settings_path(); !path.isEmpty())
        QSettings(path, QSettings::IniFormat).setValue("schema/shown", shown);
    place_schema();
    // place_schema may have hidden the tree for want of width, and the focus then stays where it
    // is.
    if (shown && schema_->isVisible())
        schema_->view()->setFocus();
}

void App::place_schema() {
    // The strip left of the result area, from its top to the editor's bottom.
    constexpr int margin = 8, least = 140;
    const QRect result = result_->geometry();
    const QRect editor = prompt_->geometry();
    // The result area and the editor are centred and can differ in width, so the edge further left
    // counts. Left edges at 200 and 180 give the tree 164 pixels; an edge at 150 gives 134, which
    // is under the least.
    const int width = std::min(result.left(), editor.left()) - 2 * margin;
    // Hiding here leaves schema_shown_ as it is, so the tree comes back once the window is wide
    // enough.
    if (!schema_shown_ || width < least) {
        schema_->hide();
        return;
    }
    schema_->setGeometry(margin, result.top(), width, editor.bottom() - result.top());
    schema_->show();
    schema_->raise();
}

void App::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After the layout has placed the regions.
    QMetaObject::invokeMethod(
        this, [this] { place_schema(); }, Qt::QueuedConnection);
}

void App::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show queues a fit, so hiding and showing the window later keeps the size it
    // has by then.
    if (!shown_once_) { // again once the frame's size is known
        shown_once_ = true;
        QMetaObject::invokeMethod(
            this, [this] { fit_to(screen()); }, Qt::QueuedConnection);
    }
}

void App::closeEvent(QCloseEvent* event) {
    // Pending edits are applied or discarded first; an apply that commits closes.
    if (!calls_->busy() && !settle_edits(state_, [this] { close(); })) {
        // The window stays open for now. The callback given to settle_edits calls close(), which
        // brings control back to this handler.
        event->ignore();
        return;
    }
    calls_->cancel(); // a running statement is stopped on the server, not left behind
    QWidget::closeEvent(event);
}

} // namespace sqlpane::ui
