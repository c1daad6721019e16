#include "db/spill.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sqlpane::db {
namespace {

std::string cache_folder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/sqlpane";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/sqlpane";
}

[[noreturn]] void fail(const std::string& folder, int error) {
    if (error == ENOSPC || error == EDQUOT)
        throw SpillError("the disk is full");
    throw SpillError(folder + " cannot be written: " + std::strerror(error));
}

} // namespace

SpillPolicy SpillPolicy::from_environment() {
    SpillPolicy policy;
    policy.folder = cache_folder();
    if (const char* mib = std::getenv("SQLPANE_SPILL_MIB"); mib && *mib) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(mib, &end, 10);
        if (end && *end == '\0') {
            policy.threshold = static_cast<std::size_t>(n) << 20;
            return policy;
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const std::size_t physical =
        pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page)
                              : std::size_t{4} << 30;
    policy.threshold = std::min(physical / 4, std::size_t{4} << 30);
    return policy;
}

SpillFile::SpillFile(const std::string& folder) : folder_(folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without O_TMPFILE: a named file, unlinked at once.
        std::string path = folder + "/result-XXXXXX";
        fd_ = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(path.c_str());
    }
    if (fd_ < 0)
        fail(folder, errno);
}

SpillFile::~SpillFile() {
    for (const Mapping& m : mappings_)
        ::munmap(m.at, m.bytes);
    if (fd_ >= 0)
        ::close(fd_);
}

void* SpillFile::map(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    bytes = (bytes + page - 1) / page * page;
    mappings_.reserve(mappings_.size() + 1);
    // Blocks reserved now: a full disk shows here, not as SIGBUS later.
    if (const int error =
            ::posix_fallocate(fd_, static_cast<off_t>(size_), static_cast<off_t>(bytes));
        error != 0)
        fail(folder_, error);
    void* at =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(size_));
    if (at == MAP_FAILED)
        fail(folder_, errno);
    size_ += bytes;
    mappings_.push_back({at, bytes});
    return at;
}

} // namespace sqlpane::db
