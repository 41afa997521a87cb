// A child process on Windows: this program started again with a piece of
// work to do, in a job object that holds it and everything it starts. Its
// input, its answer and what it prints are files in a folder of its own,
// removed when it is done.
#include "validate/ChildProcess.h"

#include "base/LeanWindows.h"

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "base/OutputFile.h"
#include "base/ProcessEnd.h"

namespace mixhost {

namespace {

// A command-line word as the C runtime splits it back: quoted, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& word) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring ownProgram() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

// A folder of the child's own under the system's temporary folder.
std::string makeChildFolder() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH, base);
    if (length == 0 || length > MAX_PATH)
        return std::string();
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring folder = std::wstring(base, length) + L"mixhost-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(++counter);
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return utf8FromWide(folder.c_str());
    }
    return std::string();
}

bool readWhole(const std::string& path, std::string& text) {
    std::ifstream in(widePath(path).c_str(), std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool writeWhole(const std::string& path, const std::string& text) {
    std::ofstream out(widePath(path).c_str(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

std::string windowsError(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// The handles of a started child, closed whatever way the run ends.
struct Started {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
    HANDLE printed = INVALID_HANDLE_VALUE;
    ~Started() {
        if (process != nullptr)
            CloseHandle(process);
        if (job != nullptr) {
            forgetChildGroup(job);
            TerminateJobObject(job, 1);
            CloseHandle(job);
        }
        if (printed != INVALID_HANDLE_VALUE)
            CloseHandle(printed);
    }
};

} // namespace

bool readChildInput(const std::string& path, std::string& input) {
    return readWhole(path, input);
}

bool answerChild(const std::string& path, const std::string& text) {
    return writeWhole(path, text);
}

void answerEarlyExitTo(const std::string& resultPath) {
    setEarlyExitHandler([resultPath](int status, const std::string& call) {
        std::fflush(nullptr);
        (void)writeWhole(resultPath, earlyExitMark(status, call));
        TerminateProcess(GetCurrentProcess(), 0);
    });
}

ChildResult runInChild(const ChildCommand& command, double timeoutSeconds,
                       const std::function<std::string()>& stalled) {
    using Clock = std::chrono::steady_clock;
    ChildResult result;
    const auto start = Clock::now();
    const std::string folder = makeChildFolder();
    if (folder.empty()) {
        result.reason = windowsError("cannot make a folder for the child's files");
        return result;
    }
    addTemporaryFolder(folder);
    const std::string inputPath = folder + "\\input";
    const std::string resultPath = folder + "\\result";
    const std::string printedPath = folder + "\\printed";
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            for (const char* name : {"\\input", "\\result", "\\printed"})
                DeleteFileW(widePath(folder + name).c_str());
            RemoveDirectoryW(widePath(folder).c_str());
            forgetTemporary(folder);
        }
    } cleanup{folder};
    if (!writeWhole(inputPath, command.input)) {
        result.reason = "cannot write the child's input to '" + inputPath + "'";
        return result;
    }

    Started child;
    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    child.printed = CreateFileW(widePath(printedPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    child.job = CreateJobObjectW(nullptr, nullptr);
    if (child.printed == INVALID_HANDLE_VALUE || child.job == nullptr) {
        result.reason = windowsError("cannot prepare the child process");
        return result;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    (void)SetInformationJobObject(child.job, JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits);
    addChildGroup(child.job);

    std::wstring line = quoted(ownProgram());
    std::vector<std::string> arguments = command.arguments;
    arguments.insert(arguments.end(), {"--child-input", inputPath, "--child-result", resultPath});
    for (const std::string& argument : arguments)
        line += L" " + quoted(widePath(argument));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = child.printed;
    startup.hStdError = child.printed;
    PROCESS_INFORMATION started = {};
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Suspended until it is in its job, so that nothing it starts escapes;
    // in a process group of its own, so that Ctrl+C reaches only the caller,
    // which decides.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &started)) {
        result.reason = windowsError("cannot start the child process");
        return result;
    }
    child.process = started.hProcess;
    (void)AssignProcessToJobObject(child.job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);

    bool timedOut = false;
    bool interrupted = false;
    std::string stall;
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        if (WaitForSingleObject(child.process, 20) == WAIT_OBJECT_0)
            break;
        if (stopSignal() != 0) {
            interrupted = true;
            break;
        }
        if (stalled) {
            stall = stalled();
            if (!stall.empty())
                break;
        }
        if (timeoutSeconds > 0 && Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
    }
    // Whatever the child started goes with it.
    TerminateJobObject(child.job, 1);
    WaitForSingleObject(child.process, INFINITE);
    DWORD code = 0;
    (void)GetExitCodeProcess(child.process, &code);

    const int printedFd = _open_osfhandle(reinterpret_cast<intptr_t>(child.printed), _O_RDONLY);
    if (printedFd >= 0) {
        child.printed = INVALID_HANDLE_VALUE; // the descriptor owns it now
        result.printed = readPrintedFile(printedFd);
        _close(printedFd);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string text;
    const bool answered = readWhole(resultPath, text);
    if (endedByCaller(result, stall, interrupted, timedOut, timeoutSeconds))
        return result;
    if (code >= 0xC0000000UL || code == 0x40000015UL || code == 3) {
        // An exception's code (the host's crash handler ends with it), or
        // abort()'s status.
        result.status = ChildResult::Crashed;
        result.reason = "crashed: " + exceptionName(code == 3 ? 0x40000015UL : code);
    } else if (code != 0 || !answered) {
        result.status = ChildResult::NoResult;
        result.reason =
            "the child process ended with status " + std::to_string(code) + " without a result";
    } else {
        result = resultOfChild(std::move(result), text);
    }
    return result;
}

} // namespace mixhost
