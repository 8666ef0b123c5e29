// The requests of kelodbc run: one request a line of a UTF-8 file or standard input, split into arguments.
#pragma once

#include <string>
#include <vector>

namespace kelodbc {

// How the bytes of a request file are to be read: UTF-8 (a byte order mark allowed), text of the process's ANSI code
// page (not UTF-8, to be decoded in that page), or no text at all: UTF-16 (with or without a byte order mark) or
// bytes no text holds (NUL, or a control character other than tab, line feed and carriage return).
enum class RequestTextKind { Utf8, CodePage, Unreadable };

struct RequestTextVerdict {
    RequestTextKind kind = RequestTextKind::Utf8;
    std::string why;  // for Unreadable: what the bytes are instead
};

RequestTextVerdict ClassifyRequestText(const std::string& bytes);

// The lines of text, a UTF-8 byte order mark at its start dropped and CR LF read as a line end.
std::vector<std::string> RequestLines(const std::string& text);

// Whether the line holds no request: blank, or a comment starting with '#'.
bool IsQuietLine(const std::string& line);

// The arguments of one line: separated by blanks or tabs; double quotes join blanks into one argument and are
// dropped, and "" inside quotes is one quote. False with error set for a quote that never closes.
bool SplitRequestLine(const std::string& line, std::vector<std::string>& args, std::string& error);

}  // namespace kelodbc
