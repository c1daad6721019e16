/*
 * Runs ssh as a Windows process and supplies the system calls that the tunnel code builds on.
 * start_child turns the arguments into one quoted command line, merges the environment, and
 * creates ssh suspended inside a job object with its output on two pipes. The WindowsChild it
 * returns owns the process, job and read handles: reads end when every writer has gone, and ending
 * the job ends the whole process tree. Text is UTF-8 outside and UTF-16 towards Windows, converted
 * at the border. find_ssh and free_local_port supply the program's path and a port to try.
 */
#include "ssh/child.h"

#include <map>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace sqlpane::ssh::detail {

namespace {

// The first call only measures, the second fills. Empty text returns early because the API treats
// a length of 0 as an error.
std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    // The length was passed explicitly, so the size counts no terminator: "é" is two bytes in and
    // one unit out.
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

// The reverse of wide, measured and filled in the same two steps.
std::string narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::string system_message(DWORD code) {
    // Windows allocates the text and stores its address here, which is why the pointer's own
    // address is passed, cast. It stays null when the code has no message, and the result is then
    // empty.
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text ? text : L"";
    LocalFree(text);
    // System messages end in a line break, which would split the one-line errors built from them.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    return narrow(message);
}

// One argument as the C runtime's parser reads it back (backslashes count
// only before a quote).
void append_quoted(std::wstring& line, const std::wstring& argument) {
    // Plain arguments go in as they are, so C:\a\b keeps single backslashes. An empty one must be
    // quoted or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // No condition here: the end is found inside, after the backslashes before it have been
    // counted.
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        // One backslash before a quote becomes three: two stand for the backslash itself, the
        // third escapes the quote. Before any other character the count stays as it was.
        if (argument[i] == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        line += argument[i];
    }
    line += L'"';
}

// This process's environment with `extra` set over it, sorted as Windows
// wants a block.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    // Variable names ignore case on Windows, so "Path" and "PATH" must be one entry. The same
    // comparison gives the map the order the block needs.
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) ==
                   CSTR_LESS_THAN;
        }
    };
    std::map<std::wstring, std::wstring, NoCase> variables;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a row of null-terminated strings closed by an empty one, which ends the
        // loop.
        for (const wchar_t* at = block; *at; at += wcslen(at) + 1) {
            const std::wstring entry = at;
            // Searching from index 1 makes "=C:" the name and keeps the drive's current folder for
            // ssh.
            const std::size_t equals = entry.find(L'=', 1); // "=C:=C:\..." entries start with '='
            if (equals != std::wstring::npos)
                variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    // Runs after the copy, so these values win, and among equal names the last one does.
    for (const auto& [name, value] : extra)
        variables[wide(name)] = wide(value);
    std::wstring out;
    for (const auto& [name, value] : variables) {
        out += name + L"=" + value;
        // Two variables give A=1, null, B=2, null, and the null after the loop closes the block.
        out += L'\0';
    }
    out += L'\0';
    return out;
}

class WindowsChild : public Child {
  public:
    // Takes ownership of all four handles; the destructor closes them.
    WindowsChild(HANDLE process, HANDLE job, HANDLE out, HANDLE err, DWORD id)
        : process_(process), job_(job), out_(out), err_(err), id_(id) {}

    ~WindowsChild() override {
        CloseHandle(out_);
        CloseHandle(err_);
        CloseHandle(process_);
        CloseHandle(job_); // kills whatever is left in the job
    }

    std::size_t read(Stream stream, char* buffer, std::size_t size) override {
        DWORD got = 0;
        // Keeps the size within a DWORD. A short read does no harm, as the caller reads in a loop.
        const DWORD want = size > 65536 ? 65536 : DWORD(size);
        if (!ReadFile(stream == Stream::out ? out_ : err_, buffer, want, &got, nullptr))
            return 0; // ERROR_BROKEN_PIPE: every writer has gone
        return got;
    }

    // The process handle stays open afterwards, so Windows does not give the id to another process
    // before the destructor runs.
    void wait_exit() override { WaitForSingleObject(process_, INFINITE); }

    // Windows has no polite signal for a console program without a console
    // window: both ends are the job's end.
    void end(bool) override { TerminateJobObject(job_, 1); }

    long id() const override { return long(id_); }

  private:
    HANDLE process_, job_, out_, err_;
    DWORD id_;
};

bool is_file(const std::wstring& path) {
    // A folder that happens to be called ssh.exe must not pass for the program.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// Each early return closes what was opened up to there and leaves a message in `error`; on success
// the handles still needed pass to the WindowsChild.
std::unique_ptr<Child> start_child(const Launch& launch, std::string& error) {
    std::wstring line;
    // CreateProcessW gets no separate program name below, so the path comes first on the line,
    // quoted in case its folder has a space.
    append_quoted(line, wide(launch.program));
    for (const auto& argument : launch.arguments) {
        line += L' ';
        append_quoted(line, wide(argument));
    }
    std::wstring environment = environment_block(launch.environment);

    // Makes the handles inheritable, which the handle list further down requires of each entry.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    // As standard input this gives an immediate end of file, so ssh cannot wait for typing.
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    // Works at any stage: handles not opened yet, or set back to null, are skipped.
    const auto close_all = [&] {
        for (HANDLE handle : {out_read, out_write, err_read, err_write, nothing})
            if (handle && handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
    };
    if (nothing == INVALID_HANDLE_VALUE || !CreatePipe(&out_read, &out_write, &inherited, 0) ||
        !CreatePipe(&err_read, &err_write, &inherited, 0)) {
        // The message is built before close_all, whose calls could replace the last error.
        error = "ssh: cannot make pipes: " + system_message(GetLastError());
        close_all();
        return nullptr;
    }
    // Our ends stay ours.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    // Only these three handles go to ssh, whatever other threads have open.
    HANDLE handed[] = {nothing, out_write, err_write};
    SIZE_T list_size = 0;
    // This call is expected to fail; it only reports how much memory the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_memory(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    // The list keeps a pointer to `handed` and not a copy, so that array has to live until the
    // process is created.
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                   sizeof handed, nullptr, nullptr)) {
        error = "ssh: cannot prepare a process: " + system_message(GetLastError());
        close_all();
        return nullptr;
    }

    // The job ends ssh and all it starts (a ProxyJump's ssh) together, also
    // when this program dies: its last handle closes then.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Makes closing the last job handle end every process in the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        error = "ssh: cannot make a job object: " + system_message(GetLastError());
        if (job)
            CloseHandle(job);
        DeleteProcThreadAttributeList(attributes);
        close_all();
        return nullptr;
    }

    STARTUPINFOEXW startup{};
    // The size of the extended structure, which tells Windows that the attribute list follows.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nothing;
    startup.StartupInfo.hStdOutput = out_write;
    startup.StartupInfo.hStdError = err_write;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so nothing it starts escapes it.
    const BOOL created =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                           EXTENDED_STARTUPINFO_PRESENT,
                       environment.data(), nullptr, &startup.StartupInfo, &started);
    // Saved at once, because the cleanup calls below can overwrite it.
    const DWORD why = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(nothing);
    // Our copies of the write ends have to go: while one is open, ReadFile never reports a broken
    // pipe, and the reader threads would never finish.
    CloseHandle(out_write);
    CloseHandle(err_write);
    // Set to null so that close_all on the failure paths below does not close them twice.
    nothing = out_write = err_write = nullptr;
    if (!created) {
        error = "ssh: cannot run " + launch.program + ": " + system_message(why);
        CloseHandle(job);
        close_all();
        return nullptr;
    }
    if (!AssignProcessToJobObject(job, started.hProcess)) {
        error = "ssh: cannot put ssh in a job object: " + system_message(GetLastError());
        // Still suspended and outside the job, so it has to be ended directly; closing the job
        // would leave it behind.
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        CloseHandle(job);
        close_all();
        return nullptr;
    }
    // ssh runs its first instruction here, already in the job.
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return std::make_unique<WindowsChild>(started.hProcess, job, out_read, err_read,
                                          started.dwProcessId);
}

std::string find_ssh() {
    // Windows' own OpenSSH first (an optional feature), then PATH.
    wchar_t system_root[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"SystemRoot", system_root, MAX_PATH);
    // 0 means the variable is not set, and MAX_PATH or more that the buffer was too small; in both
    // cases the search goes on below.
    if (length > 0 && length < MAX_PATH) {
        const std::wstring bundled = std::wstring(system_root) + L"\\System32\\OpenSSH\\ssh.exe";
        if (is_file(bundled))
            return narrow(bundled);
    }
    wchar_t found[MAX_PATH];
    const DWORD size = SearchPathW(nullptr, L"ssh.exe", nullptr, MAX_PATH, found, nullptr);
    // The returned size follows the same convention, so a path that does not fit counts as not
    // found.
    if (size > 0 && size < MAX_PATH && is_file(found))
        return narrow(found);
    return {};
}

unsigned free_local_port(unsigned preferred) {
    WSADATA data;
    // Winsock has to be started before any socket call. Each successful start is paired with the
    // WSACleanup at the end.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    const auto try_port = [](unsigned port) -> unsigned {
        const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket == INVALID_SOCKET)
            return 0;
        // Another program's listener must count as taken.
        const BOOL exclusive = TRUE;
        // Has to be set before bind to have any effect.
        setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(port));
        int length = sizeof address;
        unsigned found = 0;
        // Binding port 0 lets Windows choose, and getsockname then tells which port it chose.
        if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            found = ntohs(address.sin_port);
        // Closed again so that ssh can bind the port itself, which leaves a short gap in which
        // another program may take it.
        closesocket(socket);
        return found;
    };
    unsigned port = 0;
    // The range test comes before the cast to 16 bits, which would turn 70000 into 4464.
    if (preferred > 0 && preferred <= 65535)
        port = try_port(preferred);
    // Reached without a usable preference or when that port is taken. A result of 0 tells the
    // caller that no port was found.
    if (port == 0)
        port = try_port(0);
    WSACleanup();
    return port;
}

} // namespace sqlpane::ssh::detail
