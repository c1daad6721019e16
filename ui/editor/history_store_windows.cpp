// The history file on Windows: a lock on a byte far past the end (so that
// it never stands in the way of reading), writes at the end of the file,
// an access list that lets only the owner in, and a rewrite in place (a
// file open in another window cannot be renamed over).
#include "ui/editor/history_store.h"

#include <QDir>

#include <memory>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

namespace sqlpane::ui::history_store {
namespace {

constexpr DWORD lock_offset_high = 0x7fffffff; // no history is that long

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t value_of(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle);
}

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

bool lock(HANDLE file, DWORD flags) {
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

bool read_at(HANDLE file, std::uint64_t offset, char* buffer, DWORD size, DWORD& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (ReadFile(file, buffer, size, &got, &at))
        return true;
    if (GetLastError() == ERROR_HANDLE_EOF) {
        got = 0;
        return true;
    }
    return false;
}

bool write_at(HANDLE file, std::uint64_t offset, const QByteArray& bytes) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    return WriteFile(file, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, &at) &&
           written == static_cast<DWORD>(bytes.size());
}

struct LocalDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The account this program runs as, as a security identifier string.
std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
    std::wstring text;
    if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

// A descriptor that lets the owner alone in, inheriting nothing.
std::unique_ptr<void, LocalDeleter> owner_only() {
    const std::wstring sid = user_sid();
    if (sid.empty())
        return nullptr;
    const std::wstring text = L"D:P(A;;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return std::unique_ptr<void, LocalDeleter>(descriptor);
}

// Whether an entry of the list lets someone other than the owner, the
// system or the administrators (who may read any file anyway) read.
bool others_may_read(PACL list, PSID owner) {
    if (!list)
        return true; // no list at all: everyone may
    const auto well_known = [](PSID sid, WELL_KNOWN_SID_TYPE type) {
        return IsWellKnownSid(sid, type) != 0;
    };
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry))
            continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        const ACCESS_MASK reads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
        if (!(allowed->Mask & reads) || (owner && EqualSid(sid, owner)) ||
            well_known(sid, WinLocalSystemSid) || well_known(sid, WinBuiltinAdministratorsSid))
            continue;
        return true;
    }
    return false;
}

HANDLE open_file(const QString& path, DWORD access, DWORD disposition) {
    auto descriptor = owner_only();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    return CreateFileW(
        native(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        descriptor ? &attributes : nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

File::~File() {
    if (ok())
        CloseHandle(handle_of(handle_)); // the lock goes with the handle
}

std::optional<QByteArray> File::read_all() const {
    QByteArray all;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!read_at(handle_of(handle_), static_cast<std::uint64_t>(all.size()), buffer,
                     sizeof buffer, got))
            return std::nullopt;
        if (got == 0)
            return all;
        all.append(buffer, static_cast<qsizetype>(got));
    }
}

std::optional<std::uint64_t> File::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(handle_), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<char> File::last_byte() const {
    LARGE_INTEGER size{};
    char end = 0;
    DWORD got = 0;
    if (GetFileSizeEx(handle_of(handle_), &size) && size.QuadPart > 0 &&
        read_at(handle_of(handle_), static_cast<std::uint64_t>(size.QuadPart - 1), &end, 1, got) &&
        got == 1)
        return end;
    return std::nullopt;
}

bool File::append(const QByteArray& bytes) const {
    return write_at(handle_of(handle_), ~std::uint64_t{0}, bytes); // all ones: at the end
}

File::Privacy File::make_private() const {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR held = nullptr;
    if (GetSecurityInfo(handle_of(handle_), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &list, nullptr, &held) != ERROR_SUCCESS)
        return Privacy::was_private; // nothing to go on: left as it is
    const std::unique_ptr<void, LocalDeleter> free_held(held);
    if (!others_may_read(list, owner))
        return Privacy::was_private;
    auto descriptor = owner_only();
    PACL mine = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (!descriptor || !GetSecurityDescriptorDacl(descriptor.get(), &present, &mine, &defaulted))
        return Privacy::cannot;
    const DWORD error =
        SetSecurityInfo(handle_of(handle_), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, mine, nullptr);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return Privacy::cannot;
    }
    return Privacy::made_private;
}

bool File::rewrite(const QString&, const QByteArray& text) {
    // Every window opens the file, so it is rewritten where it is, under the
    // lock all of them take first.
    // A crash half-way leaves damaged lines, which reading skips.
    const HANDLE file = handle_of(handle_);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = text.size();
    return write_at(file, 0, text) &&
           SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) &&
           FlushFileBuffers(file);
}

File open_to_read(const QString& path, bool& missing) {
    // Leave to change its access list where the owner may; else just read.
    HANDLE file = open_file(path, GENERIC_READ | WRITE_DAC, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = open_file(path, GENERIC_READ, OPEN_EXISTING);
    missing = file == INVALID_HANDLE_VALUE &&
              (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
    if (file != INVALID_HANDLE_VALUE)
        lock(file, 0);
    return File(value_of(file));
}

File open_to_append(const QString& path) {
    // Nothing renames the file on Windows: what is open is what the path names.
    const HANDLE file = open_file(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return File();
    File opened(value_of(file));
    if (!lock(file, LOCKFILE_EXCLUSIVE_LOCK))
        return File();
    return opened;
}

QString resolved(const QString& path) {
    return path;
}

QString last_error() {
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString said = n && text ? QString::fromWCharArray(text, static_cast<qsizetype>(n))
                             : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    said = said.trimmed();
    if (said.endsWith(u'.'))
        said.chop(1);
    return said;
}

} // namespace sqlpane::ui::history_store
