// Test stand-in of the ODBC installer library: Windows' registry storage of odbc.ini and odbcinst.ini, plus a call log.
#include <windows.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "recording_format.h"

namespace {

// ---------------------------------------------------------------- small owners

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_) RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // Closes a key already held, so one RegKey can be passed to several open calls without leaking a
  // handle.
  HKEY* put() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
    return &key_;
  }
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

class Lock {
 public:
  explicit Lock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~Lock() { LeaveCriticalSection(&cs_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION& cs_;
};

// Guards the call log, the scripted failures, the call counter, the error queue and the config
// mode. It is held only around each access to them, not across a whole export or its registry
// work.
CRITICAL_SECTION g_lock;

// ---------------------------------------------------------------- call log

struct Call {
  // Takes what is known before the work starts; the export fills in `result` and `out` afterwards,
  // and `out` keeps its default when the call hands nothing back.
  Call(std::string f, std::vector<kel_rec::Field> a) : function(std::move(f)), args(std::move(a)) {}
  std::string function;
  std::vector<kel_rec::Field> args;
  long result = 0;
  kel_rec::Field out;
};

std::vector<Call> g_calls;
std::map<std::string, int> g_failNext;
long g_installerCalls = 0;
long g_endAtCall = 0;  // 0: never
long g_tearAtCall = 0;  // 0: never
bool g_tearing = false;  // the call in progress is the one to tear

// Counts one installer call; at the call the test named, the process ends before the call does anything, as if
// it had been killed there.
void CountCall() {
  long n = 0, endAt = 0;
  {
    Lock lock(g_lock);
    n = ++g_installerCalls;
    endAt = g_endAtCall;
    g_tearing = g_tearAtCall != 0 && n == g_tearAtCall;
  }
  if (endAt != 0 && n == endAt) TerminateProcess(GetCurrentProcess(), kel_rec::kEndedExitCode);
}

// A null pointer becomes a default field and an empty string a field marked true, so the log keeps
// the two apart.
kel_rec::Field Text(const char* s) { return s ? kel_rec::Field{true, s} : kel_rec::Field{}; }
kel_rec::Field Number(long n) { return kel_rec::Field{true, std::to_string(n)}; }

void Record(Call call) {
  Lock lock(g_lock);
  g_calls.push_back(std::move(call));
}

// True when the test scripted this call to fail; consumes one scripted failure.
bool TakeScriptedFailure(const char* function) {
  Lock lock(g_lock);
  auto it = g_failNext.find(function);
  if (it == g_failNext.end() || it->second == 0) return false;
  // Two RecFailNext calls for one function make its next two calls fail and let the third through.
  if (--it->second == 0) g_failNext.erase(it);
  return true;
}

// ---------------------------------------------------------------- installer error queue

struct InstallerError {
  DWORD code;
  std::string message;
};

// Once the queue is full, further errors are dropped and the earliest ones stay. SQLInstallerError
// accepts indexes up to this same limit.
constexpr size_t kMaxErrors = 8;
std::vector<InstallerError> g_errors;
WORD g_configMode = ODBC_BOTH_DSN;

const char* StandardMessage(DWORD code) {
  switch (code) {
    case ODBC_ERROR_GENERAL_ERR: return "General installer error";
    case ODBC_ERROR_INVALID_BUFF_LEN: return "Invalid buffer length";
    case ODBC_ERROR_INVALID_NAME: return "Invalid driver or translator name";
    case ODBC_ERROR_INVALID_DSN: return "Invalid DSN";
    case ODBC_ERROR_REQUEST_FAILED: return "Request failed";
    case ODBC_ERROR_INVALID_PARAM_SEQUENCE: return "Invalid parameter sequence";
    case ODBC_ERROR_OUT_OF_MEM: return "Out of memory";
    // Codes without a text of their own end here, such as the ODBC_ERROR_INVALID_STR that
    // WriteProfile pushes.
    default: return "Installer error";
  }
}

// Most exports call this before their work, so the queue describes the latest call.
// SQLPostInstallerError and SQLInstallerError do not, as they would wipe the queue they add to or
// read.
void ClearErrors() {
  Lock lock(g_lock);
  g_errors.clear();
}

void PushError(DWORD code, const char* message = nullptr) {
  Lock lock(g_lock);
  if (g_errors.size() < kMaxErrors) g_errors.push_back({code, message ? message : StandardMessage(code)});
}

// ---------------------------------------------------------------- storage

using kel_rec::kOdbcIni;
using kel_rec::kOdbcInstIni;
const char kDataSources[] = "ODBC Data Sources";

enum class File { OdbcIni, OdbcInstIni, Other };

// The whole name is compared, ignoring case: "ODBC.INI" is the registry's, while a null name or
// one with a folder in front is Other and goes to the Win32 profile functions.
File Classify(const char* filename) {
  if (filename && lstrcmpiA(filename, "odbc.ini") == 0) return File::OdbcIni;
  if (filename && lstrcmpiA(filename, "odbcinst.ini") == 0) return File::OdbcInstIni;
  return File::Other;
}

WORD ConfigMode() {
  Lock lock(g_lock);
  return g_configMode;
}

// `section` must not be null; callers that allow a null section test for it first.
std::string SectionPath(const char* root, const char* section) { return std::string(root) + "\\" + section; }

bool SectionExists(HKEY hive, const char* root, const char* section) {
  RegKey key;
  return RegOpenKeyExA(hive, SectionPath(root, section).c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

bool RootExists(HKEY hive, const char* root) {
  RegKey key;
  return RegOpenKeyExA(hive, root, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The hive a read of odbc.ini uses: the mode's own, or for both modes the user's when it has the section.
HKEY ReadHive(const char* section) {
  switch (ConfigMode()) {
    case ODBC_USER_DSN: return HKEY_CURRENT_USER;
    case ODBC_SYSTEM_DSN: return HKEY_LOCAL_MACHINE;
    default:
      // The choice is made for the whole section: once the user's hive has it, a key missing there
      // is not looked up in the system's hive.
      if (section ? SectionExists(HKEY_CURRENT_USER, kOdbcIni, section) : RootExists(HKEY_CURRENT_USER, kOdbcIni))
        return HKEY_CURRENT_USER;
      return HKEY_LOCAL_MACHINE;
  }
}

bool ReadValue(HKEY hive, const char* root, const char* section, const char* key, std::string& value) {
  RegKey k;
  if (RegOpenKeyExA(hive, SectionPath(root, section).c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS) return false;
  // The first query gets only the type and size, the second the data. If the value grows in
  // between, the second query fails and the value counts as unreadable.
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(k.get(), key, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Registry strings may be stored without a terminator. The spare zero byte ends them: three
  // bytes "abc" are read into a buffer of four.
  std::vector<char> data(size + 1, '\0');
  if (RegQueryValueExA(k.get(), key, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return false;
  value.assign(data.data());
  return true;
}

// Value names of a section, or subkey names of the root when section is null; false when it does not exist.
bool ListNames(HKEY hive, const char* root, const char* section, std::vector<std::string>& names) {
  RegKey k;
  std::string path = section ? SectionPath(root, section) : std::string(root);
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS) return false;
  char name[16384];
  for (DWORD i = 0;; ++i) {
    // RegEnumValueA and RegEnumKeyExA overwrite the length with that of the name found, so it has
    // to be set back to the full buffer size for each name.
    DWORD len = sizeof name;
    LONG rc = section ? RegEnumValueA(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr)
                      : RegEnumKeyExA(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // Names gathered before the failure stay in `names`.
    if (rc != ERROR_SUCCESS) return false;
    names.emplace_back(name, len);
  }
  return true;
}

bool WriteValue(HKEY hive, const char* root, const char* section, const char* key, const char* value) {
  RegKey k;
  // Opens the section, or creates it together with any missing parent keys, so a first write needs
  // no preparation.
  if (RegCreateKeyExA(hive, SectionPath(root, section).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, k.put(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  if (!key) return true;
  if (!value) {
    LONG rc = RegDeleteValueA(k.get(), key);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }
  // The size includes the terminating NUL, as REG_SZ data should.
  return RegSetValueExA(k.get(), key, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                        static_cast<DWORD>(std::strlen(value) + 1)) == ERROR_SUCCESS;
}

bool DeleteSection(HKEY hive, const char* root, const char* section) {
  // Removes the section with its values and subkeys. A section that is not there counts as
  // deleted, so callers need not check for it first.
  LONG rc = RegDeleteTreeA(hive, SectionPath(root, section).c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool DeleteValue(HKEY hive, const char* root, const char* section, const char* key) {
  RegKey k;
  // Opens instead of creating, so deleting from a section that does not exist leaves no empty
  // section behind.
  LONG rc = RegOpenKeyExA(hive, SectionPath(root, section).c_str(), 0, KEY_WRITE, k.put());
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  rc = RegDeleteValueA(k.get(), key);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// Copies one value the way the profile functions do: cut to size-1 characters and terminated.
int CopyValue(const std::string& value, char* buffer, int size) {
  if (size <= 0) return 0;
  int n = static_cast<int>(value.size());
  // "driver" with a size of 4 becomes "dri" and the result is 3; the terminator is not counted.
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return n;
}

// Copies a name list: each name NUL-terminated, an extra NUL after the last; when it does not fit,
// the last name that fits in part is cut, two NULs end the buffer and the count is size-2.
int CopyList(const std::vector<std::string>& names, char* buffer, int size) {
  std::string list;
  for (const auto& n : names) {
    list += n;
    list += '\0';
  }
  if (size <= 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  int total = static_cast<int>(list.size());
  // `total` already counts one NUL per name. "A" and "BC" give 5 bytes and need a size of 6; with
  // a size of 5 the buffer gets "A", NUL, "B", NUL, NUL and the result is 3.
  if (total + 1 <= size) {
    std::memcpy(buffer, list.data(), total);
    buffer[total] = '\0';
    // An empty list has no name to supply the first of the two closing NULs, so the second is
    // written here.
    if (total == 0 && size > 1) buffer[1] = '\0';
    return total;
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

// A default loses its trailing blanks, as with the Windows profile functions.
std::string TrimDefault(const char* def) {
  std::string d = def ? def : "";
  while (!d.empty() && d.back() == ' ') d.pop_back();
  return d;
}

int GetProfile(const char* section, const char* key, const char* def, char* buffer, int size, const char* filename) {
  File file = Classify(filename);
  if (file == File::Other) {
    // Other files keep the behaviour of Win32 itself, trimming of the default included; a negative
    // size is passed as 0 because the parameter is unsigned.
    return static_cast<int>(
        GetPrivateProfileStringA(section, key, def ? def : "", buffer, size > 0 ? size : 0, filename));
  }
  if (!buffer || size <= 0) return 0;
  // odbcinst.ini is always read from the local machine hive, whatever the config mode; only
  // odbc.ini lets the mode choose.
  HKEY hive = HKEY_LOCAL_MACHINE;
  const char* root = kOdbcInstIni;
  if (file == File::OdbcIni) {
    hive = ReadHive(section);
    root = kOdbcIni;
  }
  if (!section || !key) {
    std::vector<std::string> names;
    // The result is ignored on purpose of the answer: a section that does not exist reads as an
    // empty list, and `def` plays no part in lists.
    ListNames(hive, root, section, names);
    return CopyList(names, buffer, size);
  }
  std::string value;
  // The default stands in for a value that is missing or not a string. A value stored empty is
  // returned empty.
  if (!ReadValue(hive, root, section, key, value)) value = TrimDefault(def);
  return CopyValue(value, buffer, size);
}

// Where a write to odbc.ini goes: the mode's own hive; both modes try the user's first.
bool WriteOdbcIni(const char* section, const char* key, const char* value) {
  // Follows the profile functions' convention: a null key removes the whole section, a null value
  // removes one key, and anything else writes.
  auto write = [&](HKEY hive) {
    if (!key) return DeleteSection(hive, kOdbcIni, section);
    if (!value) return DeleteValue(hive, kOdbcIni, section, key);
    return WriteValue(hive, kOdbcIni, section, key, value);
  };
  switch (ConfigMode()) {
    case ODBC_USER_DSN: return write(HKEY_CURRENT_USER);
    case ODBC_SYSTEM_DSN: return write(HKEY_LOCAL_MACHINE);
    // The system's hive is tried only when the user's fails. Deleting something absent succeeds,
    // so a delete in this mode normally ends at the user's hive.
    default: return write(HKEY_CURRENT_USER) || write(HKEY_LOCAL_MACHINE);
  }
}

BOOL WriteProfile(const char* section, const char* key, const char* value, const char* filename) {
  // Checked before the file is classified, so a null section is refused for every file and never
  // reaches SectionPath.
  if (!section) {
    PushError(ODBC_ERROR_INVALID_STR);
    return FALSE;
  }
  bool ok = false;
  switch (Classify(filename)) {
    case File::OdbcIni: ok = WriteOdbcIni(section, key, value); break;
    case File::OdbcInstIni:
      ok = !key ? DeleteSection(HKEY_LOCAL_MACHINE, kOdbcInstIni, section)
           : !value ? DeleteValue(HKEY_LOCAL_MACHINE, kOdbcInstIni, section, key)
                    : WriteValue(HKEY_LOCAL_MACHINE, kOdbcInstIni, section, key, value);
      break;
    case File::Other: ok = WritePrivateProfileStringA(section, key, value, filename) != FALSE; break;
  }
  if (!ok) PushError(ODBC_ERROR_REQUEST_FAILED);
  return ok ? TRUE : FALSE;
}

// As the system's installer checks a narrow name: by character of the ANSI code page, so that the second byte
// of a double-byte character is never taken for a forbidden one.
bool ValidDsn(const char* dsn) {
  if (!dsn || !*dsn) return false;
  // Each byte converts to at most one wide character, so this length check also ensures that the
  // name and its terminator fit in `wide`.
  if (std::strlen(dsn) > SQL_MAX_DSN_LENGTH) return false;
  wchar_t wide[SQL_MAX_DSN_LENGTH + 1] = {};
  // Bytes that are invalid in the code page make the name invalid. In code page 932, for example,
  // a character's second byte can be 0x5C, the backslash, which a bytewise search would reject.
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, dsn, -1, wide, SQL_MAX_DSN_LENGTH + 1) == 0) return false;
  return std::wcspbrk(wide, L"[]{}(),;?*=!@\\") == nullptr;
}

#ifndef KEL_ODBCCP32_WITHOUT_WRITEDSNTOINI
// Both modes write to the user's hive here, without the fallback to the system's hive that
// WriteOdbcIni has.
HKEY DsnWriteHive() { return ConfigMode() == ODBC_SYSTEM_DSN ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

BOOL WriteDsn(const char* dsn, const char* driver) {
  if (!ValidDsn(dsn)) {
    PushError(ODBC_ERROR_INVALID_DSN);
    return FALSE;
  }
  std::string driverPath;
  // The driver must already be registered in odbcinst.ini with a "Driver" value; that value is
  // copied into the data source's own section below.
  if (!driver || !*driver || !ReadValue(HKEY_LOCAL_MACHINE, kOdbcInstIni, driver, "Driver", driverPath)) {
    PushError(ODBC_ERROR_INVALID_NAME);
    return FALSE;
  }
  HKEY hive = DsnWriteHive();
  // The old section goes first, so keys of an earlier data source with this name do not survive.
  // The chain stops at the first failure and does not undo the steps already done.
  bool ok = DeleteSection(hive, kOdbcIni, dsn) && WriteValue(hive, kOdbcIni, kDataSources, dsn, driver) &&
            WriteValue(hive, kOdbcIni, dsn, "Driver", driverPath.c_str());
  if (!ok) PushError(ODBC_ERROR_REQUEST_FAILED);
  return ok ? TRUE : FALSE;
}
#endif

bool RemoveFrom(HKEY hive, const char* dsn) {
  if (!DeleteValue(hive, kOdbcIni, kDataSources, dsn)) return false;
  // Wine 10's removal killed between its two writes: the list entry gone, the section whole.
  if (g_tearing) TerminateProcess(GetCurrentProcess(), kel_rec::kEndedExitCode);
  return DeleteSection(hive, kOdbcIni, dsn);
}

BOOL RemoveDsn(const char* dsn) {
  // The name becomes part of a path whose whole tree is deleted, so it must not be empty. The
  // other rules of ValidDsn are not applied.
  if (!dsn || !*dsn) {
    PushError(ODBC_ERROR_INVALID_DSN);
    return FALSE;
  }
  bool ok;
  switch (ConfigMode()) {
    case ODBC_USER_DSN: ok = RemoveFrom(HKEY_CURRENT_USER, dsn); break;
    case ODBC_SYSTEM_DSN: ok = RemoveFrom(HKEY_LOCAL_MACHINE, dsn); break;
    default:
      // Both modes remove the user's data source of that name when there is one, else the system's.
      ok = RemoveFrom(SectionExists(HKEY_CURRENT_USER, kOdbcIni, dsn) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, dsn);
      break;
  }
  if (!ok) PushError(ODBC_ERROR_REQUEST_FAILED);
  return ok ? TRUE : FALSE;
}

}  // namespace

// ---------------------------------------------------------------- installer exports

extern "C" {

int WINAPI SQLGetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, int size,
                                      LPCSTR filename) {
  // Counting comes first in each installer export, so a process ended here has neither changed nor
  // logged anything for this call.
  CountCall();
  int n = 0;
  try {
    Call call{"SQLGetPrivateProfileString", {Text(section), Text(key), Text(def), Number(size), Text(filename)}};
    ClearErrors();
    // A scripted failure skips the work: the buffer stays untouched, the result is 0 and the call
    // is still recorded.
    if (TakeScriptedFailure(call.function.c_str())) {
      PushError(ODBC_ERROR_GENERAL_ERR);
    } else {
      n = GetProfile(section, key, def, buffer, size, filename);
      bool list = Classify(filename) != File::Other && (!section || !key);
      // A list holds NULs between its names, so its length comes from the returned count; strlen
      // would log only the first name.
      if (buffer && size > 0) call.out = kel_rec::Field{true, std::string(buffer, list ? n : std::strlen(buffer))};
    }
    call.result = n;
    Record(std::move(call));
  } catch (...) {
    // No exception may leave through the C interface, so the exports catch them all; here it
    // becomes an installer error.
    PushError(ODBC_ERROR_OUT_OF_MEM);
  }
  return n;
}

BOOL WINAPI SQLWritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR filename) {
  CountCall();
  BOOL ok = FALSE;
  try {
    Call call{"SQLWritePrivateProfileString", {Text(section), Text(key), Text(value), Text(filename)}};
    ClearErrors();
    if (TakeScriptedFailure(call.function.c_str()))
      PushError(ODBC_ERROR_REQUEST_FAILED);
    else
      ok = WriteProfile(section, key, value, filename);
    call.result = ok;
    Record(std::move(call));
  } catch (...) {
    PushError(ODBC_ERROR_OUT_OF_MEM);
  }
  return ok;
}

#ifndef KEL_ODBCCP32_WITHOUT_WRITEDSNTOINI
// Left out together with its helpers when KEL_ODBCCP32_WITHOUT_WRITEDSNTOINI is defined, which
// gives a library without this export.
BOOL WINAPI SQLWriteDSNToIni(LPCSTR dsn, LPCSTR driver) {
  CountCall();
  BOOL ok = FALSE;
  try {
    Call call{"SQLWriteDSNToIni", {Text(dsn), Text(driver)}};
    ClearErrors();
    if (TakeScriptedFailure(call.function.c_str()))
      PushError(ODBC_ERROR_REQUEST_FAILED);
    else
      ok = WriteDsn(dsn, driver);
    call.result = ok;
    Record(std::move(call));
  } catch (...) {
    PushError(ODBC_ERROR_OUT_OF_MEM);
  }
  return ok;
}
#endif

BOOL WINAPI SQLRemoveDSNFromIni(LPCSTR dsn) {
  CountCall();
  BOOL ok = FALSE;
  try {
    Call call{"SQLRemoveDSNFromIni", {Text(dsn)}};
    ClearErrors();
    if (TakeScriptedFailure(call.function.c_str()))
      PushError(ODBC_ERROR_REQUEST_FAILED);
    else
      ok = RemoveDsn(dsn);
    call.result = ok;
    Record(std::move(call));
  } catch (...) {
    PushError(ODBC_ERROR_OUT_OF_MEM);
  }
  return ok;
}

BOOL WINAPI SQLValidDSN(LPCSTR dsn) {
  CountCall();
  BOOL ok = FALSE;
  try {
    Call call{"SQLValidDSN", {Text(dsn)}};
    ClearErrors();
    // The answer is only the return value: an invalid name queues no error, and scripted failures
    // are not consulted.
    ok = ValidDsn(dsn) ? TRUE : FALSE;
    call.result = ok;
    Record(std::move(call));
  } catch (...) {
    PushError(ODBC_ERROR_OUT_OF_MEM);
  }
  return ok;
}

BOOL WINAPI SQLSetConfigMode(UWORD mode) {
  CountCall();
  BOOL ok = FALSE;
  try {
    Call call{"SQLSetConfigMode", {Number(mode)}};
    ClearErrors();
    if (TakeScriptedFailure(call.function.c_str())) {
      PushError(ODBC_ERROR_GENERAL_ERR);
    } else if (mode != ODBC_BOTH_DSN && mode != ODBC_USER_DSN && mode != ODBC_SYSTEM_DSN) {
      PushError(ODBC_ERROR_INVALID_PARAM_SEQUENCE);
    } else {
      Lock lock(g_lock);
      // The mode holds for the whole process until the next successful call; RecClear does not
      // reset it.
      g_configMode = mode;
      ok = TRUE;
    }
    call.result = ok;
    Record(std::move(call));
  } catch (...) {
    PushError(ODBC_ERROR_OUT_OF_MEM);
  }
  return ok;
}

BOOL WINAPI SQLGetConfigMode(UWORD* mode) {
  CountCall();
  BOOL ok = FALSE;
  try {
    Call call{"SQLGetConfigMode", {}};
    ClearErrors();
    // The script is asked first, so a scripted failure is used up even when `mode` is null.
    if (TakeScriptedFailure(call.function.c_str()) || !mode) {
      PushError(ODBC_ERROR_GENERAL_ERR);
    } else {
      *mode = ConfigMode();
      call.out = Number(*mode);
      ok = TRUE;
    }
    call.result = ok;
    Record(std::move(call));
  } catch (...) {
    PushError(ODBC_ERROR_OUT_OF_MEM);
  }
  return ok;
}

SQLRETURN WINAPI SQLPostInstallerError(DWORD code, LPCSTR message) {
  CountCall();
  SQLRETURN rc = SQL_ERROR;
  try {
    Call call{"SQLPostInstallerError", {Number(static_cast<long>(code)), Text(message)}};
    // Codes outside the installer's range are refused with SQL_ERROR and queue nothing, but the
    // call is still recorded.
    if (code >= ODBC_ERROR_GENERAL_ERR && code <= ODBC_ERROR_OUTPUT_STRING_TRUNCATED) {
      Lock lock(g_lock);
      if (g_errors.size() < kMaxErrors) {
        // A null message is stored as empty text, not replaced by the standard message as
        // PushError does.
        g_errors.push_back({code, message ? message : ""});
        rc = SQL_SUCCESS;
      }
    }
    call.result = rc;
    Record(std::move(call));
  } catch (...) {
    rc = SQL_ERROR;
  }
  return rc;
}

SQLRETURN WINAPI SQLInstallerError(WORD index, DWORD* code, LPSTR message, WORD size, WORD* length) {
  CountCall();
  SQLRETURN rc = SQL_ERROR;
  try {
    Call call{"SQLInstallerError", {Number(index), Number(size)}};
    InstallerError error{};
    bool found = false;
    if (index >= 1 && index <= kMaxErrors) {
      Lock lock(g_lock);
      if (index <= g_errors.size()) {
        // Copied under the lock so the rest can work without it. The entry stays queued and can be
        // read again.
        error = g_errors[index - 1];
        found = true;
      }
    }
    // Index 0 or 9 is an error, while index 2 with one error queued is only SQL_NO_DATA, which
    // lets a caller loop until the queue ends.
    if (index < 1 || index > kMaxErrors) {
      rc = SQL_ERROR;
    } else if (!found) {
      rc = SQL_NO_DATA;
      if (length) *length = 0;
      if (message && size > 0) message[0] = '\0';
    } else {
      if (code) *code = error.code;
      // This is the full length even when the text is cut, so the caller can tell how large a
      // buffer it needs.
      if (length) *length = static_cast<WORD>(error.message.size());
      rc = SQL_SUCCESS;
      // The terminator needs room too: "Invalid DSN" has 11 characters, so a size of 12 succeeds,
      // while 11 yields "Invalid DS" and SQL_SUCCESS_WITH_INFO.
      if (!message || error.message.size() >= size) rc = SQL_SUCCESS_WITH_INFO;
      if (message && size > 0) CopyValue(error.message, message, size);
      call.out = kel_rec::Field{true, error.message};
    }
    call.result = rc;
    Record(std::move(call));
  } catch (...) {
    rc = SQL_ERROR;
  }
  return rc;
}

// ---------------------------------------------------------------- recording exports

// Writes the serialised call log into buffer (when it fits) and returns its size in bytes.
int WINAPI RecGetCalls(char* buffer, int size) {
  try {
    std::string text;
    {
      Lock lock(g_lock);
      for (const auto& c : g_calls) {
        kel_rec::Append(text, kel_rec::Field{true, c.function});
        // The argument count precedes the arguments because it differs between functions; a reader
        // needs it to find the result and output that follow.
        kel_rec::Append(text, Number(static_cast<long>(c.args.size())));
        for (const auto& a : c.args) kel_rec::Append(text, a);
        kel_rec::Append(text, Number(c.result));
        kel_rec::Append(text, c.out);
      }
    }
    // A null or short buffer gets nothing, but the size is still returned, so a caller can ask for
    // the size first and then fetch. Reading does not clear the log.
    if (buffer && size >= static_cast<int>(text.size())) std::memcpy(buffer, text.data(), text.size());
    return static_cast<int>(text.size());
  } catch (...) {
    return -1;
  }
}

// Forgets the log and the scripted failures only; the error queue, the config mode and a pending
// process end stay as they are.
void WINAPI RecClear(void) {
  Lock lock(g_lock);
  g_calls.clear();
  g_failNext.clear();
}

// Ends the process at the nth installer call from now (1 for the next one); 0 never ends it.
void WINAPI RecEndProcessAtCall(long n) {
  Lock lock(g_lock);
  // Restarting the count makes `n` relative to this moment: with 3, two more installer calls
  // complete and the third ends the process. The recording exports are not counted.
  g_installerCalls = 0;
  g_endAtCall = n;
}

// Ends the process inside the nth installer call from now when it is a removal, once the list entry is gone and
// before its section goes; 0 never does.
void WINAPI RecTearRemovalAtCall(long n) {
  Lock lock(g_lock);
  g_installerCalls = 0;
  g_tearAtCall = n;
}

void WINAPI RecFailNext(LPCSTR function) {
  if (!function) return;
  try {
    Lock lock(g_lock);
    // A new entry starts at zero, so repeated requests add up. The name must be spelled exactly as
    // the export passes it to TakeScriptedFailure.
    ++g_failNext[function];
  } catch (...) {
  }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Every export takes this lock, so it has to exist before the first call can arrive.
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&g_lock);
  return TRUE;
}

}  // extern "C"
