// kt::io::OutputStream and kt::io::FileOutputStream: file output with the open modes and the cross-process file lock.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "kt/Exception.h"
#include "kt/io/OutputStream.h"
#include "logic/text_logic.h"

namespace kt {
namespace io {

namespace {

[[noreturn]] void ThrowLastError(const wchar_t* what, const String& path) {
    DWORD error = ::GetLastError();
    String message(what);
    message += L": ";
    message += path;
    throw ResultException(static_cast<long>(HRESULT_FROM_WIN32(error ? error : ERROR_GEN_FAILURE)), message);
}

String FullPath(const String& path) {
    DWORD needed = ::GetFullPathNameW(path.getData(), 0, nullptr, nullptr);
    if (needed == 0) ThrowLastError(L"Cannot resolve the path", path);
    std::wstring full(needed, L'\0');
    DWORD length = ::GetFullPathNameW(path.getData(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) ThrowLastError(L"Cannot resolve the path", path);
    full.resize(length);
    return String(full.c_str(), static_cast<int32_t>(full.size()), 0);
}

// The file locks this process has opened, by name. Each stays open until the library is unloaded: a file opened
// and closed again for every event would otherwise create and destroy its lock every time. Holding a lock's
// handle changes nothing about who holds the lock itself.
class FileLockTable {
 public:
    FileLockTable() { ::InitializeCriticalSection(&guard_); }
    ~FileLockTable() {
        for (const auto& entry : locks_) ::CloseHandle(entry.second);
        ::DeleteCriticalSection(&guard_);
    }
    FileLockTable(const FileLockTable&) = delete;
    FileLockTable& operator=(const FileLockTable&) = delete;

    // The named lock, created on first use; null, with the system's error, when it cannot be.
    HANDLE get(const std::wstring& name) {
        ::EnterCriticalSection(&guard_);
        HANDLE lock = nullptr;
        try {
            for (const auto& entry : locks_) {
                if (entry.first == name) lock = entry.second;
            }
            if (lock == nullptr) {
                locks_.reserve(locks_.size() + 1);
                lock = ::CreateMutexW(nullptr, FALSE, name.c_str());
                if (lock != nullptr) locks_.emplace_back(name, lock);
            }
        } catch (...) {
            ::LeaveCriticalSection(&guard_);
            throw;
        }
        ::LeaveCriticalSection(&guard_);
        return lock;
    }

 private:
    CRITICAL_SECTION guard_;
    std::vector<std::pair<std::wstring, HANDLE>> locks_;
};

FileLockTable& FileLocks() {
    static FileLockTable table;
    return table;
}

}  // namespace

OutputStream::OutputStream() = default;
OutputStream::~OutputStream() = default;
void OutputStream::flush() {}

FileOutputStream::FileOutputStream(const String& path, int32_t mode)
    : path_(FullPath(path)), file_(nullptr), lock_(nullptr), lockDepth_(0) {
    if ((mode & ~(ModeCreate | ModeTruncate | ModeAppend)) != 0 || ((mode & ModeTruncate) && (mode & ModeAppend))) {
        throw ResultException(static_cast<long>(E_INVALIDARG), String(L"Unsupported file open mode"));
    }
    DWORD disposition = OPEN_EXISTING;
    if ((mode & ModeCreate) && (mode & ModeTruncate)) {
        disposition = CREATE_ALWAYS;
    } else if (mode & ModeCreate) {
        disposition = OPEN_ALWAYS;
    } else if (mode & ModeTruncate) {
        disposition = TRUNCATE_EXISTING;
    }
    // Append access alone makes the system put every write at the file's current end, which keeps appends of
    // several processes whole; getSize needs the attributes.
    DWORD access = (mode & ModeAppend) ? (FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE)
                                       : (GENERIC_WRITE | FILE_READ_ATTRIBUTES);
    HANDLE file = ::CreateFileW(path_.getData(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) ThrowLastError(L"Cannot open the file", path_);

    // The file system ignores letter case, so the lock's name does too.
    std::wstring folded(path_.getData(), path_.getLength());
    if (!folded.empty()) ::CharUpperBuffW(&folded[0], static_cast<DWORD>(folded.size()));
    std::wstring name = logic::FileLockName(folded);
    HANDLE lock = nullptr;
    try {
        lock = FileLocks().get(name);
    } catch (...) {
        ::CloseHandle(file);
        throw;
    }
    if (lock == nullptr) {
        DWORD error = ::GetLastError();
        ::CloseHandle(file);
        ::SetLastError(error);
        ThrowLastError(L"Cannot create the file lock", path_);
    }
    file_ = file;
    lock_ = lock;
}

FileOutputStream::~FileOutputStream() {
    while (lockDepth_ > 0) {
        ::ReleaseMutex(lock_);
        --lockDepth_;
    }
    if (file_) ::CloseHandle(file_);
}

void FileOutputStream::write(const void* bytes, int32_t count) {
    if (file_ == nullptr) {
        throw ResultException(static_cast<long>(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)), String(L"Stream is closed"));
    }
    if (count < 0 || (bytes == nullptr && count > 0)) {
        throw ResultException(static_cast<long>(E_INVALIDARG), String(L"Invalid byte count"));
    }
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        DWORD written = 0;
        if (!::WriteFile(file_, next, static_cast<DWORD>(count), &written, nullptr)) {
            ThrowLastError(L"Cannot write to the file", path_);
        }
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            ThrowLastError(L"Cannot write to the file", path_);
        }
        next += written;
        count -= static_cast<int32_t>(written);
    }
}

// Nothing is buffered here: every write goes to the system at once.
void FileOutputStream::flush() {}

void FileOutputStream::close() {
    if (file_) {
        ::CloseHandle(file_);
        file_ = nullptr;
    }
}

int64_t FileOutputStream::getSize() const {
    if (file_ == nullptr) {
        throw ResultException(static_cast<long>(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)), String(L"Stream is closed"));
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file_, &size)) ThrowLastError(L"Cannot read the file size", path_);
    return size.QuadPart;
}

void FileOutputStream::wait() {
    // An abandoned lock (its holder ended without giving it back) is ours all the same.
    DWORD status = ::WaitForSingleObject(lock_, INFINITE);
    if (status != WAIT_OBJECT_0 && status != WAIT_ABANDONED) ThrowLastError(L"Cannot take the file lock", path_);
    ++lockDepth_;
}

void FileOutputStream::signal() {
    if (lockDepth_ == 0 || !::ReleaseMutex(lock_)) {
        if (lockDepth_ == 0) ::SetLastError(ERROR_NOT_OWNER);
        ThrowLastError(L"Cannot give back the file lock", path_);
    }
    --lockDepth_;
}

const String& FileOutputStream::getPath() const { return path_; }
String FileOutputStream::toString() const { return path_; }

}  // namespace io
}  // namespace kt
