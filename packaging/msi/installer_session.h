// What the package's actions ask of the installer session: properties read and set as UTF-16, and log lines.
#pragma once

#include <windows.h>

#include <msi.h>

#include <stdexcept>
#include <string>

namespace kelmsi {

// A property that could not be read or set: the install fails with this reason rather than going on with an
// empty value.
class SessionError : public std::runtime_error {
 public:
    using std::runtime_error::runtime_error;
};

// The property's value as UTF-8, exactly as given (MsiGetPropertyW); throws SessionError when the installer
// refuses the read.
std::string Property(MSIHANDLE install, const char* name);

// Sets a property from UTF-8 text; throws SessionError when the installer refuses.
void SetProperty(MSIHANDLE install, const char* name, const std::string& value);

// One line "Kel ODBC: " + text in the installer's log (shown as an error when error is set). Line ends become
// blanks, the installer's formatting characters are escaped, and a character the ANSI code page (the log file's)
// cannot hold is written as <U+XXXX>, so that the line reads as written.
void Log(MSIHANDLE install, const std::string& text, bool error = false);

}  // namespace kelmsi
