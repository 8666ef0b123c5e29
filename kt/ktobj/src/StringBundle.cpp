// kt::i18n::StringBundle: key=value texts read from a UTF-8 properties file beside the library.
#include <windows.h>

#include <string>
#include <vector>

#include "kt/Exception.h"
#include "kt/i18n/StringBundle.h"
#include "logic/text_logic.h"
#include "platform/handles.h"

namespace kt {
namespace i18n {

namespace {

// A bundle or locale name is one plain file-name part: no folder, drive or parent reference can be slipped in.
bool IsPlainName(const String& name) {
    if (name.getLength() == 0) return false;
    for (const wchar_t* p = name.getData(); *p; ++p) {
        // Refusing the dot also refuses a name given with its extension: "app" passes,
        // "app.properties" does not.
        if (*p == L'\\' || *p == L'/' || *p == L':' || *p == L'.' || *p < 0x20) return false;
    }
    return true;
}

// The address of this function identifies the module that contains it, so the folder is the
// library's and not the host program's. The result keeps its trailing slash so a file name can be
// appended directly; it is empty on failure.
std::wstring LibraryFolder() {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&LibraryFolder), &self);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(self, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        // A cut-off path returns the full buffer size, so only a smaller length proves the path is
        // whole. Otherwise the buffer doubles, from 260 to 520 and on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The file's text, or false when it cannot be read.
bool ReadUtf8File(const std::wstring& path, std::wstring* text) {
    kel::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size;
    // The 16 MiB limit also keeps the later casts to DWORD and int in range.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 16 * 1024 * 1024) return false;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read and succeeds with empty text, while a short read counts as
    // failure.
    if (!bytes.empty() && (!::ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return false;
    }
    text->clear();
    if (bytes.empty()) return true;
    int chars = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (chars <= 0) return false;
    text->resize(chars);
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &(*text)[0], chars);
    return true;
}

}  // namespace

StringBundle::StringBundle(const String& name) : name_(name) {}
StringBundle::~StringBundle() = default;

// For name "app" and locale "de" this tries app_de.properties, then app.properties. The first file
// that can be read supplies all the texts: a key missing from it is not looked up in the other.
StringBundle* StringBundle::getBundle(const String& name, const String* locale) {
    if (!IsPlainName(name) || (locale != nullptr && locale->getLength() > 0 && !IsPlainName(*locale))) {
        throw ResultException(static_cast<long>(E_INVALIDARG), String(L"Invalid bundle name"));
    }
    std::wstring folder = LibraryFolder();
    std::wstring base = folder + std::wstring(name.getData(), name.getLength());
    std::vector<std::wstring> candidates;
    if (locale != nullptr && locale->getLength() > 0) {
        candidates.push_back(base + L"_" + std::wstring(locale->getData(), locale->getLength()) + L".properties");
    }
    candidates.push_back(base + L".properties");
    for (const std::wstring& candidate : candidates) {
        std::wstring text;
        if (!ReadUtf8File(candidate, &text)) continue;
        // The Reference holds the bundle while entries are added, so an exception there does not
        // leak it; detach then hands it to the caller.
        Reference<StringBundle> bundle(new StringBundle(name));
        for (auto& entry : logic::ParseProperties(text)) {
            bundle->entries_.emplace_back(String(entry.first.c_str(), static_cast<int32_t>(entry.first.size()), 0),
                                          String(entry.second.c_str(), static_cast<int32_t>(entry.second.size()), 0));
        }
        return bundle.detach();
    }
    String message(L"No string bundle named ");
    message += name;
    throw ResultException(static_cast<long>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), message);
}

const String& StringBundle::getName() const { return name_; }

// Keys match with exact case, by the same test and scan as in getString, so true here means
// getString will find the text.
bool StringBundle::hasString(const String& key) const {
    for (const auto& entry : entries_) {
        if (entry.first.equals(key, false)) return true;
    }
    return false;
}

String StringBundle::getString(const String& key) const {
    for (const auto& entry : entries_) {
        // Should entries_ hold a key twice, the earlier entry wins.
        if (entry.first.equals(key, false)) return entry.second;
    }
    String message(L"No text for key ");
    message += key;
    // A missing key is an exception, not an empty text; a caller that is unsure asks hasString
    // first.
    throw ResultException(static_cast<long>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)), message);
}

String StringBundle::toString() const { return name_; }

}  // namespace i18n
}  // namespace kt
