// Reading the request file and running its lines one by one, each request's output gathered into its result line.
#include "dsntool/request_file.h"

#include <windows.h>

#include <vector>

#include "dsntool/console_text.h"
#include "dsntool/logic/exit_codes.h"
#include "dsntool/logic/request_lines.h"
#include "platform/code_page.h"
#include "platform/handles.h"

namespace kelodbc {
namespace {

bool ReadAll(HANDLE handle, std::string& text) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE;
        if (got == 0) return true;
        text.append(buffer, got);
    }
}

bool ReadRequests(const std::string& path, std::string& text) {
    if (path == "-") return ReadAll(GetStdHandle(STD_INPUT_HANDLE), text);
    kel::UniqueHandle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && ReadAll(file.get(), text);
}

// The request's output on one line: its lines joined by "; ", the tool's "kelodbc: " prefixes dropped.
std::string OneLine(const std::string& output) {
    std::string line;
    for (std::string part : RequestLines(output)) {
        if (part.rfind("kelodbc: ", 0) == 0) part = part.substr(9);
        const std::size_t first = part.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line += (line.empty() ? "" : "; ") + part.substr(first);
    }
    return line;
}

int RunLine(const std::string& line, const RequestRunner& run) {
    std::vector<std::string> args;
    std::string error;
    if (!SplitRequestLine(line, args, error)) {
        ComplainUtf8(error);
        return kExitUsage;
    }
    const ParsedCommandLine parsed = ParseCommandLine(args, kel::SingleByteCodePage(CP_UTF8));
    if (!parsed.ok) {
        ComplainUtf8(parsed.error);
        return kExitUsage;
    }
    if (!ChangesDataSource(parsed.invocation.verb) || parsed.invocation.gui) {
        ComplainUtf8("run takes add, configure, set, remove, rename, unset and test, without --gui");
        return kExitUsage;
    }
    const NarrowedInvocation narrowed = NarrowInvocation(parsed.invocation, kel::EncodeInProcessCodePage);
    for (const auto& warning : UnheldWarnings(narrowed, GetACP())) WarnUtf8(warning);
    return run(parsed.invocation, narrowed);
}

}  // namespace

int RunRequestFile(const std::string& path, const RequestRunner& run) {
    std::string text;
    if (!ReadRequests(path, text)) {
        ComplainUtf8("cannot read the requests from " +
                     (path == "-" ? std::string("standard input") : "\"" + path + "\"") + " (error " +
                     std::to_string(GetLastError()) + ")");
        return kExitUsage;
    }
    const std::vector<std::string> lines = RequestLines(text);
    int overall = kExitOk;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsQuietLine(lines[i])) continue;
        std::string output;
        CaptureOutput(&output);
        const int code = RunLine(lines[i], run);
        CaptureOutput(nullptr);
        if (code != kExitOk) overall = kExitFailed;
        WriteOut("line " + std::to_string(i + 1) + ": exit " + std::to_string(code) + ": " + OneLine(output) + "\n");
    }
    return overall;
}

}  // namespace kelodbc
