// Reading the request file, checking every line before the first runs, and running them one by one, each request's
// output gathered into its result line.
#include "dsntool/request_file.h"

#include <windows.h>

#include <vector>

#include "dsntool/console_text.h"
#include "dsntool/logic/exit_codes.h"
#include "dsntool/logic/request_lines.h"
#include "dsntool/requests.h"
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

// The file's text as UTF-8: as it is, or decoded from the ANSI code page; false with why it is no text.
bool RequestText(const std::string& bytes, std::string& utf8, std::string& why) {
    const RequestTextVerdict verdict = ClassifyRequestText(bytes);
    if (verdict.kind == RequestTextKind::Unreadable) {
        why = verdict.why;
        return false;
    }
    if (verdict.kind == RequestTextKind::Utf8) {
        utf8 = bytes;
        return true;
    }
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0);
    if (n <= 0) {
        why = "neither UTF-8 nor text of code page " + std::to_string(GetACP());
        return false;
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
    utf8 = WideToUtf8(wide);
    return true;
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

// One request line, read and checked: refusal says why it cannot run, whatever data sources exist.
struct RequestLine {
    std::size_t number;
    ParsedCommandLine parsed;
    std::string refusal;
};

RequestLine CheckLine(std::size_t number, const std::string& line) {
    RequestLine request{number, {}, {}};
    std::vector<std::string> args;
    if (!SplitRequestLine(line, args, request.refusal)) return request;
    request.parsed = ParseCommandLine(args, kel::SingleByteCodePage(CP_UTF8));
    const Invocation& invocation = request.parsed.invocation;
    if (!request.parsed.ok) {
        request.refusal = request.parsed.error;
    } else if (!ChangesDataSource(invocation.verb) || invocation.gui) {
        request.refusal = "run takes add, configure, set, remove, rename, unset and test, without --gui";
    } else {
        // Text the code page cannot hold the setup library refuses when asked: the file is refused now instead.
        const NarrowedInvocation narrowed = NarrowInvocation(invocation, kel::EncodeInProcessCodePage);
        for (const auto& warning : UnheldWarnings(narrowed, GetACP()))
            request.refusal += (request.refusal.empty() ? "" : "; ") + warning;
        if (request.refusal.empty()) request.refusal = RefusalBeforeAsking(invocation);
    }
    return request;
}

std::string Source(const std::string& path) { return path == "-" ? std::string("standard input") : "\"" + path + "\""; }

}  // namespace

int RunRequestFile(const std::string& path, bool checkOnly, const RequestRunner& run) {
    std::string bytes, text, why;
    if (!ReadRequests(path, bytes)) {
        ComplainUtf8("cannot read the requests from " + Source(path) + " (error " + std::to_string(GetLastError()) +
                     ")");
        return kExitUsage;
    }
    if (!RequestText(bytes, text, why)) {
        ComplainUtf8("cannot read the requests from " + Source(path) + ": it is " + why + "; nothing was changed");
        return kExitUsage;
    }
    const std::vector<std::string> lines = RequestLines(text);
    std::vector<RequestLine> requests;
    std::size_t refused = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsQuietLine(lines[i])) continue;
        requests.push_back(CheckLine(i + 1, lines[i]));
        if (!requests.back().refusal.empty()) ++refused;
    }
    if (refused > 0 || checkOnly) {
        for (const auto& request : requests) {
            WriteOut("line " + std::to_string(request.number) + ": " +
                     (request.refusal.empty() ? "ok" : "refused: " + request.refusal) + "\n");
        }
        if (refused == 0) {
            WriteOut("checked " + std::to_string(requests.size()) + " request(s) of " + Source(path) +
                     ": none refused; none was run\n");
            return kExitOk;
        }
        ComplainUtf8("run " + Source(path) + " refused, nothing was changed: " + std::to_string(refused) + " of " +
                     std::to_string(requests.size()) + " request(s) refused");
        return kExitFailed;
    }
    int overall = kExitOk;
    for (const auto& request : requests) {
        std::string output;
        CaptureOutput(&output);
        const NarrowedInvocation narrowed = NarrowInvocation(request.parsed.invocation, kel::EncodeInProcessCodePage);
        const int code = run(request.parsed.invocation, narrowed);
        CaptureOutput(nullptr);
        if (code != kExitOk) overall = kExitFailed;
        WriteOut("line " + std::to_string(request.number) + ": exit " + std::to_string(code) + ": " + OneLine(output) +
                 "\n");
    }
    return overall;
}

}  // namespace kelodbc
