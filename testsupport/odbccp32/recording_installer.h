// Test-side access to the recording ODBC installer stand-in: picking a variant, reading its call log, registry helpers.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "recording_format.h"

namespace kel::recinst {

using kel_rec::kOdbcIni;
using kel_rec::kOdbcInstIni;
constexpr const wchar_t* kRecordingFolder = L"odbccp32-rec";
constexpr const wchar_t* kPartialFolder = L"odbccp32-partial";

// One recorded installer call. Integer arguments are recorded in decimal; `out` is what the call returned
// through a buffer (a key list keeps its NULs), absent when it returned nothing.
struct Call {
  std::string function;
  std::vector<kel_rec::Field> args;
  long result = 0;
  kel_rec::Field out;

  // The argument's text, or "(null)" for a null pointer, for readable assertions.
  std::string arg(size_t i) const {
    if (i >= args.size()) return "(missing)";
    return args[i].present ? args[i].text : "(null)";
  }
};

inline std::string Describe(const Call& c) {
  std::string s = c.function + "(";
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (i) s += ", ";
    s += c.args[i].present ? "\"" + c.args[i].text + "\"" : "null";
  }
  return s + ") = " + std::to_string(c.result);
}

inline std::string Describe(const std::vector<Call>& calls) {
  std::string s;
  for (const auto& c : calls) s += Describe(c) + "\n";
  return s.empty() ? "(no calls)\n" : s;
}

// The folder of the running program, with a trailing backslash.
inline std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// Makes the next load of "odbccp32.dll" by name find the variant in <program folder>\<folder>. Call it before
// anything loads the installer, in a program whose ENV has WINEDLLOVERRIDES=odbccp32=n,b.
inline bool UseVariant(const wchar_t* folder) { return SetDllDirectoryW((ProgramFolder() + folder).c_str()) != FALSE; }

// The installer library the process has loaded, or null.
inline HMODULE Module() { return GetModuleHandleW(L"odbccp32.dll"); }

// True when the loaded installer is the recording stand-in.
inline bool IsRecording() {
  HMODULE m = Module();
  return m && GetProcAddress(m, "RecGetCalls") != nullptr;
}

template <typename F>
F Export(const char* name) {
  HMODULE m = Module();
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// Every call the stand-in has seen since the last Clear, in order; empty when it is not loaded.
inline std::vector<Call> Calls() {
  using GetCalls = int(WINAPI*)(char*, int);
  std::vector<Call> calls;
  auto get = Export<GetCalls>("RecGetCalls");
  if (!get) return calls;
  int size = get(nullptr, 0);
  if (size <= 0) return calls;
  std::string text(static_cast<size_t>(size), '\0');
  if (get(&text[0], size) != size) return calls;
  size_t pos = 0;
  kel_rec::Field f;
  while (pos < text.size()) {
    Call c;
    if (!kel_rec::Next(text, pos, f)) break;
    c.function = f.text;
    if (!kel_rec::Next(text, pos, f)) break;
    size_t argc = std::stoul(f.text);
    for (size_t i = 0; i < argc && kel_rec::Next(text, pos, f); ++i) c.args.push_back(f);
    if (!kel_rec::Next(text, pos, f)) break;
    c.result = std::stol(f.text);
    if (!kel_rec::Next(text, pos, c.out)) break;
    calls.push_back(std::move(c));
  }
  return calls;
}

// The recorded calls of one function, in order.
inline std::vector<Call> CallsOf(const std::string& function) {
  std::vector<Call> out;
  for (auto& c : Calls())
    if (c.function == function) out.push_back(std::move(c));
  return out;
}

// Forgets the recorded calls and any scripted failures.
inline void Clear() {
  using ClearFn = void(WINAPI*)();
  if (auto clear = Export<ClearFn>("RecClear")) clear();
}

// Makes the next call of the named installer function fail (FALSE, or 0 characters); calls add up.
inline bool FailNext(const char* function) {
  using FailFn = void(WINAPI*)(const char*);
  auto fail = Export<FailFn>("RecFailNext");
  if (fail) fail(function);
  return fail != nullptr;
}

// Makes the stand-in end the process at its nth installer call from now, before that call does anything, as a
// kill at that instant would; the process's exit code is then kel_rec::kEndedExitCode. 0 never ends it.
inline bool EndProcessAtCall(long n) {
  using EndFn = void(WINAPI*)(long);
  auto end = Export<EndFn>("RecEndProcessAtCall");
  if (end) end(n);
  return end != nullptr;
}

// Makes the stand-in end the process inside its nth installer call from now when that call is SQLRemoveDSNFromIni:
// the list entry removed, the section not yet, as Wine 10's removal leaves a kill between its two writes.
inline bool TearRemovalAtCall(long n) {
  using TearFn = void(WINAPI*)(long);
  auto tear = Export<TearFn>("RecTearRemovalAtCall");
  if (tear) tear(n);
  return tear != nullptr;
}

// Owns one load of "odbccp32.dll" by name, as the product makes it.
class LoadedInstaller {
 public:
  LoadedInstaller() : module_(LoadLibraryW(L"odbccp32.dll")) {}
  ~LoadedInstaller() {
    if (module_) FreeLibrary(module_);
  }
  LoadedInstaller(const LoadedInstaller&) = delete;
  LoadedInstaller& operator=(const LoadedInstaller&) = delete;
  HMODULE get() const { return module_; }
  template <typename F>
  F proc(const char* name) const {
    return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }

 private:
  HMODULE module_;
};

// ---------------------------------------------------------------- registry helpers

// A string value under hive\path, or nothing when the key or value is missing.
inline std::optional<std::string> RegistryValue(HKEY hive, const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<std::string> value;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    std::string data(size + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) == ERROR_SUCCESS)
      value = std::string(data.c_str());
  }
  RegCloseKey(key);
  return value;
}

enum class RegistryNameKind { Values, Subkeys };

// The names of the values or of the subkeys of hive\path, as stored (letter case kept); none when it is missing.
inline std::vector<std::string> RegistryNames(HKEY hive, const std::string& path, RegistryNameKind kind) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char buffer[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof buffer;
    const LONG rc = kind == RegistryNameKind::Values
                        ? RegEnumValueA(key, i, buffer, &size, nullptr, nullptr, nullptr, nullptr)
                        : RegEnumKeyExA(key, i, buffer, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(buffer, size);
  }
  RegCloseKey(key);
  return names;
}

inline bool RegistryKeyExists(HKEY hive, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline bool SetRegistryValue(HKEY hive, const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

inline void DeleteRegistryValue(HKEY hive, const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

inline std::string SectionPath(const char* root, const std::string& section) { return std::string(root) + "\\" + section; }

// Removes a data source from both hives when it goes out of scope (and when it is made), so that a test
// leaves no key behind whatever it asserted.
class ScopedDataSource {
 public:
  explicit ScopedDataSource(std::string dsn) : dsn_(std::move(dsn)) { Remove(); }
  ~ScopedDataSource() { Remove(); }
  ScopedDataSource(const ScopedDataSource&) = delete;
  ScopedDataSource& operator=(const ScopedDataSource&) = delete;
  const std::string& name() const { return dsn_; }

 private:
  void Remove() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegDeleteTreeA(hive, SectionPath(kOdbcIni, dsn_).c_str());
      DeleteRegistryValue(hive, SectionPath(kOdbcIni, "ODBC Data Sources"), dsn_.c_str());
    }
  }
  std::string dsn_;
};

// ---------------------------------------------------------------- data sources named in UTF-16

inline std::wstring SectionPathW(const std::wstring& dsn) { return L"Software\\ODBC\\ODBC.INI\\" + dsn; }

// A stored key of the data source in HKCU, where Wine keeps them, read as UTF-16 so that what the code page made of
// it is seen as it is; "(absent)" when there is none.
inline std::wstring StoredW(const std::wstring& dsn, const wchar_t* key) {
  wchar_t value[1024] = L"";
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, SectionPathW(dsn).c_str(), key, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return L"(absent)";
  }
  return value;
}

// Nothing of the data source anywhere: no section and no listing, in either hive.
inline bool NothingStoredW(const std::wstring& dsn) {
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, SectionPathW(dsn).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      return false;
    }
    if (RegGetValueW(hive, L"Software\\ODBC\\ODBC.INI\\ODBC Data Sources", dsn.c_str(), RRF_RT_REG_SZ, nullptr,
                     nullptr, nullptr) == ERROR_SUCCESS) {
      return false;
    }
  }
  return true;
}

// ScopedDataSource for a name in UTF-16.
class ScopedDataSourceW {
 public:
  explicit ScopedDataSourceW(std::wstring dsn) : dsn_(std::move(dsn)) { Remove(); }
  ~ScopedDataSourceW() { Remove(); }
  ScopedDataSourceW(const ScopedDataSourceW&) = delete;
  ScopedDataSourceW& operator=(const ScopedDataSourceW&) = delete;
  const std::wstring& name() const { return dsn_; }

 private:
  void Remove() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegDeleteTreeW(hive, SectionPathW(dsn_).c_str());
      RegDeleteKeyValueW(hive, L"Software\\ODBC\\ODBC.INI\\ODBC Data Sources", dsn_.c_str());
    }
  }
  std::wstring dsn_;
};

// Registers a driver in HKLM's odbcinst.ini for the scope: its section with Driver and Setup, and its entry
// under "ODBC Drivers". A description unique to the test program needs no lock; a shared one needs
// LOCKS odbcinst.
class ScopedDriver {
 public:
  ScopedDriver(std::string description, const std::string& driverPath, const std::string& setupPath)
      : description_(std::move(description)) {
    ok_ = SetRegistryValue(HKEY_LOCAL_MACHINE, SectionPath(kOdbcInstIni, description_), "Driver", driverPath) &&
          SetRegistryValue(HKEY_LOCAL_MACHINE, SectionPath(kOdbcInstIni, description_), "Setup", setupPath) &&
          SetRegistryValue(HKEY_LOCAL_MACHINE, SectionPath(kOdbcInstIni, "ODBC Drivers"), description_.c_str(),
                           "Installed");
  }
  ~ScopedDriver() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, SectionPath(kOdbcInstIni, description_).c_str());
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, SectionPath(kOdbcInstIni, "ODBC Drivers"), description_.c_str());
  }
  ScopedDriver(const ScopedDriver&) = delete;
  ScopedDriver& operator=(const ScopedDriver&) = delete;
  bool ok() const { return ok_; }
  const std::string& description() const { return description_; }

 private:
  std::string description_;
  bool ok_ = false;
};

}  // namespace kel::recinst
