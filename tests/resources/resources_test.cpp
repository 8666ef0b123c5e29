// Checks the resources of the built kelsetupimpl.dll, the setup library's implementation: every string and dialog template, in English and Japanese.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "cfg.h"
#include "dialog_template.h"

namespace {

using kel::test::DialogItem;
using kel::test::DialogTemplate;
using kel::test::ParseDialogTemplate;

// MAKELANGID puts the sublanguage above the low ten bits of the primary language, so English (US)
// is 0x0409, or 1033, and Japanese is 0x0411, or 1041. Those are the decimal numbers that the
// traces and failure messages below print.
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// Wide forms of RT_DIALOG and RT_STRING, which follow the narrow API in this build.
const LPCWSTR kDialogType = MAKEINTRESOURCEW(5);
const LPCWSTR kStringType = MAKEINTRESOURCEW(6);

// "ＭＳ Ｐゴシック", spelled as UTF-16 code units so the check does not depend on how this file is decoded.
const std::u16string kJapaneseFont = u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF";

// Encodes UTF-16 as UTF-8, so that comparisons of strings and captions fail with readable text
// instead of lists of code units. The four branches pick the one- to four-byte form by the size of
// the code point. Empty text gives an empty string.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate is joined with the unit after it, and ++i consumes that unit so the
        // loop does not encode it again. For 0xD83D 0xDE00 the sum is 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A high surrogate in last place has no partner to read and goes on alone to the
        // three-byte branch.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits, which is where the Japanese letters land: U+30B4
            // becomes E3 82 B4.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// True when the text holds kana, kanji or full-width forms: a translation that was decoded correctly.
bool HasJapaneseScript(const std::u16string& text) {
    // One matching unit is enough, so a translation may mix in Latin names and placeholders. The
    // first range starts at U+3000 and so also counts the ideographic space and Japanese
    // punctuation. Empty text gives false, which is why callers deal with empty control texts
    // first.
    for (char16_t c : text) {
        if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
    }
    return false;
}

// U+FFFD is what a decoder writes in place of bytes it cannot decode, so finding it in a resource
// means the text was damaged before it was stored.
bool HasReplacementCharacter(const std::u16string& text) { return text.find(u'\uFFFD') != std::u16string::npos; }

// The wsprintf conversions of a format, in order ("%%" is a literal percent sign, not a conversion), then its
// numbered arguments ("%1".."%9") sorted, since a translation may put those in another order.
std::vector<std::u16string> FormatConversions(const std::u16string& text) {
    // The two kinds are kept apart because wsprintf takes its arguments by position, where order
    // matters, while a numbered argument says itself which value it wants.
    std::vector<std::u16string> conversions;
    std::vector<std::u16string> numbered;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            ++i;
            continue;
        }
        // This test has to come before the scan for a letter. Without it, "%1 holds" would be
        // scanned past the digit and the space to the h, taken for a length prefix, and recorded
        // as "%1 ho". Only one digit is read, so any text after it stays ordinary text.
        if (i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            numbered.push_back(text.substr(i, 2));
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        // Steps over flags, width and precision to the first ASCII letter, which is the conversion
        // type or a length prefix.
        while (end < text.size() && !((text[end] >= u'a' && text[end] <= u'z') || (text[end] >= u'A' && text[end] <= u'Z')))
            ++end;
        // An l or h is a length prefix when something follows it, so the type letter after it
        // belongs to the conversion too: "%08lX" is recorded whole, not as "%08l".
        if (end < text.size() && (text[end] == u'l' || text[end] == u'h') && end + 1 < text.size()) ++end;
        // When no letter follows, end is the text's size and substr stops there by itself, so a
        // stray percent sign is recorded with the rest of the text and shows up as a difference
        // between the languages.
        conversions.push_back(text.substr(i, end + 1 - i));
        i = end;
    }
    // After sorting, "%3 ... %1" and "%1 ... %3" give the same list. Repeats are kept, so a
    // translation that uses an argument twice where the English uses it once still differs.
    std::sort(numbered.begin(), numbered.end());
    conversions.insert(conversions.end(), numbered.begin(), numbered.end());
    return conversions;
}

// The accelerator letter of a control text, upper-cased; 0 when there is none.
char16_t Accelerator(const std::u16string& text) {
    // The bound i + 1 leaves a trailing ampersand out, since no letter follows it, and keeps
    // text[i + 1] in range for empty and one-character texts.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        // A doubled ampersand is shown as a literal one. Both are skipped, or the second would be
        // taken for the mark of the next letter.
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        const char16_t c = text[i + 1];
        // The first marked letter wins, so "B&rowse..." gives 'R'. Windows ignores letter case in
        // accelerators; folding it here makes "&r" and "&R" count as the same key in the
        // comparison and uniqueness tests.
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    }
    return 0;
}

// Lets a unique_ptr own a module handle. The smart pointer calls its deleter only for a non-null
// pointer, so a failed load leaves nothing to free.
struct ModuleCloser {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModuleHolder = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

// Returns the folder with its trailing separator, so that a file name can be appended directly, or
// an empty string when the path cannot be read.
std::wstring ExecutableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L"";
        // GetModuleFileNameW returns the length without the terminator when the path fits and the
        // full buffer size when it had to cut it. A result equal to the size therefore means
        // truncation, and the loop tries again with twice the room.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The + 1 keeps the separator. With no separator, find_last_of returns npos, npos + 1 wraps to
    // 0, and the result is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The bytes of one resource in one language. Resource memory belongs to the module: nothing to release.
struct ResourceBytes {
    // Points into the mapped module, so it must not be used after the fixture has released the
    // library.
    const uint8_t* data = nullptr;
    DWORD size = 0;
};

// Looks a resource up by type, number and language. Each step that can fail turns into an empty
// optional, so callers report a missing resource in their own words and do not read through a null
// pointer.
std::optional<ResourceBytes> FindResourceBytes(HMODULE module, LPCWSTR type, WORD name, LANGID language) {
    HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(name), language);
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return std::nullopt;
    ResourceBytes bytes;
    bytes.data = static_cast<const uint8_t*>(LockResource(loaded));
    // The size is kept beside the pointer because string blocks and dialog templates are both
    // parsed with checks against it.
    bytes.size = SizeofResource(module, found);
    if (!bytes.data) return std::nullopt;
    return bytes;
}

// A string table block holds 16 counted UTF-16 strings; an empty one means the id is not defined.
std::optional<std::u16string> StringInBlock(const ResourceBytes& block, unsigned index) {
    // The strings have different lengths and the block has no index, so reaching slot n means
    // walking over the n slots before it. With lengths 5, 0 and 3, slot 2 has its length at byte
    // 14 (2 + 10 + 2) and its text in bytes 16 to 21.
    std::size_t offset = 0;
    for (unsigned i = 0; i <= index; ++i) {
        // Both this check and the one after the length is read come before the bytes are touched,
        // so a cut-off block gives no string instead of a read past its end.
        if (offset + 2 > block.size) return std::nullopt;
        uint16_t length = 0;
        // memcpy reads the length without asking for any alignment of the pointer. The length
        // counts UTF-16 units, not bytes, hence the factor 2 wherever the offset moves.
        std::memcpy(&length, block.data + offset, 2);
        offset += 2;
        if (offset + length * 2u > block.size) return std::nullopt;
        if (i == index) {
            if (length == 0) return std::nullopt;
            // The stored text is counted and has no terminator, so the string is sized from the
            // length first and then filled.
            std::u16string text(length, u'\0');
            std::memcpy(text.data(), block.data + offset, length * 2u);
            return text;
        }
        offset += length * 2u;
    }
    return std::nullopt;
}

// String ids are stored in blocks of 16, and blocks are numbered from 1. Id 100 is in block 100 /
// 16 + 1 = 7, at slot 100 % 16 = 4. StringIdsIn does the same sum backwards.
std::optional<std::u16string> LoadStringIn(HMODULE module, unsigned id, LANGID language) {
    const auto block = FindResourceBytes(module, kStringType, static_cast<WORD>(id / 16 + 1), language);
    if (!block) return std::nullopt;
    return StringInBlock(*block, id % 16);
}

// Every (type, name) of the module with the languages it exists in; names and types as "#n" or their text.
using ResourceLanguages = std::map<std::pair<std::wstring, std::wstring>, std::set<LANGID>>;

// A resource name is either a pointer to text or a small number stored in the pointer itself. The
// number must be told apart first, since reading it as a pointer would fault. Type 6 becomes "#6",
// the form in which the tests look up types and dialogs.
std::wstring ResourceKey(LPCWSTR nameOrId) {
    if (IS_INTRESOURCE(nameOrId)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(nameOrId));
    return nameOrId;
}

// Carried through the three nested enumerations by its address. OnType sets type, OnName sets
// name, and OnLanguage files the language under both. That works because each enumeration runs its
// callbacks before it returns, so the two fields still describe the resource whose languages are
// being listed.
struct EnumerationState {
    ResourceLanguages* result;
    std::wstring type;
    std::wstring name;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    // The map entry is created by its first language, so a resource for which no language is
    // reported does not appear in the result. This callback and the two below return TRUE to go
    // on; FALSE would end their enumeration early and leave resources out.
    auto* state = reinterpret_cast<EnumerationState*>(param);
    (*state->result)[{state->type, state->name}].insert(language);
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    auto* state = reinterpret_cast<EnumerationState*>(param);
    // Must be set before the nested enumeration starts, because OnLanguage reads it. The key is a
    // copy, so it does not depend on the pointer the system passed in.
    state->name = ResourceKey(name);
    EnumResourceLanguagesW(module, type, name, OnLanguage, param);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
    auto* state = reinterpret_cast<EnumerationState*>(param);
    // Set before the names are enumerated, for the same reason: every name and language reported
    // below it is filed under this type.
    state->type = ResourceKey(type);
    EnumResourceNamesW(module, type, OnName, param);
    return TRUE;
}

// The state may live on the stack, as nothing uses its address once EnumResourceTypesW has
// returned. A failed enumeration is not reported here; it shows as a missing part or an empty map,
// which the tests then reject.
ResourceLanguages EnumerateResources(HMODULE module) {
    ResourceLanguages result;
    EnumerationState state{&result, L"", L""};
    EnumResourceTypesW(module, OnType, reinterpret_cast<LONG_PTR>(&state));
    return result;
}

// Every string id the module defines in one language.
std::set<unsigned> StringIdsIn(HMODULE module, const ResourceLanguages& resources, LANGID language) {
    std::set<unsigned> ids;
    const std::wstring stringType = ResourceKey(kStringType);
    for (const auto& [key, languages] : resources) {
        // Only string blocks that exist in this language are read, and only numbered ones, because
        // the block number is needed to work out the ids.
        if (key.first != stringType || !languages.count(language) || key.second.empty() || key.second[0] != L'#')
            continue;
        const unsigned block = std::stoul(key.second.substr(1));
        const auto bytes = FindResourceBytes(module, kStringType, static_cast<WORD>(block), language);
        if (!bytes) continue;
        // Rebuilds the ids from the block number: block 7, slot 4 gives (7 - 1) * 16 + 4 = 100.
        // Slots of length zero yield no string, so unused ids in a partly filled block are left
        // out.
        for (unsigned index = 0; index < 16; ++index) {
            if (StringInBlock(*bytes, index)) ids.insert((block - 1) * 16 + index);
        }
    }
    return ids;
}

// The English string table, exactly as the library shows it.
struct ExpectedString {
    // The id is also collected by the English test, so this table decides both which texts are
    // right and which ids may exist.
    unsigned id;
    std::u16string text;
};

// Built on the first call and kept for the whole run, so the returned reference stays valid. A
// string added to the library needs an entry here, since the English test also fails on ids that
// the table lacks. Placeholders and line breaks are part of the text and are compared like any
// other character.
const std::vector<ExpectedString>& ExpectedStrings() {
    static const std::vector<ExpectedString> strings = {
        {IDS_DSN_NAME_CAPTION, u"Kel 32-bit ODBC Engine DSN Setup"},
        {IDS_ERR_DSN_NAME,
         u"'%s' cannot be used as a data source name. Make sure that\nthe first character is a letter, that it contains "
         u"at least\none non-blank character, and that it doesn't contain any of\nthe following characters: "
         u"[ ] { } ( ) ? * = ! @ , ;"},
        {IDS_OVERWRITE_QUESTION, u"Data source %s already exists.\nOverwrite?"},
        {IDS_FORBIDDEN_DSN_CHARS, u"[]{}()?*=!@,;"},
        {IDS_CREATE_DICTIONARY_QUESTION,
         u"Do you want to create data dictionary files in the specified data dictionary location for your unbound "
         u"named database?"},
        {IDS_ERR_NO_DESCRIPTION,
         u"The description of the DSN is not available. The description might have been deleted."},
        {IDS_DSN_SETUP_CAPTION, u"Kel 32-bit ODBC Engine DSN Setup"},
        {IDS_OPEN_MODE_RESET,
         u"The OpenMode value for this DSN was not set or was out of range. The OpenMode value is now set to the "
         u"default 'NORMAL' mode."},
        {IDS_ERR_LIST_DATABASES, u"An error occurred while retrieving local database names.  "},
        {IDS_ERR_DATABASE_MISSING,
         u"The database selected for DSN %s does not exist. Please select another database."},
        {IDS_ERR_NAME_NOT_UNIQUE,
         u"The database name must be unique. The specified name already exists. Please specify another database "
         u"name."},
        {IDS_ERR_NO_DICTIONARY_PATH, u"The database is not created. The dictionary path specified does not exist."},
        {IDS_ERR_BOUND_SHARED_DICTIONARY,
         u"Bound database not created. The data dictionary files specified are shared. Bound database cannot have "
         u"shared data dictionary files. You must first remove the data dictionary at the specified location using "
         u"the Kel Control Center, or you can create the named database as an unbound database, and then bind the "
         u"named database using the Kel Control Center."},
        {IDS_ERR_DICTIONARY_SHARED,
         u"Database not created. The data dictionary files cannot be shared. The files might be used by a bound "
         u"database."},
        {IDS_DICTIONARY_EXISTS, u"Dictionary files are not created. They already exist at the specified location."},
        {IDS_ERR_CREATE_DATABASE, u"Failed to create database. "},
        {IDS_ERR_DATABASE_INFO, u"Failed to gather information on the remote database. "},
        {IDS_ERR_NO_ENGINE,
         u"Cannot connect to Kel Server or Kel Workstation Engine. Make sure either the Kel Server is started or Kel "
         u"Workstation Engine is installed."},
        {IDS_BROWSE_TITLE, u"Select directory name: "},
        {IDS_ERR_BROWSE, u"Failed to select a valid directory."},
        {IDS_CONNECTED_WITH_INFO, u"Connection completed successful, possibly with a nonfatal error. "},
        {IDS_TEST_CONNECTION_CAPTION, u"Test Connection"},
        {IDS_CONNECTED, u"Connection successful!"},
        {IDS_ERR_ENVIRONMENT, u"Failed to allocate memory for the environment handle."},
        {IDS_CONNECTION_ERRORS_CAPTION, u"Errors during connection"},
        {IDS_OPEN_MODE_MISSING,
         u"Failed to retrieve the DSN's OpenMode value. It might have been deleted. The OpenMode value is now set to "
         u"the default 'NORMAL' mode."},
        {IDS_REPLICATION_QUESTION,
         u"This data source is used by the Kel replication process. If you remove it, the replication process will "
         u"not function properly. Do you want to continue?"},
        {IDS_POLICY_CLASSIC, u"Classic (OS authentication and authorization)"},
        {IDS_POLICY_MIXED, u"Mixed (OS authentication, DB authorization)"},
        {IDS_POLICY_DATABASE, u"Database (DB authentication and authorization)"},
        {IDS_CODE_PAGE_SERVER_DEFAULT, u"Server Default"},
        {IDS_ERR_DSN_REQUIRED, u"A data source name (DSN) is required."},
        {IDS_ERR_DBQ_REQUIRED, u"A database name (DBQ) is required to add a data source."},
        {IDS_ERR_OUT_OF_MEMORY, u"There is not enough memory to set up the data source."},
        {IDS_ERR_SAVE_FAILED, u"The data source %s could not be stored. It was left as it was."},
        {IDS_ERR_VALUE_NOT_COPIED,
         u"The data source %s holds a value that cannot be copied to a new name, so it was not renamed."},
        {IDS_ERR_VALUE_NOT_IN_CODE_PAGE,
         u"The value of %1 holds the character %2, which code page %3 cannot hold. Nothing was stored."},
        {IDS_ERR_DRIVER_NOT_IN_CODE_PAGE,
         u"The driver description holds the character %2, which code page %3 cannot hold. Nothing was stored."},
        {IDS_ERR_RECOVERY_FAILED,
         u"A save of the data source %s ended before it was complete and could not be finished now. Nothing else was "
         u"changed; the next request tries again."},
        {IDS_ERR_SAVE_BUSY, u"Another program is storing a data source. Try again when it has finished."},
        {IDS_ERR_DSN_RESERVED,
         u"'%s' cannot be used as a data source name: the ODBC installer keeps a section of that name for its own "
         u"settings (ODBC Data Sources, ODBC File DSN and ODBC, in any letter case). Nothing was stored."},
        {IDS_ERR_DSN_TOO_LONG,
         u"'%s' cannot be used as a data source name: it is longer than 32 bytes, the longest name the ODBC installer "
         u"keeps. Nothing was changed."},
        {IDS_ERR_DSN_CHARACTER,
         u"'%s' cannot be used as a data source name: it holds a control character or a backslash (\\), which the "
         u"ODBC installer cannot keep in a name. Nothing was changed."},
        {IDS_ERR_VALUE_TOO_LONG,
         u"The value given for %s is longer than 512 bytes, the most the setup library keeps of a value. Nothing was "
         u"changed."},
        {IDS_ERR_FOREIGN_DSN,
         u"The data source %s is listed for another driver, so it was not changed. Change or remove it through that "
         u"driver. Its driver: "},
        {IDS_ERR_OWNER_UNKNOWN,
         u"The data source %s was not changed: the ODBC installer's list of data sources cannot be read, so it "
         u"cannot be told whether the data source belongs to this driver."},
        {IDS_ERR_REMOVAL_UNFINISHED,
         u"The data source %s was only partly removed: a step of its removal was refused. The removal is kept, and "
         u"the next request finishes it."},
        {IDS_ERR_REMOVE_FAILED, u"The data source %s could not be removed. It was left as it was."},
        {IDS_ERR_LOCATIONS_TOO_LONG,
         u"The data file locations, joined with semicolons, would be longer than 512 characters. The database was "
         u"not created. Remove some locations or use shorter paths."},
        {IDS_ERR_CONNECTION_STRING_TOO_LONG,
         u"The connection string would be longer than 512 characters, so the connection was not tested. Use a "
         u"shorter database name or translator path."},
        {IDS_ERR_CONNECTION_NO_REASON, u"The connection failed, and the ODBC Driver Manager gave no reason."},
    };
    return strings;
}

// Control classes by their predefined atoms.
constexpr uint16_t kButton = 0x0080;
constexpr uint16_t kEdit = 0x0081;
constexpr uint16_t kStatic = 0x0082;
constexpr uint16_t kListBox = 0x0083;
constexpr uint16_t kComboBox = 0x0085;

// Labels and most group boxes share this id, so an id does not identify a control. That is why the
// layout tests pair controls by their position in the template.
constexpr uint16_t kNoId = 0xFFFF;  // IDC_STATIC as the 16-bit id a template stores

// The tests compare the whole 32-bit style for equality, so every bit a template stores has to be
// spelled out, these two included. They make 0x50000000, the base of all the control styles below.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kLabel = kChild | WS_GROUP | SS_LEFT;
constexpr uint32_t kField = kChild | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
// Works out to 0x50010000, as BS_PUSHBUTTON is 0. The default button adds 1, and one that starts
// disabled adds WS_DISABLED as well, giving 0x58010001.
constexpr uint32_t kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t kDefaultPush = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
// Has no WS_TABSTOP, unlike the other button styles here, because a group box is only a frame and
// takes no input.
constexpr uint32_t kGroupBox = kChild | BS_GROUPBOX;
constexpr uint32_t kCheckBox = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
// WS_GROUP is left out on purpose. The table adds it to the first radio button of each set, and an
// automatic radio button clears the others up to the next control that has it. Without the second
// WS_GROUP, choosing a translation would clear the open mode.
constexpr uint32_t kRadio = kChild | WS_TABSTOP | BS_AUTORADIOBUTTON;
// Sorting is left to the single entries: with CBS_SORT a list orders its items by text, without it
// they keep the order in which they were added, as in the security policy list.
constexpr uint32_t kDropList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// DS_SETFONT says that a font size and name follow in the template, which is why the tests can
// also expect hasFont to be true.
constexpr uint32_t kDialogStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The table fills the fields by position, so their order here must match the entries. The last two
// have defaults and are given only where the Japanese control differs from the usual rule.
struct ExpectedControl {
    uint16_t id;
    uint16_t windowClass;
    uint32_t style;
    uint32_t exStyle;
    // Dialog units, not pixels: they scale with the dialog's font, so equal numbers in the two
    // languages do not mean equal sizes on screen.
    int16_t x, y, cx, cy;
    std::u16string text;
    // For example, "&Normal" is 38 units wide in English and must be 48 in Japanese. Position and
    // height have no such exception.
    int16_t japaneseCx = 0;         // 0: as wide as the English control
    bool sameInJapanese = false;    // texts such as "OK" that the translation keeps
};

// The controls stand in template order, which is also the order in which Tab moves through the
// dialog. Moving an entry without moving the control in the template fails the tests at that
// position.
struct ExpectedDialog {
    uint16_t id;
    std::u16string caption;
    int16_t cx, cy;
    std::vector<ExpectedControl> controls;
};

// The layout, translation and accelerator tests all run over this list, so a dialog left out of it
// gets none of those checks. The set of dialog numbers in the first test is written separately and
// has to be kept in step.
const std::vector<ExpectedDialog>& ExpectedDialogs() {
    static const std::vector<ExpectedDialog> dialogs = {
        {IDD_DSN_SETUP, u"Kel 32-bit ODBC Engine DSN Setup", 269, 110,
         {
             {kNoId, kStatic, kLabel, 0, 10, 11, 68, 9, u"Data &Source Name: "},
             {IDC_DSN_NAME, kEdit, kField, WS_EX_CLIENTEDGE, 79, 10, 117, 12, u""},
             {kNoId, kStatic, kLabel, 0, 10, 29, 42, 8, u"&Description:"},
             {IDC_DESCRIPTION, kEdit, kField, WS_EX_CLIENTEDGE, 79, 27, 117, 12, u""},
             {kNoId, kButton, kGroupBox, 0, 10, 45, 186, 56, u"Connection Attributes"},
             {kNoId, kStatic, kLabel, 0, 18, 65, 56, 8, u"Database &Name:"},
             {IDC_DATABASE_LIST, kComboBox, kDropList | CBS_SORT, 0, 76, 63, 106, 55, u""},
             {IDC_CREATE_DATABASE, kButton, kPush, 0, 132, 80, 50, 14, u"&Create..."},
             {IDOK, kButton, kDefaultPush | WS_DISABLED, 0, 207, 10, 50, 14, u"OK", 0, true},
             {IDCANCEL, kButton, kPush, 0, 207, 27, 50, 14, u"Cancel"},
             {IDC_TEST_CONNECTION, kButton, kPush | WS_DISABLED, 0, 207, 44, 50, 14, u"&Test"},
             {IDC_HELP_BUTTON, kButton, kPush, 0, 207, 61, 50, 14, u"&Help"},
             {IDC_ADVANCED, kButton, kPush, 0, 207, 78, 50, 14, u"&Advanced..."},
         }},
        {IDD_CREATE_DATABASE, u"Create Database", 337, 237,
         {
             {kNoId, kStatic, kLabel, 0, 10, 13, 82, 8, u"Database &Name:"},
             {IDC_NEW_DATABASE_NAME, kEdit, kField, WS_EX_CLIENTEDGE, 95, 10, 176, 12, u""},
             {IDOK, kButton, kDefaultPush | WS_DISABLED, 0, 280, 10, 50, 14, u"OK", 0, true},
             {IDCANCEL, kButton, kPush, 0, 280, 27, 50, 14, u"Cancel"},
             {IDC_HELP_BUTTON, kButton, kPush, 0, 280, 44, 50, 14, u"&Help"},
             {IDC_INTEGRITY_ENFORCED, kButton, kCheckBox, 0, 11, 29, 93, 10, u"&Integrity Enforced"},
             {IDC_BOUND, kButton, kCheckBox, 0, 127, 30, 97, 10, u"&Bound (DDFs created)", 120},
             {IDC_LONG_METADATA, kButton, kCheckBox, 0, 11, 44, 171, 10, u"Long &Metadata (v2 metadata)"},
             {kNoId, kStatic, kLabel, 0, 10, 66, 82, 8, u"&Code Page:"},
             {IDC_CODE_PAGE, kComboBox, kDropList | CBS_SORT, 0, 95, 64, 176, 100, u""},
             {IDC_SECURITY_POLICY_LABEL, kStatic, kLabel, 0, 10, 82, 82, 8, u"Corvale &security policy:"},
             {IDC_SECURITY_POLICY, kComboBox, kDropList, 0, 95, 80, 176, 45, u""},
             {kNoId, kButton, kGroupBox, 0, 10, 101, 261, 35, u"Dictionary &Location"},
             {IDC_DICTIONARY_LOCATION, kEdit, kField, WS_EX_CLIENTEDGE, 20, 114, 181, 12, u""},
             {IDC_BROWSE_DICTIONARY, kButton, kPush, 0, 212, 114, 50, 14, u"B&rowse..."},
             {kNoId, kButton, kGroupBox, 0, 10, 145, 261, 82, u"Data &File Locations"},
             {IDC_DATA_FILE_LOCATIONS, kListBox,
              kChild | WS_BORDER | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_SORT | LBS_MULTIPLESEL | LBS_NOTIFY |
                  LBS_NOINTEGRALHEIGHT,
              WS_EX_CLIENTEDGE, 20, 158, 181, 55, u""},
             {IDC_ADD_DATA_FILE_LOCATION, kButton, kPush, 0, 212, 158, 50, 14, u"&Add..."},
             {IDC_DELETE_DATA_FILE_LOCATION, kButton, kPush | WS_DISABLED, 0, 212, 175, 50, 14, u"&Delete"},
         }},
        {IDD_ADVANCED, u"Advanced Connection Attributes", 192, 142,
         {
             {IDC_OPEN_MODE_GROUP, kButton, kGroupBox, 0, 10, 10, 172, 44, u"DSN Open Mode"},
             {IDC_OPEN_NORMAL, kButton, kRadio | WS_GROUP, 0, 17, 23, 38, 10, u"&Normal", 48},
             {IDC_OPEN_READ_ONLY, kButton, kRadio, 0, 17, 36, 49, 10, u"&Read Only", 70},
             {IDC_OPEN_ACCELERATED, kButton, kRadio, 0, 89, 23, 54, 10, u"&Accelerated", 62},
             {IDC_OPEN_EXCLUSIVE, kButton, kRadio, 0, 89, 36, 46, 10, u"E&xclusive", 58},
             {IDC_TRANSLATION_GROUP, kButton, kGroupBox, 0, 10, 66, 172, 44, u"Encoding Translation"},
             {IDC_TRANSLATE_NONE, kButton, kRadio | WS_GROUP, 0, 17, 79, 38, 10, u"N&one", 48},
             {IDC_TRANSLATE_AUTOMATIC, kButton, kRadio, 0, 17, 92, 54, 10, u"A&utomatic", 62},
             {IDC_TRANSLATE_OEM_ANSI, kButton, kRadio, 0, 89, 79, 86, 10, u"OEM/ANSI &Conversion"},
             {IDOK, kButton, kDefaultPush, 0, 21, 121, 50, 14, u"OK", 0, true},
             {IDCANCEL, kButton, kPush, 0, 76, 121, 50, 14, u"Cancel"},
             {IDC_HELP_BUTTON, kButton, kPush, 0, 131, 121, 50, 14, u"&Help"},
         }},
        {IDD_ADD_LOCATION, u"Add data file location", 184, 65,
         {
             {IDC_LOCATION_PATH, kEdit, kField, WS_EX_CLIENTEDGE, 10, 20, 152, 12, u""},
             {IDOK, kButton, kDefaultPush | WS_DISABLED, 0, 34, 44, 50, 14, u"OK", 0, true},
             {IDCANCEL, kButton, kPush, 0, 100, 44, 50, 14, u"Cancel"},
             {IDC_LOCATION_BROWSE, kButton, kPush, WS_EX_CLIENTEDGE, 163, 20, 13, 12, u"...", 0, true},
             {kNoId, kStatic, kLabel, 0, 10, 10, 65, 8, u"Data &File Location:", 110},
         }},
    };
    return dialogs;
}

// A title given as a number refers to another resource and has no text of its own, so it counts as
// empty and needs neither translation nor accelerator.
std::u16string ItemText(const DialogItem& item) { return item.title.isOrdinal ? u"" : item.title.text; }

// Shares one loaded copy of the library among its tests, which only read from it. Each test gets
// its bytes through module() and LoadTemplate.
class ResourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loading as a data file maps the library for reading resources without running its
        // DllMain or loading the libraries it imports. The full path makes sure that the copy
        // beside the test program is the one checked, not another one on the search path.
        library_.reset(LoadLibraryExW((ExecutableFolder() + L"kelsetupimpl.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    }
    // Frees the library when the last test of the suite is done instead of leaving it to the
    // destruction of static objects at exit.
    static void TearDownTestSuite() { library_.reset(); }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null module, which the resource functions would take to mean the test program itself.
        ASSERT_NE(library_, nullptr) << "kelsetupimpl.dll next to the test program could not be loaded as data, error "
                                     << GetLastError();
    }

    // Lends the handle without giving up ownership; callers must not free it.
    static HMODULE module() { return library_.get(); }

    // Parses one dialog template of one language; a missing or damaged template fails the calling test.
    static void LoadTemplate(uint16_t id, LANGID language, DialogTemplate& out) {
        SCOPED_TRACE("dialog " + std::to_string(id) + ", language " + std::to_string(language));
        const auto bytes = FindResourceBytes(module(), kDialogType, id, language);
        // ASSERT macros return from the function they stand in, so this one has to be void and
        // hands its result back through out. They leave only LoadTemplate, not the test, so
        // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(bytes.has_value()) << "no dialog template " << id;
        std::string error;
        ASSERT_TRUE(ParseDialogTemplate(bytes->data, bytes->size, out, error)) << error;
    }

private:
    static ModuleHolder library_;
};

ModuleHolder ResourcesTest::library_;

// Dialogs and strings are the user interface: each exists in both languages and no other.
TEST_F(ResourcesTest, EveryDialogAndStringBlockExistsInEnglishAndJapanese) {
    const ResourceLanguages resources = EnumerateResources(module());
    ASSERT_FALSE(resources.empty()) << "the library holds no resources";

    const std::set<LANGID> both = {kEnglish, kJapanese};
    std::set<std::wstring> dialogs;
    for (const auto& [key, languages] : resources) {
        // Resources of other types are passed over and may exist in any language.
        if (key.first != ResourceKey(kDialogType) && key.first != ResourceKey(kStringType)) continue;
        // Copying the characters one by one into UTF-16 text is correct here because wchar_t is 16
        // bits wide on Windows.
        SCOPED_TRACE(Utf8(std::u16string(key.first.begin(), key.first.end())) + " " +
                     Utf8(std::u16string(key.second.begin(), key.second.end())));
        // Comparing whole sets catches a missing translation and a stray third language alike.
        EXPECT_EQ(languages, both) << "expected exactly the languages 1033 and 1041";
        if (key.first == ResourceKey(kDialogType)) dialogs.insert(key.second);
    }
    // The loop sees only what the library holds, so a dialog missing in both languages would pass
    // it. This fixed set catches that, and also a dialog added without being listed.
    EXPECT_EQ(dialogs, (std::set<std::wstring>{L"#108", L"#113", L"#124", L"#135"}));
}

TEST_F(ResourcesTest, EnglishStringsMatchTheirTextsExactly) {
    std::set<unsigned> expectedIds;
    for (const auto& expected : ExpectedStrings()) {
        SCOPED_TRACE("string " + std::to_string(expected.id));
        expectedIds.insert(expected.id);
        const auto text = LoadStringIn(module(), expected.id, kEnglish);
        // Fatal because the text is dereferenced next, so the first missing string ends the test.
        ASSERT_TRUE(text.has_value()) << "missing in English";
        EXPECT_EQ(Utf8(*text), Utf8(expected.text));
    }
    // The loop proves that every expected string is there; this proves that there are no others.
    EXPECT_EQ(StringIdsIn(module(), EnumerateResources(module()), kEnglish), expectedIds)
        << "the English table holds other ids than the expected ones";
}

TEST_F(ResourcesTest, JapaneseStringsTranslateEveryEnglishString) {
    const ResourceLanguages resources = EnumerateResources(module());
    // Compares the two tables with each other and so finds extra or missing Japanese ids even
    // where the expected table lists none.
    EXPECT_EQ(StringIdsIn(module(), resources, kJapanese), StringIdsIn(module(), resources, kEnglish))
        << "the Japanese table holds other ids than the English one";

    for (const auto& expected : ExpectedStrings()) {
        SCOPED_TRACE("string " + std::to_string(expected.id));
        const auto english = LoadStringIn(module(), expected.id, kEnglish);
        const auto japanese = LoadStringIn(module(), expected.id, kJapanese);
        ASSERT_TRUE(english.has_value() && japanese.has_value()) << "missing in one of the languages";
        EXPECT_FALSE(HasReplacementCharacter(*japanese)) << Utf8(*japanese);
        // Has to be handled before the checks below, which would fail it: they require the
        // Japanese text to differ from the English and to hold Japanese script.
        if (expected.id == IDS_FORBIDDEN_DSN_CHARS) {
            // A character list, not a text: the name rule must refuse the same characters in every language.
            EXPECT_EQ(Utf8(*japanese), Utf8(*english));
            continue;
        }
        EXPECT_NE(Utf8(*japanese), Utf8(*english)) << "not translated";
        EXPECT_TRUE(HasJapaneseScript(*japanese)) << "no Japanese text in: " << Utf8(*japanese);
        const auto englishConversions = FormatConversions(*english);
        const auto japaneseConversions = FormatConversions(*japanese);
        // For a text with one "%s" both lists must be {"%s"}. With "%1", "%2" and "%3" the
        // translation may reorder them but not drop or repeat one. A mismatch would make the
        // formatted message take the wrong argument or one that was not passed.
        EXPECT_EQ(japaneseConversions, englishConversions)
            << "the placeholders differ: English \"" << Utf8(*english) << "\", Japanese \"" << Utf8(*japanese) << "\"";
    }
}

TEST_F(ResourcesTest, EnglishDialogTemplatesMatchTheirLayout) {
    for (const auto& expected : ExpectedDialogs()) {
        SCOPED_TRACE("dialog " + std::to_string(expected.id));
        DialogTemplate dialog;
        ASSERT_NO_FATAL_FAILURE(LoadTemplate(expected.id, kEnglish, dialog));

        EXPECT_EQ(dialog.style, kDialogStyle);
        EXPECT_EQ(dialog.exStyle, 0u);
        EXPECT_EQ(dialog.x, 0);
        EXPECT_EQ(dialog.y, 0);
        EXPECT_EQ(dialog.cx, expected.cx);
        EXPECT_EQ(dialog.cy, expected.cy);
        // Menu and class fields are absent when they are neither a number nor a text, so both
        // forms are checked.
        EXPECT_FALSE(dialog.menu.isOrdinal || !dialog.menu.text.empty()) << "a dialog without menu";
        EXPECT_FALSE(dialog.windowClass.isOrdinal || !dialog.windowClass.text.empty()) << "the standard dialog class";
        EXPECT_EQ(Utf8(dialog.caption), Utf8(expected.caption));
        EXPECT_TRUE(dialog.hasFont);
        EXPECT_EQ(dialog.pointSize, 8);
        EXPECT_EQ(Utf8(dialog.fontName), "MS Sans Serif");

        // Fatal, as the loop indexes the parsed items by the table's positions and would run past
        // the end of a shorter template.
        ASSERT_EQ(dialog.items.size(), expected.controls.size());
        for (std::size_t i = 0; i < expected.controls.size(); ++i) {
            const ExpectedControl& want = expected.controls[i];
            const DialogItem& item = dialog.items[i];
            SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(want.id) + ")");
            EXPECT_EQ(item.id, want.id);
            EXPECT_TRUE(item.windowClass.isOrdinal) << "a predefined control class";
            EXPECT_EQ(item.windowClass.ordinal, want.windowClass);
            // std::hex affects only this assertion's message, where style bits are easier to
            // compare than in decimal.
            EXPECT_EQ(item.style, want.style) << std::hex << "style 0x" << item.style << ", expected 0x" << want.style;
            EXPECT_EQ(item.exStyle, want.exStyle);
            EXPECT_EQ(item.x, want.x);
            EXPECT_EQ(item.y, want.y);
            EXPECT_EQ(item.cx, want.cx);
            EXPECT_EQ(item.cy, want.cy);
            EXPECT_EQ(Utf8(ItemText(item)), Utf8(want.text));
        }
    }
}

TEST_F(ResourcesTest, JapaneseDialogTemplatesKeepTheEnglishLayout) {
    for (const auto& expected : ExpectedDialogs()) {
        SCOPED_TRACE("dialog " + std::to_string(expected.id));
        // The Japanese template is measured against the English one read from the library, not
        // against the table. The table supplies only the dialogs to visit and the two Japanese
        // exceptions, so an English layout error is reported by the English test alone.
        DialogTemplate english;
        DialogTemplate japanese;
        ASSERT_NO_FATAL_FAILURE(LoadTemplate(expected.id, kEnglish, english));
        ASSERT_NO_FATAL_FAILURE(LoadTemplate(expected.id, kJapanese, japanese));

        EXPECT_EQ(japanese.style, english.style);
        EXPECT_EQ(japanese.exStyle, english.exStyle);
        EXPECT_EQ(japanese.cx, english.cx);
        EXPECT_EQ(japanese.cy, english.cy);
        EXPECT_TRUE(japanese.hasFont);
        // One point larger than the English font; with the font name, the intended difference
        // between the two templates' headers besides the caption.
        EXPECT_EQ(japanese.pointSize, 9);
        EXPECT_EQ(japanese.fontName, kJapaneseFont) << "font \"" << Utf8(japanese.fontName) << "\"";
        EXPECT_TRUE(HasJapaneseScript(japanese.caption)) << "caption \"" << Utf8(japanese.caption) << "\"";

        ASSERT_EQ(japanese.items.size(), english.items.size());
        // Both counts are needed, because the loop uses one index for the table and for both
        // templates.
        ASSERT_EQ(english.items.size(), expected.controls.size());
        for (std::size_t i = 0; i < expected.controls.size(); ++i) {
            const ExpectedControl& want = expected.controls[i];
            const DialogItem& en = english.items[i];
            const DialogItem& ja = japanese.items[i];
            SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(want.id) + ")");
            EXPECT_EQ(ja.id, en.id);
            EXPECT_EQ(ja.windowClass.isOrdinal, en.windowClass.isOrdinal);
            EXPECT_EQ(ja.windowClass.ordinal, en.windowClass.ordinal);
            EXPECT_EQ(ja.style, en.style) << std::hex << "style 0x" << ja.style << ", English 0x" << en.style;
            EXPECT_EQ(ja.exStyle, en.exStyle);
            EXPECT_EQ(ja.x, en.x);
            EXPECT_EQ(ja.y, en.y);
            // The one measure that may differ, and only where the table gives a width of its own;
            // 0 falls back to the English width.
            EXPECT_EQ(ja.cx, want.japaneseCx ? want.japaneseCx : en.cx);
            EXPECT_EQ(ja.cy, en.cy);

            const std::u16string enText = ItemText(en);
            const std::u16string jaText = ItemText(ja);
            EXPECT_FALSE(HasReplacementCharacter(jaText)) << Utf8(jaText);
            // The same key must work in both languages: "Data &Source Name: " gives 'S', so its
            // translation has to mark an S too. Where the English has no accelerator, both sides
            // must give 0.
            EXPECT_EQ(Accelerator(jaText), Accelerator(enText))
                << "accelerator of \"" << Utf8(jaText) << "\" against \"" << Utf8(enText) << "\"";
            // Empty texts, such as those of edit fields, and kept ones like "OK" must be
            // identical. Checking them for Japanese script would fail, since they hold none.
            if (enText.empty() || want.sameInJapanese) {
                EXPECT_EQ(Utf8(jaText), Utf8(enText));
            } else {
                EXPECT_TRUE(HasJapaneseScript(jaText)) << "not translated: \"" << Utf8(jaText) << "\"";
            }
        }
    }
}

TEST_F(ResourcesTest, SetupDialogCaptionIsTheMessageCaption) {
    // The caption is stored twice, in the dialog template and in the string table, so a change to
    // one in either language must be made to the other.
    for (LANGID language : {kEnglish, kJapanese}) {
        SCOPED_TRACE("language " + std::to_string(language));
        DialogTemplate dialog;
        ASSERT_NO_FATAL_FAILURE(LoadTemplate(IDD_DSN_SETUP, language, dialog));
        const auto caption = LoadStringIn(module(), IDS_DSN_SETUP_CAPTION, language);
        ASSERT_TRUE(caption.has_value());
        EXPECT_EQ(Utf8(dialog.caption), Utf8(*caption));
    }
}

TEST_F(ResourcesTest, AcceleratorsAreUniqueWithinEachDialog) {
    for (const auto& expected : ExpectedDialogs()) {
        for (LANGID language : {kEnglish, kJapanese}) {
            SCOPED_TRACE("dialog " + std::to_string(expected.id) + ", language " + std::to_string(language));
            DialogTemplate dialog;
            ASSERT_NO_FATAL_FAILURE(LoadTemplate(expected.id, language, dialog));
            // Created anew for each dialog and language, because the same letter may be used again
            // in another dialog.
            std::map<char16_t, std::u16string> seen;
            for (const DialogItem& item : dialog.items) {
                const std::u16string text = ItemText(item);
                const char16_t key = Accelerator(text);
                // Controls without an accelerator all give 0 and would otherwise be reported as
                // repeating one another.
                if (key == 0) continue;
                // emplace keeps the first entry when the key is taken, so the message can name the
                // control that already holds the letter. In the database creation dialog "&Bound"
                // takes B, which is why "B&rowse..." marks the r.
                const auto [it, inserted] = seen.emplace(key, text);
                EXPECT_TRUE(inserted) << "\"" << Utf8(text) << "\" repeats the accelerator of \"" << Utf8(it->second)
                                      << "\"";
            }
        }
    }
}

}  // namespace
