#include "ui/editor/history_file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sqlpane::ui {
namespace {

// Closes a descriptor on every way out.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

QString system_error() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Opens the history for appending, locked in `mode`, and makes sure the
// descriptor is still the file at `path`: a rewrite by another window may
// have replaced it between the open and the lock.
int open_locked(const QByteArray& path, int mode) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        struct stat opened {
        }, named{};
        if (::flock(fd, mode) == 0 && ::fstat(fd, &opened) == 0 &&
            ::stat(path.constData(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Every line of the file (without its line break).
std::optional<QList<QByteArray>> read_lines(int fd) {
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, all.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        all.append(buffer, n);
    }
    QList<QByteArray> lines = all.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The file a path names, through any symbolic links, so that a rewrite
// replaces the file and leaves the link as it was.
QByteArray resolved(const QByteArray& path) {
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return path;
    QByteArray result(real);
    std::free(real);
    return result;
}

} // namespace

std::optional<QString> HistoryFile::default_path() {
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
    const QByteArray array = QJsonDocument(QJsonArray{command}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // the string alone, without [ and ]
}

std::optional<QString> HistoryFile::decode(const QByteArray& line) {
    if (!line.startsWith('"'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + line + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1 ||
        !doc.array().first().isString())
        return std::nullopt;
    return doc.array().first().toString();
}

QStringList HistoryFile::load(int count) {
    QStringList loaded;
    if (!path_)
        return loaded;
    const QByteArray path = QFile::encodeName(*path_);
    const Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        if (errno != ENOENT)
            fail(QStringLiteral("cannot read ") + *path_ + QStringLiteral(": ") + system_error());
        return loaded;
    }
    ::flock(fd.get(), LOCK_SH);
    make_private(fd.get());
    const std::optional<QList<QByteArray>> lines = read_lines(fd.get());
    if (!lines) {
        fail(QStringLiteral("cannot read ") + *path_ + QStringLiteral(": ") + system_error());
        return loaded;
    }
    entries_ = static_cast<int>(lines->size());
    std::deque<QString> newest;
    for (const QByteArray& line : *lines) {
        if (line.size() > entry_cap)
            continue;
        if (std::optional<QString> entry = decode(line)) {
            newest.push_back(std::move(*entry));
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
    if (!write_entry(line + '\n'))
        return;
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
    const Fd fd(open_locked(QFile::encodeName(*path_), LOCK_EX));
    if (!fd.ok()) {
        fail(QStringLiteral("cannot write ") + *path_ + QStringLiteral(": ") + system_error());
        return false;
    }
    make_private(fd.get());
    // A file cut short by a crash ends inside a line: start on a fresh one,
    // so that this entry is not glued to the damage.
    QByteArray record = line;
    struct stat size {};
    char end = '\n';
    if (::fstat(fd.get(), &size) == 0 && size.st_size > 0 &&
        ::pread(fd.get(), &end, 1, size.st_size - 1) == 1 && end != '\n')
        record.prepend('\n');
    // One write under O_APPEND: another window's entry never lands inside it.
    if (::write(fd.get(), record.constData(), static_cast<size_t>(record.size())) !=
        static_cast<ssize_t>(record.size())) {
        fail(QStringLiteral("cannot write ") + *path_ + QStringLiteral(": ") + system_error());
        return false;
    }
    return true;
}

// Keeps the newest entries, a tenth below the cap so that this happens
// once in a thousand runs: a new file beside the old, then a rename.
bool HistoryFile::trim() {
    const QByteArray path = resolved(QFile::encodeName(*path_));
    const Fd fd(open_locked(path, LOCK_EX));
    if (!fd.ok())
        return false;
    const std::optional<QList<QByteArray>> lines = read_lines(fd.get());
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
    if (!text.isEmpty())
        text += '\n';
    const QByteArray temporary = path + ".new";
    {
        const Fd out(::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!out.ok() ||
            ::write(out.get(), text.constData(), static_cast<size_t>(text.size())) != text.size() ||
            ::fsync(out.get()) != 0) {
            ::unlink(temporary.constData());
            return false;
        }
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    entries_ = static_cast<int>(kept.size());
    return true;
}

void HistoryFile::make_private(int fd) {
    if (checked_mode_)
        return;
    checked_mode_ = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(st.st_mode & 077))
        return;
    if (::fchmod(fd, 0600) == 0)
        say(QStringLiteral("sqlpane: the history ") + *path_ +
            QStringLiteral(" could be read by others; it is now yours alone (0600)"));
    else
        say(QStringLiteral("sqlpane: the history ") + *path_ +
            QStringLiteral(" can be read by others and could not be made private: ") +
            system_error());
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
