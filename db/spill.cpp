#include "db/spill.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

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

[[noreturn]] void fail_to_make(const std::string& folder, int error) {
    if (error == ENOSPC || error == EDQUOT)
        throw SpillError("the disk is full");
    throw SpillError(folder + " cannot be made: " + std::strerror(error));
}

// A whole number of MiB, digits only, that fits in a size in bytes.
bool parse_mib(const char* text, std::size_t& mib) {
    mib = 0;
    if (!*text)
        return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || mib > (SIZE_MAX >> 20) / 10)
            return false;
        mib = mib * 10 + static_cast<std::size_t>(*p - '0');
    }
    return mib <= (SIZE_MAX >> 20);
}

// The cache folder, open. Made with mode 0700 when it is missing, its
// parents as well; the mode is set only on a folder made here, on what was
// opened and never through a link, so that a folder the user linked there
// keeps its own.
int open_folder(const std::string& folder) {
    bool made = ::mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
        if (error)
            fail_to_make(folder, error.value());
        made = ::mkdir(folder.c_str(), 0700) == 0;
    }
    if (!made && errno != EEXIST)
        fail_to_make(folder, errno);
    const int fd =
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0));
    if (fd < 0)
        fail(folder, errno);
    if (made)
        ::fchmod(fd, 0700); // whatever the umask took away
    return fd;
}

} // namespace

SpillPolicy SpillPolicy::from_environment() {
    SpillPolicy policy;
    policy.folder = cache_folder();
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const std::size_t physical =
        pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page)
                              : std::size_t{4} << 30;
    policy.threshold = std::min(physical / 4, std::size_t{4} << 30);
    if (const char* text = std::getenv("SQLPANE_SPILL_MIB"); text && *text) {
        std::size_t mib = 0;
        if (parse_mib(text, mib))
            policy.threshold = mib << 20;
        else
            std::cerr << "SQLPANE_SPILL_MIB=" << text
                      << " is not a whole number of MiB: results go to disk past the default, "
                      << (policy.threshold >> 20) << " MiB\n";
    }
    return policy;
}

SpillFile::SpillFile(const std::string& folder) : folder_(folder) {
    const int dir = open_folder(folder);
    fd_ = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const int error = errno;
    ::close(dir);
    errno = error;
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
