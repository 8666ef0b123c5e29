// Text in and out of the tool: ANSI code page to UTF-8, and output that reads right in a console or a UTF-8 pipe.
#pragma once

#include <string>

namespace kelodbc {

std::string AcpToUtf8(const std::string& ansi);
std::string WideToUtf8(const std::wstring& wide);
std::wstring Utf8ToWide(const std::string& utf8);  // NULs inside the text are kept

// Writes UTF-8 text to standard output or error: as UTF-16 to a console, as UTF-8 bytes to a file, pipe or terminal.
void WriteOut(const std::string& utf8);
void WriteErr(const std::string& utf8);

// While sink is not null, WriteOut and WriteErr append to it instead of writing (kelodbc run gathers each request's
// output into its one result line).
void CaptureOutput(std::string* sink);

// "kelodbc: " + the text + a line end, on standard error; text in the ANSI code page, or UTF-8 for the *Utf8 ones.
void Complain(const std::string& ansi);
void Warn(const std::string& ansi);
void ComplainUtf8(const std::string& utf8);
void WarnUtf8(const std::string& utf8);

}  // namespace kelodbc
