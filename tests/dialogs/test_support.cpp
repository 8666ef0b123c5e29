// Helpers of the setup dialog tests.
#include "test_support.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <winternl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace dlgtest {

// Gives tests scoped changes to the registry, standard output and the temporary folder, plus
// functions that read back results. The three classes make their change in the constructor and
// undo it in the destructor, so two objects on the same registry value must end in reverse order
// of creation. WaitForFile() delivers a file's text and RecordField() picks one value out of such
// lines; both answer an empty optional when there is nothing to find.
ScopedRegistryValue::ScopedRegistryValue(HKEY hive, std::string key, std::string name,
                                         std::optional<std::string> value)
    : hive_(hive), key_(std::move(key)), name_(std::move(name)) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(hive_, key_.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
    keyExisted_ = true;
    char data[2048] = {};
    // One byte is held back, so at most 2047 bytes arrive and the zeroed array still ends in a NUL
    // when the stored text has none.
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    if (RegQueryValueExA(k, name_.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
      saved_ = std::string(data);
    RegCloseKey(k);
  }
  if (value) {
    if (RegCreateKeyExA(hive_, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) return;
    ok_ = RegSetValueExA(k, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                         static_cast<DWORD>(value->size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(k);
  } else {
    ok_ = true;
    if (keyExisted_ && RegOpenKeyExA(hive_, key_.c_str(), 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
      RegDeleteValueA(k, name_.c_str());
      RegCloseKey(k);
    }
  }
}

ScopedRegistryValue::~ScopedRegistryValue() {
  // A key that was absent before goes away whole, with whatever was added below it during the
  // scope, so saved_ is not consulted.
  if (!keyExisted_) {
    RegDeleteTreeA(hive_, key_.c_str());
    RegDeleteKeyA(hive_, key_.c_str());
    return;
  }
  HKEY k = nullptr;
  if (RegOpenKeyExA(hive_, key_.c_str(), 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
  // This asks whether a value was read, not whether it had text: an earlier empty string is
  // written back, an absent value is deleted.
  if (saved_) {
    RegSetValueExA(k, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(saved_->c_str()),
                   static_cast<DWORD>(saved_->size() + 1));
  } else {
    RegDeleteValueA(k, name_.c_str());
  }
  RegCloseKey(k);
}

CapturedStdout::CapturedStdout() {
  char dir[MAX_PATH] = {};
  char file[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "out", 0, file);
  path_ = file;
  std::fflush(stdout);
  saved_ = _dup(_fileno(stdout));
  // GetTempFileNameA with 0 has already created the file, so _O_CREAT is not needed; binary mode
  // keeps a line feed as one byte.
  const int fd = _open(path_.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
  _dup2(fd, _fileno(stdout));
  _close(fd);
}

CapturedStdout::~CapturedStdout() {
  // The order matters: buffered text goes to the capture file, then stdout returns to its old
  // target, which closes the file, and only then can it be deleted.
  std::fflush(stdout);
  if (saved_ >= 0) {
    _dup2(saved_, _fileno(stdout));
    _close(saved_);
  }
  DeleteFileA(path_.c_str());
}

std::string CapturedStdout::text() {
  std::fflush(stdout);
  std::ifstream in(path_, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ScopedFolder::ScopedFolder(const std::string& name) {
  char dir[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, dir);
  path_ = std::string(dir) + name;
  RemoveTree(path_);
  CreateDirectoryA(path_.c_str(), nullptr);
}

ScopedFolder::~ScopedFolder() { RemoveTree(path_); }

void ScopedFolder::RemoveTree(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  // SHFileOperation wants a double-NUL-terminated list.
  std::string from = path + std::string(1, '\0');
  SHFILEOPSTRUCTA op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationA(&op);
}

std::string ScopedFolder::make(const std::string& relative) const {
  std::string full = path_;
  std::size_t start = 0;
  // For "a\b" the rounds create path_\a and then path_\a\b. A folder that already exists just
  // makes CreateDirectoryA fail, which is ignored, so calls may share parents.
  while (start <= relative.size()) {
    const std::size_t end = relative.find('\\', start);
    full += "\\" + relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    CreateDirectoryA(full.c_str(), nullptr);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return full;
}

std::string ScopedFolder::touch(const std::string& relative) const {
  const std::string full = path_ + "\\" + relative;
  // CREATE_ALWAYS empties an existing file but creates no folders, so a subfolder in relative must
  // come from make() first.
  HANDLE h = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return full;
}

std::optional<std::string> WaitForFile(const std::string& path, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // The file is tried before this check, so a timeout of 0 still gives one attempt.
    if (GetTickCount() - start > timeoutMs) return std::nullopt;
    Sleep(50);
  }
}

std::optional<std::string> RecordField(const std::string& record, const std::string& key) {
  std::istringstream lines(record);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The "=" is part of the comparison, so key "DB" does not match "DBQ=x". For "DBQ=a=b" the
    // value is "a=b".
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

long OpenHandleCount() {
  // SystemExtendedHandleInformation: a count, a reserved word, then one entry per open handle in the system.
  struct Entry {
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT objectType;
    ULONG attributes;
    ULONG reserved;
  };
  struct Table {
    ULONG_PTR count;
    ULONG_PTR reserved;
    Entry entries[1];
  };
  constexpr ULONG kExtendedHandleInformation = 64;
  using Query = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<char> buffer(1 << 20);
  // Any nonzero status doubles the buffer, so the six queries run with 1, 2, 4, 8, 16 and 32 MiB
  // before the function gives up.
  for (int attempt = 0; attempt < 6; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS status = query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      const Table* table = reinterpret_cast<const Table*>(buffer.data());
      long n = 0;
      for (ULONG_PTR i = 0; i < table->count; ++i) {
        if (table->entries[i].processId == GetCurrentProcessId()) ++n;
      }
      return n;
    }
    buffer.resize(buffer.size() * 2);
  }
  return -1;
}

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  return p.substr(0, p.find_last_of("\\/"));
}

}  // namespace dlgtest
