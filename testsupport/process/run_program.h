// Test helper: runs a program to its end and gives back its exit code and what it wrote.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kel::testing {

struct ProgramRun {
    DWORD exitCode = ~0u;
    std::string output;  // standard output and error together
};

// Runs the command line, in the given folder (empty: this process's current one), for 60 s at most. Output goes
// to a temporary file rather than a pipe: a process the program starts (Wine starts some on first use) may
// inherit the handle, and a pipe would then not end when the program does. whileRunning is called every 50 ms
// with the program's process id. The command line is UTF-16, so that it may hold what the code page cannot.
inline ProgramRun RunProgram(std::wstring command, const std::wstring& folder = std::wstring(),
                             const std::function<void(DWORD)>& whileRunning = {}) {
    ProgramRun run;
    std::string shown(command.size() * 3, '\0');
    shown.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, command.data(), static_cast<int>(command.size()),
                                                              &shown[0], static_cast<int>(shown.size()), nullptr, nullptr)));
    char temp[MAX_PATH] = "";
    char file[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, temp);
    GetTempFileNameA(temp, "kel", 0, file);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create " << file << ": " << GetLastError();
        return run;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    CloseHandle(output);
    if (!started) {
        ADD_FAILURE() << "cannot start " << shown << ": " << GetLastError();
        DeleteFileA(file);
        return run;
    }
    for (int waited = 0; WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT && waited < 60000; waited += 50) {
        if (whileRunning) whileRunning(process.dwProcessId);
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        ADD_FAILURE() << shown << " did not end within 60 s";
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    HANDLE input = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    char chunk[4096];
    DWORD got = 0;
    while (input != INVALID_HANDLE_VALUE && ReadFile(input, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        run.output.append(chunk, got);
    }
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    DeleteFileA(file);
    return run;
}

// The same with a command line and folder in the ANSI code page.
inline ProgramRun RunProgram(const std::string& command, const std::string& folder = std::string(),
                             const std::function<void(DWORD)>& whileRunning = {}) {
    auto widen = [](const std::string& text) {
        std::wstring wide(text.size(), L'\0');
        const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                          static_cast<int>(wide.size()));
        wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return wide;
    };
    return RunProgram(widen(command), widen(folder), whileRunning);
}

}  // namespace kel::testing
