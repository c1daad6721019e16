// The spill file on Windows: a file that deletes itself when closed, its
// space reserved before each region is mapped.
#include "db/spill.h"
#include "db/spill_platform.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <windows.h>

namespace sqlpane::db {

void* allocate_rows(std::size_t bytes) {
    return std::malloc(bytes);
}

bool populates_rows() {
    return false;
}

void populate_rows(void*, std::size_t) {}

namespace {

std::string system_text(DWORD error) {
    char* text = nullptr;
    // The system allocates the buffer and stores its address in text. On failure n is 0 and text
    // stays null, which LocalFree accepts.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string said = n && text ? std::string(text, n) : "error " + std::to_string(error);
    LocalFree(text);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", fit for the end of a sentence.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.'))
        said.pop_back();
    return said;
}

[[noreturn]] void fail(const std::string& folder, DWORD error, const char* what) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        throw SpillError("the disk is full");
    throw SpillError(folder + what + system_text(error));
}

HANDLE handle_of(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

} // namespace

std::string cache_folder() {
    const char* local = std::getenv("LOCALAPPDATA");
    return std::string(local && *local ? local : ".") + "\\sqlpane\\cache";
}

std::size_t physical_memory() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<std::size_t>(status.ullTotalPhys) : 0;
}

SpillFile::SpillFile(const std::string& folder) : folder_(folder) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (error)
        throw SpillError(folder + " cannot be made: " + error.message());
    // The process id keeps names apart between running programs, the serial between files of this
    // one, also when several threads make them at once.
    static std::atomic<unsigned> serial{0};
    const std::string path = folder + "\\result-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(serial.fetch_add(1)) + ".tmp";
    // Only this process opens it, and it goes when the handle does.
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // CreateFileA reports failure with this value, not with null as CreateFileMappingA does.
    if (file == INVALID_HANDLE_VALUE)
        fail(folder, GetLastError(), " cannot be written: ");
    file_ = reinterpret_cast<std::intptr_t>(file);
}

SpillFile::~SpillFile() {
    // Each view goes before its mapping object, and the file's handle last; the file is deleted
    // once that handle closes.
    for (const Mapping& m : mappings_) {
        UnmapViewOfFile(m.at);
        CloseHandle(handle_of(m.mapping));
    }
    if (file_ != -1)
        CloseHandle(handle_of(file_));
}

void* SpillFile::map(std::size_t bytes) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const std::size_t grain = info.dwAllocationGranularity; // views start on these
    // Rounding up keeps size_ a multiple of the grain, so the next region's offset is one a view
    // may start on. With a grain of 65,536, a request for 100,000 bytes takes 131,072.
    bytes = (bytes + grain - 1) / grain * grain;
    // Room is made first so that push_back cannot throw once the view exists, which would leave it
    // mapped with no record of it.
    mappings_.reserve(mappings_.size() + 1);
    const std::uint64_t end = size_ + bytes;
    // The space is taken now (a file that is not sparse gets its clusters
    // as it grows): a full disk shows here, not as a fault later.
    LARGE_INTEGER at_end{};
    at_end.QuadPart = static_cast<LONGLONG>(end);
    // SetEndOfFile cuts or extends at the current file position, so the pointer has to move first.
    if (!SetFilePointerEx(handle_of(file_), at_end, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_of(file_)))
        fail(folder_, GetLastError(), " cannot be written: ");
    // The mapping object reaches from the file's start to the new end, its size passed as two
    // 32-bit halves; the view below covers just the added region.
    const HANDLE mapping =
        CreateFileMappingA(handle_of(file_), nullptr, PAGE_READWRITE, static_cast<DWORD>(end >> 32),
                           static_cast<DWORD>(end), nullptr);
    if (!mapping)
        fail(folder_, GetLastError(), " cannot be written: ");
    void* at = MapViewOfFile(mapping, FILE_MAP_WRITE, static_cast<DWORD>(size_ >> 32),
                             static_cast<DWORD>(size_), bytes);
    if (!at) {
        // Read before CloseHandle, which may replace the last error.
        const DWORD error = GetLastError();
        CloseHandle(mapping);
        fail(folder_, error, " cannot be written: ");
    }
    // Advanced only once the view exists: after a failed call the next region starts at the same
    // offset.
    size_ += bytes;
    mappings_.push_back({at, bytes, reinterpret_cast<std::intptr_t>(mapping)});
    return at;
}

} // namespace sqlpane::db
