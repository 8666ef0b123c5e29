// Settings of a simulated engine installation, as "Key=Value" text.
#include "simengine/logic/settings.h"

namespace kelsim {

namespace {

// Turns an EngineSettings into lines of text and back. Writing emits one line for each field, and
// reading cuts the text line by line, trims both sides of the first '=' and hands flags and
// versions to strict parsers. A failed read leaves the caller's settings untouched, because values
// collect in a local copy first.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool ParseFlag(std::string_view v, bool& out) {
    if (v == "0" || v == "1") {
        out = v == "1";
        return true;
    }
    return false;
}

bool ParseNumber(std::string_view v, std::uint32_t& out) {
    // Ten digits are enough for 4294967295, and the largest ten-digit text, 9999999999, cannot
    // overflow the 64-bit sum. Leading zeros count, so an eleven-character "00000000013" is
    // refused.
    if (v.empty() || v.size() > 10) return false;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
}

const char* Flag(bool b) { return b ? "1" : "0"; }

}  // namespace

std::string FormatSettings(const EngineSettings& s) {
    std::string out = "; Simulated Kel engine installation\r\n";
    out += "DataDirectory=" + s.dataDirectory + "\r\n";
    out += std::string("ServerRunning=") + Flag(s.serverRunning) + "\r\n";
    out += "ServerVersion=" + std::to_string(s.serverVersion) + "\r\n";
    out += std::string("WorkstationRunning=") + Flag(s.workstationRunning) + "\r\n";
    out += "WorkstationVersion=" + std::to_string(s.workstationVersion) + "\r\n";
    out += std::string("WorkstationStartable=") + Flag(s.workstationStartable) + "\r\n";
    out += std::string("KeepInfoRequests=") + Flag(s.keepInfoRequests) + "\r\n";
    return out;
}

bool ParseSettings(std::string_view text, EngineSettings& out) {
    EngineSettings parsed;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = Trim(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        bool ok = true;
        if (key == "DataDirectory") {
            parsed.dataDirectory = std::string(value);
        } else if (key == "ServerRunning") {
            ok = ParseFlag(value, parsed.serverRunning);
        } else if (key == "ServerVersion") {
            ok = ParseNumber(value, parsed.serverVersion);
        } else if (key == "WorkstationRunning") {
            ok = ParseFlag(value, parsed.workstationRunning);
        } else if (key == "WorkstationVersion") {
            ok = ParseNumber(value, parsed.workstationVersion);
        } else if (key == "WorkstationStartable") {
            ok = ParseFlag(value, parsed.workstationStartable);
        } else if (key == "KeepInfoRequests") {
            ok = ParseFlag(value, parsed.keepInfoRequests);
        }
        if (!ok) return false;
    }
    out = std::move(parsed);
    return true;
}

}  // namespace kelsim
