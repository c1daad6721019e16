// The spill file on POSIX systems: O_TMPFILE (or an unlinked name),
// posix_fallocate, mmap.
#include "db/spill.h"
#include "db/spill_platform.h"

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

std::string cache_folder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/sqlpane";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/sqlpane";
}

void* allocate_rows(std::size_t bytes) {
    constexpr std::size_t large_page = std::size_t{2} << 20;
    if (bytes < large_page)
        return std::malloc(bytes);
    void* p = nullptr;
    if (posix_memalign(&p, large_page, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, bytes / large_page * large_page, MADV_HUGEPAGE); // a hint: may be refused
#endif
    return p;
}

bool populates_rows() {
#ifdef MADV_POPULATE_WRITE
    return true;
#else
    return false;
#endif
}

void populate_rows(void* at, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // A large page at a time: the call holds the process's memory map, which
    // any other thread's mmap then waits for.
    constexpr std::size_t step = std::size_t{2} << 20;
    auto* p = static_cast<char*>(at);
    for (std::size_t done = 0; done < bytes; done += step)
        if (madvise(p + done, std::min(step, bytes - done), MADV_POPULATE_WRITE) != 0)
            return; // older kernels refuse: pages then fault one by one
#else
    (void)at;
    (void)bytes;
#endif
}

namespace {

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

std::size_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page)
                                 : 0;
}

SpillFile::SpillFile(const std::string& folder) : folder_(folder) {
    const int dir = open_folder(folder);
    int fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const int error = errno;
    ::close(dir);
    errno = error;
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without O_TMPFILE: a named file, unlinked at once.
        std::string path = folder + "/result-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(path.c_str());
    }
    if (fd < 0)
        fail(folder, errno);
    file_ = fd;
}

SpillFile::~SpillFile() {
    for (const Mapping& m : mappings_)
        ::munmap(m.at, m.bytes);
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
}

void* SpillFile::map(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    bytes = (bytes + page - 1) / page * page;
    mappings_.reserve(mappings_.size() + 1);
    // Blocks reserved now: a full disk shows here, not as SIGBUS later.
    if (const int error = ::posix_fallocate(static_cast<int>(file_), static_cast<off_t>(size_),
                                            static_cast<off_t>(bytes));
        error != 0)
        fail(folder_, error);
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(file_),
                      static_cast<off_t>(size_));
    if (at == MAP_FAILED)
        fail(folder_, errno);
    size_ += bytes;
    mappings_.push_back({at, bytes});
    return at;
}

} // namespace sqlpane::db
