#pragma once

#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// What saving a file asks of the system, one implementation per platform.
namespace sqlpane::ui::save_platform {

struct Owner {
    std::int64_t user = 0, group = 0;
};

// The owner and group of the regular file at `path`, to give to the file
// that replaces it; nullopt when there is none, or owners are not ours to
// keep on this system.
std::optional<Owner> owner_of(const QString& path);
// Gives `owner` to the open file: the group alone where the user is not
// ours to give away, and nothing when neither may be set.
void give(QSaveFile& file, const Owner& owner);
// Writes all of `block`; the system's own text ("No space left on
// device") when it cannot, empty when it was written.
QString write_block(QSaveFile& file, std::string_view block);

} // namespace sqlpane::ui::save_platform
