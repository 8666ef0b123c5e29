// Helpers of the setup dialog tests: registry values restored after a test, captured standard output, files.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace dlgtest {

// Sets (or, with no value, deletes) one registry text value for the scope and puts back what was there.
class ScopedRegistryValue {
 public:
  ScopedRegistryValue(HKEY hive, std::string key, std::string name, std::optional<std::string> value);
  ~ScopedRegistryValue();
  ScopedRegistryValue(const ScopedRegistryValue&) = delete;
  ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;
  bool ok() const { return ok_; }

 private:
  HKEY hive_;
  std::string key_;
  std::string name_;
  std::optional<std::string> saved_;
  bool keyExisted_ = false;
  bool ok_ = false;
};

// Redirects the C runtime's standard output to a file for the scope; text() gives what was written so far.
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string text();

 private:
  std::string path_;
  int saved_ = -1;
};

// A folder below the temporary folder, removed with everything in it at the end of the scope.
class ScopedFolder {
 public:
  explicit ScopedFolder(const std::string& name);
  ~ScopedFolder();
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const std::string& path() const { return path_; }
  // Creates a subfolder (and its parents) below this folder; returns its full path.
  std::string make(const std::string& relative) const;
  // Creates an empty file below this folder; returns its full path.
  std::string touch(const std::string& relative) const;

 private:
  static void RemoveTree(const std::string& path);
  std::string path_;
};

// The whole file, or nothing when it does not exist within timeoutMs.
std::optional<std::string> WaitForFile(const std::string& path, DWORD timeoutMs);

// "key=value" lines of a record file, value of the first line with that key.
std::optional<std::string> RecordField(const std::string& record, const std::string& key);

// The number of handles this process holds, from the system's handle table (GetProcessHandleCount answers 0
// under Wine); -1 when the table cannot be read.
long OpenHandleCount();

// The folder of the running program, without a trailing backslash.
std::string ProgramFolder();

}  // namespace dlgtest
