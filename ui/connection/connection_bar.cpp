/*
 * Holds the entries for a database connection and runs the three actions that use them: listing
 * databases, creating one, and connecting. Each action returns at once while another call is busy,
 * resolves the fields into a login and perhaps a tunnel, then hands copies to a worker and deals
 * with the outcome in a callback. A successful connect swaps the user and tunnel in the shared
 * AppState and then emits connected(). Saved connections and command-line options fill the same
 * entries, so the actions need not know where a value came from.
 */
#include "ui/connection/connection_bar.h"

#include "ui/edit_apply.h"

#include "ui/connection/askpass_relay.h"
#include "ui/connection/saved_picker.h"

#include "db/charset.h"
#include "db/endpoint.h"
#include "sqlpane/build_settings.h"
#include "ui/cell_text.h"
#include "ui/database_calls.h"
#include "ui/diagnostics.h"
#include "ui/dialogs.h"
#include "ui/palette.h"
#include "ui/text_codec.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QLabel>

#include <chrono>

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

// ssh's questions, in the program's own dialogs.
std::optional<QString> answer_ssh(Dialogs& dialogs, const AskpassRequest& request) {
    // Anything that is not a yes/no question is a passphrase or password; the dialog's result goes
    // back as it is, and nullopt means cancelled.
    if (!request.question)
        return dialogs.ask_text(QStringLiteral("ssh"), request.prompt, QString(), true);
    const bool host_key = request.prompt.contains(QLatin1String("authenticity of host"));
    QString message = request.prompt;
    if (host_key) { // ssh's own yes/no/fingerprint line, in the buttons' words
        // The prompt's key details come before "Are you sure" and are kept; from there on the text
        // is replaced. If the phrase is absent, the prompt is shown unchanged.
        const qsizetype sure = message.indexOf(QLatin1String("Are you sure"));
        if (sure >= 0)
            message = message.left(sure) +
                      QStringLiteral("Trust this key? ssh records it in your known hosts.");
    }
    const int chosen =
        dialogs.choose(QStringLiteral("ssh"), message,
                       host_key ? QStringList{QStringLiteral("trust"), QStringLiteral("cancel")}
                                : QStringList{QStringLiteral("yes"), QStringLiteral("cancel")});
    // Index 0 is the accepting button in both lists, so any other result counts as a refusal.
    if (chosen != 0)
        return std::nullopt;
    // ssh expects this word in either case, also when the button said "trust".
    return QStringLiteral("yes");
}

} // namespace

// Members are initialised in the order the class declares them, so askpass_ has to come before
// tunnels_, which is given it. The widgets have this bar as their parent, and Qt deletes them with
// it.
usernamesetting::usernamesetting(AppState& state, QWidget* parent)
    : QFrame(parent), state_(state),
      username_db_(entry("username_db", QStringLiteral("root"), "user", this)),
      password_db_(entry("password_db", QString::fromUtf8(default_password), "password", this)),
      charset_db_(entry("charset_db", QStringLiteral("utf8"), "charset", this)),
      host_db_(entry("host_db", QStringLiteral("localhost"), "host", this)),
      name_of_database_(entry("name_of_database", QString(), "database name", this)),
      choose_db_(new CaptionCombo(QStringLiteral("select db"), this)),
      ssh_db_(entry("ssh_db", QString(), "ssh", this)),
      ssh_key_db_(entry("ssh_key_db", QString(), "ssh key", this)),
      askpass_(new AskpassRelay(
          QCoreApplication::applicationFilePath(),
          [this](const AskpassRequest& request) -> std::optional<QString> {
              // The nullopt reaches ssh's helper as "not answered", which is fine here because a
              // notice wants no answer.
              if (request.notice) { // never waits on the user
                  emit notice(QStringLiteral("ssh: ") + request.prompt);
                  return std::nullopt;
              }
              std::optional<QString> answer = answer_ssh(*state_.dialogs, request);
              // A cancelled question gives up the whole attempt, as Escape
              // does, before ssh moves on to ask for something else.
              if (!answer && state_.calls->kind() == DatabaseCalls::Kind::lookup)
                  state_.calls->cancel();
              return answer;
          },
          this)),
      tunnels_(askpass_) {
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

    ssh_db_->setPlaceholderText(QStringLiteral("none (direct)"));
    ssh_key_db_->setPlaceholderText(QStringLiteral("agent, config"));
    // The picker reaches the entries only through these four functions. The password has its own
    // pair, as SavedConnection as built by held() does not carry it.
    SavedPicker::Bar fields{[this] { return held(); }, [this] { return password_db_->text(); },
                            [this](const SavedConnection& c) { fill(c); },
                            [this](const QString& password) { password_db_->setText(password); }};
    saved_ = new SavedPicker(*state_.dialogs, std::move(fields), this);
    connect(saved_, &SavedPicker::notice, this, &usernamesetting::notice);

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
    // Spans both rows and is added without an alignment, so together with its Expanding policy it
    // fills the cell; the centred widgets keep their own size.
    grid->addWidget(connect_button, 0, 7, 2, 1);
    place(new QLabel(QStringLiteral("password:"), this), 1, 0);
    place(password_db_, 1, 1);
    place(new QLabel(QStringLiteral("host:"), this), 1, 2);
    place(host_db_, 1, 3);
    place(choose_db_, 1, 4);
    place(create, 1, 6);
    place(new QLabel(QStringLiteral("ssh:"), this), 0, 8);
    place(ssh_db_, 0, 9);
    place(saved_->drop_down(), 0, 10);
    place(new QLabel(QStringLiteral("ssh key:"), this), 1, 8);
    place(ssh_key_db_, 1, 9);
    place(saved_->save_button(), 1, 10);
    // Column 5 is left free by the other widgets, so showing this label covers none of them.
    grid->addWidget(status_line_, 0, 5, 2, 1, Qt::AlignCenter); // only while a call runs

    connect(find, &QPushButton::clicked, this, &usernamesetting::get_db_list);
    connect(create, &QPushButton::clicked, this, &usernamesetting::create_new_one);
    connect(connect_button, &QPushButton::clicked, this, &usernamesetting::connectkarona);
}

// Collects the fields as a saved connection without the password. The TLS settings have no entry
// in the bar and come from tls_, where fill() or apply() put them.
SavedConnection usernamesetting::held() const {
    SavedConnection c;
    c.user = username_db_->text();
    c.host = host_db_->text();
    c.charset = charset_db_->text();
    // The caption "select db" means that nothing is chosen, so the database stays empty; fill()
    // turns an empty one back into that caption.
    if (choose_db_->caption() != QLatin1String("select db"))
        c.database = choose_db_->caption();
    c.tls_ca = QString::fromStdString(tls_.ca);
    c.tls_verify = tls_.verify;
    c.tls_required = tls_.required;
    c.ssh = ssh_db_->text();
    c.ssh_key = ssh_key_db_->text();
    return c;
}

void usernamesetting::fill(const SavedConnection& c) {
    // The option file's entry sets only what the file says.
    const auto set = [&c](QLineEdit* edit, const QString& value) {
        // An ordinary saved connection also clears fields it leaves empty. A read-only one with no
        // user, for example, keeps the user already typed.
        if (!c.read_only || !value.isEmpty())
            edit->setText(value);
    };
    set(username_db_, c.user);
    set(host_db_, c.host);
    set(charset_db_, c.charset);
    if (!c.read_only || !c.database.isEmpty())
        choose_db_->set_caption(c.database.isEmpty() ? QStringLiteral("select db") : c.database);
    // TLS and the ssh fields are replaced whatever the kind of entry, so a tunnel or certificate
    // of the one picked before does not linger.
    tls_ = {c.tls_ca.toStdString(), c.tls_verify, c.tls_required};
    ssh_db_->setText(c.ssh);
    ssh_key_db_->setText(c.ssh_key);
}

void usernamesetting::apply(const StartOptions& options) {
    saved_->refresh(); // says now, where the window shows it, when the list cannot be read
    if (options.connection)
        saved_->pick(*options.connection); // what else the command line gives goes over it
    // Each option is applied only if it was given, so a missing one keeps the saved or default
    // value.
    if (options.user)
        username_db_->setText(*options.user);
    if (options.host)
        host_db_->setText(*options.host);
    if (options.charset)
        charset_db_->setText(*options.charset);
    if (options.database)
        choose_db_->set_caption(*options.database);
    if (options.ssh)
        ssh_db_->setText(*options.ssh);
    if (options.ssh_key)
        ssh_key_db_->setText(*options.ssh_key);
    // With a saved connection, default TLS options mean the command line said nothing, and the
    // saved settings stay. Otherwise the whole group is taken from the options; single settings
    // are not merged.
    if (!options.connection || !(options.tls == db::Tls{}))
        tls_ = options.tls;
}

std::string usernamesetting::field(const QLineEdit* edit) const {
    return edit->text().toStdString();
}

// Reads the entries as they are now. On nullopt the error has already been shown under `title`, so
// a caller only has to stop.
std::optional<db::Login> usernamesetting::login(const QString& title) const {
    std::string error;
    const std::optional<db::Endpoint> at = db::parse_endpoint(field(host_db_), error);
    if (!at) {
        state_.dialogs->error(title,
                              QString::fromStdString(error) + QStringLiteral("; nothing was sent"));
        return std::nullopt;
    }
    // The values are given by position, so their order has to match the fields of db::Login. The
    // charset goes through connect_charset and may differ from the one typed.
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
    return error_text(outcome.error());
}

// The prefix decides the decoding: text starting with "ssh: " is read in the system's locale, and
// anything else in the charset now in the entry.
QString usernamesetting::error_text(const std::string& error) const {
    // ssh speaks the system's locale; the server, the connection's charset.
    if (error.starts_with("ssh: "))
        return QString::fromLocal8Bit(error);
    return decode_from_charset(error, field(charset_db_));
}

void usernamesetting::get_db_list() {
    if (state_.calls->busy())
        return;
    // The line names the user, host and charset; the password is left out.
    state_.diagnostics->line(field(username_db_) + " " + field(host_db_) + " " +
                             field(charset_db_));
    std::optional<Place> at = place(QStringLiteral("Error"));
    if (!at)
        return;
    cancel_with(at->tunnel);
    // The first function works on copies of the login and tunnel and touches no widget; the second
    // shows the result. A tunnel that fails is wrapped as a failed Outcome, so show_found handles
    // it like an error from the server.
    state_.calls->run_lookup(
        [l = at->login, tunnel = at->tunnel] {
            std::string error;
            const std::optional<db::Login> through = come_through(l, tunnel, error);
            return through ? db::User::find_dbs(*through) : db::Outcome::failure(error);
        },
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
    // CellText keeps a reference to the rows, so `found` must live as long as it does. It decodes
    // the names by the column's character set.
    const CellText text(rows);
    QStringList names;
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        names << text.text(r, 0);
    // The names are kept in the shared state as well as given to the drop-down, which is filled
    // only after the message.
    state_.dbs_list = names;
    state_.dialogs->info(QStringLiteral("success"),
                         QStringLiteral("found dbs click on select db option to proceed"));
    choose_db_->set_choices(state_.dbs_list);
}

void usernamesetting::create_new_one() {
    if (state_.calls->busy())
        return;
    // An empty name ends the action without a message.
    const QString name = name_of_database_->text();
    if (name.isEmpty())
        return;
    // Asked before the fields are resolved, so a refusal leaves the connection and any tunnel
    // untouched.
    if (!state_.dialogs->ask(QStringLiteral("u sure"), QStringLiteral("new db called ") + name +
                                                           QStringLiteral(" will be created")))
        return;
    std::optional<Place> at = place(QStringLiteral("Error"));
    if (!at)
        return;
    // The name is sent in the login's character set, so it is encoded before the worker starts. A
    // name in Japanese with latin1, for example, stops here and nothing is created.
    std::optional<std::string> encoded = encode_for_charset(name, at->login.charset);
    if (!encoded) {
        state_.dialogs->error(QStringLiteral("Error"),
                              QStringLiteral("the name holds characters that the character set ") +
                                  charset_db_->text() + QStringLiteral(" cannot represent"));
        return;
    }
    cancel_with(at->tunnel);
    // The encoded name is moved into the worker's function, so editing the entry meanwhile does
    // not change what is created.
    state_.calls->run_lookup(
        [l = at->login, tunnel = at->tunnel, database = std::move(*encoded)] {
            std::string error;
            const std::optional<db::Login> through = come_through(l, tunnel, error);
            return through ? db::User::create_new(*through, database) : db::Outcome::failure(error);
        },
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
    std::optional<Place> at = place(QStringLiteral("error"));
    if (!at)
        return;
    // This is the login as it looks through the tunnel, the form in which the worker makes the
    // User, so it can be compared with the current one below. The worker itself starts from the
    // direct login.
    const db::Login l = at->tunnel ? through(at->login, *at->tunnel) : at->login;
    const QString caption = choose_db_->caption();
    // Encoded in the login's character set, which also makes it comparable with the bytes the
    // current User holds as its database.
    std::optional<std::string> database = encode_for_charset(caption, l.charset);
    if (!database) {
        state_.dialogs->error(QStringLiteral("error"), QStringLiteral("check everything properly"));
        return;
    }
    // Edits stay with their results across a connect again to the same
    // place (after a lost connection, say); elsewhere they are settled first.
    const bool elsewhere = state_.user_db && (!(state_.user_db->login() == l) ||
                                              state_.user_db->database() != *database);
    // Without a current connection there is nothing to settle. The same login with another
    // database already counts as elsewhere. The function passed in runs this method from the top,
    // so a resumed connect reads the fields again.
    if (elsewhere && !settle_edits(state_, [this] { connectkarona(); }))
        return;
    // The User is made on the worker; any failure there, of any kind, is the
    // same fixed message.
    cancel_with(at->tunnel);
    state_.calls->run_connect(
        [l = at->login, tunnel = at->tunnel, database = std::move(*database)] {
            std::string error;
            const std::optional<db::Login> through = come_through(l, tunnel, error);
            if (!through)
                return Connected{nullptr, error};
            // Connected holds either a User or an error text, and the callback tells them apart by
            // the null pointer.
            return Connected{std::make_shared<db::User>(*through, database), {}};
        },
        [this, caption, tunnel = at->tunnel](Connected connected) {
            if (!connected.user) {
                // The fixed text first; the library's reason beneath it, so
                // that a refused certificate or password says which.
                QString text = QStringLiteral("check everything properly");
                // The reason is optional; with none, the fixed text stands alone.
                if (!connected.error.empty())
                    text += QStringLiteral("\n\n") + error_text(connected.error);
                state_.dialogs->error(QStringLiteral("error"), text);
                return;
            }
            // An empty cipher name means that the connection is not encrypted, and the diagnostics
            // say so.
            const std::string cipher = connected.user->tls_cipher();
            state_.diagnostics->line(cipher.empty() ? "connection: not encrypted"
                                                    : "connection: TLS, " + cipher);
            const std::string typed = field(charset_db_);
            // Logged only when the charset in use differs from the one typed, so that the
            // substitution can be seen.
            if (const std::string used = db::connect_charset(typed); used != typed)
                state_.diagnostics->line("charset: " + used + " (for " + typed + ")");
            // The old connection closes before its tunnel does.
            state_.calls->dispose(std::exchange(state_.user_db, std::move(connected.user)),
                                  std::exchange(state_.tunnel, tunnel));
            // Called once the shared state holds the tunnel.
            tunnels_.handed_over();
            state_.dialogs->info(QStringLiteral("success"),
                                 QStringLiteral("connected to ") + caption);
            state_.user_db_check = true;
            // Emitted last, so that listeners find the new user, tunnel and flag in place. The
            // `this->` is needed because the callback's parameter has the same name as the signal.
            emit this->connected();
        });
}

} // namespace sqlpane::ui
