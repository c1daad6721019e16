/*
 * Keeps the command history in a file that several windows share, one JSON string per line. load()
 * reads the newest entries at start; append() filters a command, encodes it, has write_entry() add
 * it under the file's lock, and calls trim() once the count passes the cap. The count is a cached
 * figure, checked against the file length seen after this window's last write. A failure reported
 * through fail() stops further appends for the life of the object.
 */
#include "ui/editor/history_file.h"
#include "ui/editor/history_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cstdio>
#include <deque>

namespace sqlpane::ui {
namespace {

namespace store = history_store;

// Every line of the file (without its line break).
std::optional<QList<QByteArray>> read_lines(const store::File& file) {
    std::optional<QByteArray> all = file.read_all();
    if (!all)
        return std::nullopt;
    // Text that ends in a line break splits into one empty piece too many: "a\nb\n" gives a, b and
    // an empty one. An empty file also gives one empty piece and ends up as no lines.
    QList<QByteArray> lines = all->split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

std::optional<QString> HistoryFile::default_path() {
    // A variable that is set but empty turns the file off; it does not fall back to the default
    // folder.
    if (qEnvironmentVariableIsSet("SQLPANE_HISTFILE")) {
        const QString named = qEnvironmentVariable("SQLPANE_HISTFILE");
        if (named.isEmpty() || named == QLatin1String("/dev/null"))
            return std::nullopt;
        return named;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return folder + QStringLiteral("/history");
}

HistoryFile::HistoryFile(std::optional<QString> path, std::function<void(const QString&)> complain)
    : path_(std::move(path)), complain_(std::move(complain)) {}

bool HistoryFile::may_hold_secret(const QString& command) {
    return command.contains(QLatin1String("identified"), Qt::CaseInsensitive) ||
           command.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

QByteArray HistoryFile::encode(const QString& command) {
    // JSON writes a line break inside a command as an escape, which is what keeps one entry on one
    // line.
    const QByteArray array = QJsonDocument(QJsonArray{command}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // the string alone, without [ and ]
}

std::optional<QString> HistoryFile::decode(const QByteArray& line) {
    if (!line.startsWith('"'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + line + ']', &error);
    // The size check matters because a damaged line such as "a","b" becomes a valid array of two
    // once the brackets are added.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1 ||
        !doc.array().first().isString())
        return std::nullopt;
    return doc.array().first().toString();
}

QStringList HistoryFile::load(int count) {
    QStringList loaded;
    if (!path_)
        return loaded;
    bool missing = false;
    const store::File file = store::open_to_read(*path_, missing);
    if (!file.ok()) {
        // A file that does not exist yet is the normal first run, so it is not reported and
        // appending stays possible.
        if (!missing)
            fail(QStringLiteral("cannot read ") + *path_ + QStringLiteral(": ") +
                 store::last_error());
        return loaded;
    }
    make_private(file);
    const std::optional<QList<QByteArray>> lines = read_lines(file);
    if (!lines) {
        fail(QStringLiteral("cannot read ") + *path_ + QStringLiteral(": ") + store::last_error());
        return loaded;
    }
    entries_ = static_cast<int>(lines->size());
    std::deque<QString> newest;
    for (const QByteArray& line : *lines) {
        if (line.size() > entry_cap)
            continue;
        if (std::optional<QString> entry = decode(line)) {
            newest.push_back(std::move(*entry));
            // Holds at most count entries while reading: with a count of 2, the lines a, b, c
            // leave b and c.
            if (static_cast<int>(newest.size()) > count)
                newest.pop_front();
        }
    }
    for (QString& entry : newest)
        loaded << std::move(entry);
    return loaded;
}

void HistoryFile::append(const QString& command) {
    if (!path_ || failed_ || may_hold_secret(command))
        return;
    const QByteArray line = encode(command);
    if (line.size() > entry_cap)
        return;
    // write_entry() closes its file, and so drops the lock, before it returns. trim() opens and
    // locks the file anew, and would wait on this window's own lock if called while that file was
    // still open.
    if (!write_entry(line + '\n'))
        return;
    // The 10001st entry sets off a trim to 9000. If the trim fails, the count stays above the cap
    // and the next append tries again.
    if (++entries_ > cap)
        trim();
}

bool HistoryFile::write_entry(const QByteArray& line) {
    if (!folder_made_) { // once a run: the folder is not expected to go away
        const QString folder = QFileInfo(*path_).absolutePath();
        if (!QDir().mkpath(folder)) {
            fail(QStringLiteral("cannot make the folder ") + folder);
            return false;
        }
        folder_made_ = true;
    }
    const store::File file = store::open_to_append(*path_);
    if (!file.ok()) {
        fail(QStringLiteral("cannot write ") + *path_ + QStringLiteral(": ") + store::last_error());
        return false;
    }
    make_private(file);
    // A file cut short by a crash ends inside a line: start on a fresh one,
    // so that this entry is not glued to the damage.
    QByteArray record = line;
    // An empty file has no last byte, so its first entry gets no extra line break.
    if (const std::optional<char> end = file.last_byte(); end && *end != '\n')
        record.prepend('\n');
    // Another window wrote since this one did: its entries count toward the cap.
    if (const std::optional<std::uint64_t> now = file.size(); !now || now != written_size_)
        if (const std::optional<QList<QByteArray>> lines = read_lines(file)) {
            entries_ = 0;
            for (const QByteArray& each : *lines)
                entries_ += decode(each) ? 1 : 0;
        }
    // One write: another window's entry never lands inside it.
    if (!file.append(record)) {
        fail(QStringLiteral("cannot write ") + *path_ + QStringLiteral(": ") + store::last_error());
        return false;
    }
    // Taken while the lock is still held, so another window's entry cannot slip into the figure.
    written_size_ = file.size();
    return true;
}

// Keeps the newest entries, a tenth below the cap so that this happens
// once in a thousand runs: a new file beside the old, then a rename.
bool HistoryFile::trim() {
    const QString path = store::resolved(*path_);
    store::File file = store::open_to_append(path);
    if (!file.ok())
        return false;
    // Read again under the new lock, so entries other windows added since write_entry() are part
    // of what is kept.
    const std::optional<QList<QByteArray>> lines = read_lines(file);
    if (!lines)
        return false;
    QList<QByteArray> kept;
    for (const QByteArray& line : *lines)
        if (decode(line))
            kept << line;
    const qsizetype keep = cap - cap / 10;
    if (kept.size() > keep)
        kept = kept.mid(kept.size() - keep);
    QByteArray text = kept.join('\n');
    // The closing line break lets the next entry start on its own line.
    if (!text.isEmpty())
        text += '\n';
    if (!file.rewrite(path, text))
        return false;
    entries_ = static_cast<int>(kept.size());
    written_size_ = static_cast<std::uint64_t>(text.size());
    return true;
}

void HistoryFile::make_private(const history_store::File& file) {
    if (checked_mode_)
        return;
    // Set before the check, so its outcome is said at most once per object, whichever of load()
    // and write_entry() comes first.
    checked_mode_ = true;
    switch (file.make_private()) {
    case store::File::Privacy::was_private:
        break;
    case store::File::Privacy::made_private:
        say(QStringLiteral("sqlpane: the history ") + *path_ +
            QStringLiteral(" could be read by others; it is now yours alone"));
        break;
    case store::File::Privacy::cannot:
        say(QStringLiteral("sqlpane: the history ") + *path_ +
            QStringLiteral(" can be read by others and could not be made private: ") +
            store::last_error());
        break;
    }
}

void HistoryFile::fail(const QString& why) {
    failed_ = true;
    say(QStringLiteral("sqlpane: the history is not saved: ") + why);
}

void HistoryFile::say(const QString& text) const {
    if (complain_)
        complain_(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace sqlpane::ui
