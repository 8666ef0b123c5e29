// Properties through the wide installer calls, so that no text is narrowed to the ANSI code page on the way, and
// log lines escaped for the installer's record formatting and for the code page of its log file.
#include "packaging/msi/installer_session.h"

#include <msiquery.h>

#include "dsntool/console_text.h"
#include "dsntool/logic/unheld_escape.h"
#include "platform/code_page.h"

namespace kelmsi {

namespace {

class UniqueRecord {
 public:
    explicit UniqueRecord(unsigned fields) : record_(MsiCreateRecord(fields)) {}
    ~UniqueRecord() {
        if (record_ != 0) MsiCloseHandle(record_);
    }
    UniqueRecord(const UniqueRecord&) = delete;
    UniqueRecord& operator=(const UniqueRecord&) = delete;
    MSIHANDLE get() const { return record_; }

 private:
    MSIHANDLE record_;
};

// The text as a format template that gives the text back: [ ] { } are written as [\x], and line ends as blanks,
// so that Windows Installer and Wine alike log it as one line with its brackets.
std::wstring Template(const std::wstring& text) {
    std::wstring out;
    for (const wchar_t c : text) {
        if (c == L'[' || c == L']' || c == L'{' || c == L'}') {
            out += L"[\\";
            out += c;
            out += L']';
        } else if (c == L'\r' || c == L'\n') {
            if (out.empty() || out.back() != L' ') out += L' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string Property(MSIHANDLE install, const char* name) {
    const std::wstring wideName = kelodbc::Utf8ToWide(name);
    DWORD length = 0;
    wchar_t empty[1] = L"";
    UINT status = MsiGetPropertyW(install, wideName.c_str(), empty, &length);
    if (status == ERROR_SUCCESS) return {};
    if (status == ERROR_MORE_DATA) {
        std::wstring value(static_cast<std::size_t>(length) + 1, L'\0');
        length = static_cast<DWORD>(value.size());
        status = MsiGetPropertyW(install, wideName.c_str(), &value[0], &length);
        if (status == ERROR_SUCCESS) {
            value.resize(length);
            return kelodbc::WideToUtf8(value);
        }
    }
    throw SessionError("the property " + std::string(name) + " could not be read (error " + std::to_string(status) +
                       ")");
}

void SetProperty(MSIHANDLE install, const char* name, const std::string& value) {
    const UINT status = MsiSetPropertyW(install, kelodbc::Utf8ToWide(name).c_str(), kelodbc::Utf8ToWide(value).c_str());
    if (status != ERROR_SUCCESS)
        throw SessionError("the property " + std::string(name) + " could not be set (error " + std::to_string(status) +
                           ")");
}

void Log(MSIHANDLE install, const std::string& text, bool error) {
    const UniqueRecord record(0);
    if (record.get() == 0) return;
    // The log file is kept in the ANSI code page: what it cannot hold is named rather than written as '?'.
    const std::wstring wide = kelodbc::Utf8ToWide("Kel ODBC: " + text);
    const std::u16string escaped = kelodbc::EscapeUnheld(std::u16string(wide.begin(), wide.end()),
                                                         kel::EncodeInProcessCodePage);
    const std::wstring line = Template(std::wstring(escaped.begin(), escaped.end()));
    MsiRecordSetStringW(record.get(), 0, line.c_str());
    MsiProcessMessage(install, error ? INSTALLMESSAGE_ERROR : INSTALLMESSAGE_INFO, record.get());
}

}  // namespace kelmsi
