/*
 * Reads and replaces a file's access control list through the Win32 security calls. One function
 * walks the list for an entry that lets an outsider read; the other builds a new list from a
 * descriptor string with the process user's SID put into it.
 */
#include "tests/support/private_file.h"

#include <QDir>

#include <memory>
#include <string>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

namespace sqlpane::test {
namespace {

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // Called without a buffer, this only reports the size needed; the second call below fills a
    // buffer of that size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
    std::wstring text;
    wchar_t* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

} // namespace

bool others_may_read(const QString& path) {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR held = nullptr;
    if (GetNamedSecurityInfoW(native(path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &list, nullptr, &held) != ERROR_SUCCESS)
        return true;
    // A file with no list at all is open to everyone, while an empty list lets nobody in and
    // leaves this false.
    bool others = list == nullptr;
    for (DWORD i = 0; list && i < list->AceCount; ++i) {
        void* entry = nullptr;
        // Only plain allow entries are weighed; other kinds, deny entries among them, are passed
        // over.
        if (!GetAce(list, i, &entry) ||
            static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = &allowed->SidStart;
        if ((allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) &&
            !EqualSid(sid, owner) && !IsWellKnownSid(sid, WinLocalSystemSid) &&
            !IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            others = true;
    }
    // The owner and the list point into this one block, so it is freed only after the loop.
    LocalFree(held);
    return others;
}

bool let_others_read(const QString& path) {
    // Full access for the process's user, then read access for WD, which stands for everyone.
    const std::wstring text = L"D:(A;;FA;;;" + user_sid() + L")(A;;FR;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    PACL list = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
    std::wstring name = native(path);
    const bool done = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, list, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return done;
}

} // namespace sqlpane::test
