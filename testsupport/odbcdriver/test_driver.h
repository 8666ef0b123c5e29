// Test-side control of the unixODBC test driver: writes its script, reads back what it received.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kel::odbcdrv {

// One diagnostic record the driver posts.
struct Record {
  std::string state;
  long native;
  std::string message;
};

enum class Answer { Success, Info, Error };

// The Windows path of a Unix path (the test bed maps the Unix root as a drive).
inline std::string DosPath(const std::string& unixPath) {
  using ToDos = WCHAR*(CDECL*)(const char*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto toDos = kernel ? reinterpret_cast<ToDos>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")))
                      : nullptr;
  if (toDos) {
    if (WCHAR* wide = toDos(unixPath.c_str())) {
      char narrow[MAX_PATH * 2] = {};
      WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
      HeapFree(GetProcessHeap(), 0, wide);
      return narrow;
    }
  }
  std::string p = "Z:" + unixPath;
  for (auto& c : p)
    if (c == '/') c = '\\';
  return p;
}

// The script file the driver reads, from $KEL_ODBCDRV_SCRIPT (set in the test's ENV, so the Unix side sees it).
inline std::string ScriptPath() {
  char unixPath[MAX_PATH] = {};
  if (GetEnvironmentVariableA("KEL_ODBCDRV_SCRIPT", unixPath, sizeof unixPath) == 0) return {};
  return DosPath(unixPath);
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Scripts the driver's next answers and forgets what it received before.
inline bool Script(Answer answer, const std::vector<Record>& records = {}) {
  const std::string path = ScriptPath();
  if (path.empty()) return false;
  DeleteFileA((path + ".received").c_str());
  DeleteFileA((path + ".call").c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "result " << (answer == Answer::Success ? "success" : answer == Answer::Info ? "info" : "error") << "\n";
  for (const auto& r : records) out << "record " << r.state << " " << r.native << " " << r.message << "\n";
  return static_cast<bool>(out);
}

// True when the driver was asked to connect since the last Script.
inline bool Connected() { return GetFileAttributesA((ScriptPath() + ".received").c_str()) != INVALID_FILE_ATTRIBUTES; }

// The connection string the driver received, byte for byte.
inline std::string ReceivedConnectionString() { return ReadWhole(ScriptPath() + ".received"); }

// The keywords and values of the string the driver received, braces taken off, up to its first NUL: what any Driver
// Manager passes on (Wine 10's drops the braces of the DRIVER value and hands on the caller's length).
inline std::map<std::string, std::string> ReceivedAttributes() {
  const std::string received = ReceivedConnectionString();
  std::string s = received.substr(0, received.find('\0'));
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t eq = s.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = s.substr(i, eq - i), value;
    i = eq + 1;
    if (i < s.size() && s[i] == '{') {
      for (++i; i < s.size(); ++i) {
        if (s[i] == '}' && (i + 1 >= s.size() || s[i + 1] != '}')) break;
        if (s[i] == '}') ++i;
        value += s[i];
      }
      ++i;
    } else {
      size_t end = s.find(';', i);
      value = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? s.size() : end;
    }
    out[key] = value;
    if (i < s.size() && s[i] == ';') ++i;
  }
  return out;
}

// The other arguments of the driver's SQLDriverConnect: "window=null completion=N outmax=N inlength=N".
inline std::string ReceivedCall() { return ReadWhole(ScriptPath() + ".call"); }

// Removes the script and what the driver wrote beside it.
inline void RemoveScript() {
  const std::string path = ScriptPath();
  if (path.empty()) return;
  DeleteFileA(path.c_str());
  DeleteFileA((path + ".received").c_str());
  DeleteFileA((path + ".call").c_str());
}

}  // namespace kel::odbcdrv
