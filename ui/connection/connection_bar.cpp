#include "ui/connection/connection_bar.h"

#include "ui/edit_apply.h"

#include "db/charset.h"
#include "db/endpoint.h"
#include "sqlpane/build_settings.h"
#include "ui/cell_text.h"
#include "ui/database_calls.h"
#include "ui/diagnostics.h"
#include "ui/dialogs.h"
#include "ui/palette.h"
#include "ui/text_codec.h"

#include <QGridLayout>
#include <QLabel>

namespace sqlpane::ui {
namespace {

// `spoken`: the name a screen reader gives the entry, its label's word.
QLineEdit* entry(const char* name, const QString& text, const char* spoken, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(QLatin1String(spoken));
    return edit;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(text);
    paint_control(b);
    return b;
}

} // namespace

usernamesetting::usernamesetting(AppState& state, QWidget* parent)
    : QFrame(parent), state_(state),
      username_db_(entry("username_db", QStringLiteral("root"), "user", this)),
      password_db_(entry("password_db", QString::fromUtf8(default_password), "password", this)),
      charset_db_(entry("charset_db", QStringLiteral("utf8"), "charset", this)),
      host_db_(entry("host_db", QStringLiteral("localhost"), "host", this)),
      name_of_database_(entry("name_of_database", QString(), "database name", this)),
      choose_db_(new CaptionCombo(QStringLiteral("select db"), this)) {
    setObjectName(QStringLiteral("usernamesetting"));
    paint_background(this);

    password_db_->setEchoMode(QLineEdit::Password);
    name_of_database_->setPlaceholderText(QStringLiteral("enter database name"));
    // Wide enough to show its placeholder whole.
    name_of_database_->setMinimumWidth(
        name_of_database_->fontMetrics().horizontalAdvance(name_of_database_->placeholderText()) +
        name_of_database_->minimumSizeHint().width());
    choose_db_->setObjectName(QStringLiteral("choose_db"));
    paint_control(choose_db_);

    auto* find = button("find_dbs", QStringLiteral("find dbs"), this);
    auto* create = button("create_new", QStringLiteral("create new"), this);
    auto* connect_button = button("connect", QStringLiteral("connect"), this);
    connect_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    buttons_ = {find, create, connect_button};
    status_line_ = new QLabel(this);
    status_line_->setObjectName(QStringLiteral("bar_status"));
    status_line_->hide();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Every widget but "connect" keeps its natural size, centred in its cell.
    auto place = [grid](QWidget* widget, int row, int column) {
        grid->addWidget(widget, row, column, Qt::AlignCenter);
    };
    place(new QLabel(QStringLiteral("user:"), this), 0, 0);
    place(username_db_, 0, 1);
    place(new QLabel(QStringLiteral("charset:"), this), 0, 2);
    place(charset_db_, 0, 3);
    place(find, 0, 4);
    place(name_of_database_, 0, 6);
    grid->addWidget(connect_button, 0, 7, 2, 1);
    place(new QLabel(QStringLiteral("password:"), this), 1, 0);
    place(password_db_, 1, 1);
    place(new QLabel(QStringLiteral("host:"), this), 1, 2);
    place(host_db_, 1, 3);
    place(choose_db_, 1, 4);
    place(create, 1, 6);
    grid->addWidget(status_line_, 0, 5, 2, 1, Qt::AlignCenter); // only while a call runs

    connect(find, &QPushButton::clicked, this, &usernamesetting::get_db_list);
    connect(create, &QPushButton::clicked, this, &usernamesetting::create_new_one);
    connect(connect_button, &QPushButton::clicked, this, &usernamesetting::connectkarona);
}

void usernamesetting::apply(const StartOptions& options) {
    if (options.user)
        username_db_->setText(*options.user);
    if (options.host)
        host_db_->setText(*options.host);
    if (options.charset)
        charset_db_->setText(*options.charset);
    if (options.database)
        choose_db_->set_caption(*options.database);
    tls_ = options.tls;
}

std::string usernamesetting::field(const QLineEdit* edit) const {
    return edit->text().toStdString();
}

std::optional<db::Login> usernamesetting::login(const QString& title) const {
    std::string error;
    const std::optional<db::Endpoint> at = db::parse_endpoint(field(host_db_), error);
    if (!at) {
        state_.dialogs->error(title,
                              QString::fromStdString(error) + QStringLiteral("; nothing was sent"));
        return std::nullopt;
    }
    return db::Login{field(username_db_),
                     field(password_db_),
                     at->host,
                     db::connect_charset(field(charset_db_)),
                     at->port,
                     at->socket,
                     tls_,
                     at->pipe};
}

QString usernamesetting::error_text(const db::Outcome& outcome) const {
    return decode_from_charset(outcome.error(), field(charset_db_));
}

void usernamesetting::get_db_list() {
    if (state_.calls->busy())
        return;
    state_.diagnostics->line(field(username_db_) + " " + field(host_db_) + " " +
                             field(charset_db_));
    const std::optional<db::Login> parsed = login(QStringLiteral("Error"));
    if (!parsed)
        return;
    const db::Login l = *parsed;
    state_.calls->run_lookup([l] { return db::User::find_dbs(l); },
                             [this](db::Outcome found) { show_found(std::move(found)); });
}

void usernamesetting::show_found(db::Outcome found) {
    if (!found.status) {
        state_.dialogs->error(QStringLiteral("Error"), error_text(found));
        return;
    }
    const db::Rows& rows = found.rows();
    if (rows.empty()) {
        state_.dialogs->error(QStringLiteral("Error"), QStringLiteral("database kuch be nahi hae"));
        return;
    }
    const CellText text(rows);
    QStringList names;
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        names << text.text(r, 0);
    state_.dbs_list = names;
    state_.dialogs->info(QStringLiteral("success"),
                         QStringLiteral("found dbs click on select db option to proceed"));
    choose_db_->set_choices(state_.dbs_list);
}

void usernamesetting::create_new_one() {
    if (state_.calls->busy())
        return;
    const QString name = name_of_database_->text();
    if (name.isEmpty())
        return;
    if (!state_.dialogs->ask(QStringLiteral("u sure"), QStringLiteral("new db called ") + name +
                                                           QStringLiteral(" will be created")))
        return;
    const std::optional<db::Login> parsed = login(QStringLiteral("Error"));
    if (!parsed)
        return;
    const db::Login l = *parsed;
    std::optional<std::string> encoded = encode_for_charset(name, l.charset);
    if (!encoded) {
        state_.dialogs->error(QStringLiteral("Error"),
                              QStringLiteral("the name holds characters that the character set ") +
                                  charset_db_->text() + QStringLiteral(" cannot represent"));
        return;
    }
    state_.calls->run_lookup(
        [l, database = std::move(*encoded)] { return db::User::create_new(l, database); },
        [this](db::Outcome created) {
            if (!created.status) {
                state_.dialogs->error(QStringLiteral("Error"), error_text(created));
                return;
            }
            state_.dialogs->info(
                QStringLiteral("success"),
                QStringLiteral("successfully created new dbs . select db option to proceed"));
        });
}

void usernamesetting::connectkarona() {
    if (state_.calls->busy())
        return;
    const std::optional<db::Login> parsed = login(QStringLiteral("error"));
    if (!parsed)
        return;
    const db::Login l = *parsed;
    const QString caption = choose_db_->caption();
    std::optional<std::string> database = encode_for_charset(caption, l.charset);
    if (!database) {
        state_.dialogs->error(QStringLiteral("error"), QStringLiteral("check everything properly"));
        return;
    }
    // Edits stay with their results across a connect again to the same
    // place (after a lost connection, say); elsewhere they are settled first.
    const bool elsewhere = state_.user_db && (!(state_.user_db->login() == l) ||
                                              state_.user_db->database() != *database);
    if (elsewhere && !settle_edits(state_, [this] { connectkarona(); }))
        return;
    // The User is made on the worker; any failure there, of any kind, is the
    // same fixed message.
    state_.calls->run_connect(
        [l, database = std::move(*database)] {
            return Connected{std::make_shared<db::User>(l, database), {}};
        },
        [this, caption](Connected connected) {
            if (!connected.user) {
                // The fixed text first; the library's reason beneath it, so
                // that a refused certificate or password says which.
                QString text = QStringLiteral("check everything properly");
                if (!connected.error.empty())
                    text += QStringLiteral("\n\n") +
                            decode_from_charset(connected.error, field(charset_db_));
                state_.dialogs->error(QStringLiteral("error"), text);
                return;
            }
            const std::string cipher = connected.user->tls_cipher();
            state_.diagnostics->line(cipher.empty() ? "connection: not encrypted"
                                                    : "connection: TLS, " + cipher);
            const std::string typed = field(charset_db_);
            if (const std::string used = db::connect_charset(typed); used != typed)
                state_.diagnostics->line("charset: " + used + " (for " + typed + ")");
            state_.calls->dispose(std::exchange(state_.user_db, std::move(connected.user)));
            state_.dialogs->info(QStringLiteral("success"),
                                 QStringLiteral("connected to ") + caption);
            state_.user_db_check = true;
            emit this->connected();
        });
}

} // namespace sqlpane::ui
