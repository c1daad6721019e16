// Child runs and memory figures on Windows: this program started again with
// CreateProcess, its output through a pipe, and the process's own counters.
// Windows keeps no resettable peak: reset_peak_rss() starts a peak of ours,
// sampled at each call.
#include "bench/support.h"

#include <sstream>
#include <stdexcept>

#include <windows.h>

#include <psapi.h>

namespace sqlpane::bench {

double read_spill_file() {
    return 0; // the spilled benchmarks run on Linux
}

namespace {

// One MiB is 1,048,576 bytes, so 52,428,800 bytes come out as 50.0.
double mib(SIZE_T bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// A FILETIME counts units of 100 ns in two 32-bit halves. Joined, 25,000,000 units make 2.5 s.
double seconds(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;
}

// The struct starts zeroed, so a failed call reads as 0 MiB. The size passed asks for the longer
// struct, the one with PrivateUsage.
PROCESS_MEMORY_COUNTERS_EX counters(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX c{};
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
    return c;
}

double own_peak = 0; // since reset_peak_rss()
// Until this is set, peak_rss_mib() answers with the system's own peak for the process.
bool own_peak_set = false;

} // namespace

ChildRun run_child(const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        throw std::runtime_error("pipe");
    // The child must inherit the write end alone, so the read end is taken out of inheritance.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\"";
    for (const std::string& a : args)
        command += " \"" + a + "\"";
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write_end;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &child))
        throw std::runtime_error("cannot start " + command);
    // The child holds its own copy now. With ours left open, ReadFile would never see the end of
    // the pipe and the loop below would hang.
    CloseHandle(write_end);
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    // The pipe is drained before the wait: a child that fills it would block on writing and never
    // exit.
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    CloseHandle(read_end);
    WaitForSingleObject(child.hProcess, INFINITE);
    // Starts as a failure, in case the exit code cannot be read.
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    ChildRun run;
    // An ended process keeps its counters while a handle to it is open, so they are read before
    // CloseHandle.
    run.peak_rss_mib = mib(counters(child.hProcess).PeakWorkingSetSize);
    FILETIME created, ended, kernel, user;
    if (GetProcessTimes(child.hProcess, &created, &ended, &kernel, &user))
        run.cpu_s = seconds(kernel) + seconds(user);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    if (status != 0)
        throw std::runtime_error("child run failed: " + text);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "wall_s: 1.234" becomes figures["wall_s"] = 1.234. Lines without ": " are passed over,
        // and a repeated name keeps its last value.
        auto colon = line.find(": ");
        if (colon != std::string::npos)
            run.figures[line.substr(0, colon)] = std::stod(line.substr(colon + 2));
    }
    return run;
}

double rss_mib() {
    const double now = mib(counters(GetCurrentProcess()).WorkingSetSize);
    own_peak = std::max(own_peak, now);
    return now;
}

double anon_rss_mib() {
    return mib(counters(GetCurrentProcess()).PrivateUsage);
}

double peak_rss_mib() {
    return own_peak_set ? std::max(own_peak, rss_mib())
                        : mib(counters(GetCurrentProcess()).PeakWorkingSetSize);
}

void reset_peak_rss() {
    own_peak_set = true;
    // The sample that follows makes the present working set the start of the new peak.
    own_peak = 0;
    rss_mib();
}

} // namespace sqlpane::bench
