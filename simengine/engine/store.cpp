// The named databases of one data directory: the store file read and changed under a lock shared by processes.
#include "simengine/engine/store.h"

#include <windows.h>

#include "platform/handles.h"
#include "simengine/engine/installation.h"
#include "simengine/include/kelsim/status.h"
#include "simengine/logic/catalog.h"

namespace kelsim {

namespace {

// Keeps one data directory's databases in a single file that is read whole and replaced whole.
// Listing takes a shared lock and creating an exclusive one, both on a separate lock file, and
// then the file is decoded into entries. Creating checks the new entry against all known ones,
// makes its dictionary files if asked, and saves the longer list through a temporary file. Loading
// and saving take no lock themselves, so their caller must already hold it. The system database is
// never written to the file; it is built afresh and put in front of the stored entries.
constexpr DWORD kMaxStoreBytes = 64u * 1024u * 1024u;

// A byte-range lock on the store's lock file, held for the holder's scope; other processes block until it ends.
class StoreLock {
 public:
    // The lock sits on its own file because saving replaces the store file by rename, and a lock
    // on the store would stay with the replaced file. OPEN_ALWAYS with write access means that
    // even the first listing in a directory creates the lock file.
    StoreLock(const std::wstring& lockPath, bool exclusive) {
        file_.reset(::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) return;
        OVERLAPPED at{};
        // Locks one byte at offset 0. Windows allows a lock beyond the end of a file, so the lock
        // file can stay empty. Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the current
        // holder.
        locked_ = ::LockFileEx(file_.get(), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at) != FALSE;
    }
    ~StoreLock() {
        // Unlocks the same range that was locked, while the handle is still open: file_ is closed
        // only after this body has run.
        if (locked_) {
            OVERLAPPED at{};
            ::UnlockFileEx(file_.get(), 0, 1, 0, &at);
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool held() const { return locked_; }

 private:
    kel::UniqueHandle file_;
    bool locked_ = false;
};

bool IsDirectory(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Dictionary files start with a short header naming what they are; the engine never reads them back.
bool CreateDictionaryFile(const std::string& path, std::string_view name) {
    // CREATE_NEW never overwrites a file. When one exists, the last error is ERROR_FILE_EXISTS,
    // which create() uses to choose its status.
    kel::UniqueHandle file(
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    const std::string header = "KELSIM DICTIONARY " + std::string(name) + "\r\n";
    DWORD written = 0;
    if (::WriteFile(file.get(), header.data(), static_cast<DWORD>(header.size()), &written, nullptr) &&
        written == header.size()) {
        return true;
    }
    // The file was opened with no sharing, so the handle has to be closed before the half-written
    // file can be deleted.
    file.reset();
    ::DeleteFileA(path.c_str());
    return false;
}

}  // namespace

bool AnsiLeadByte(std::uint8_t c) { return ::IsDBCSLeadByte(c) != FALSE; }

DatabaseEntry SystemDatabase(const std::wstring& dataDir) {
    DatabaseEntry e;
    e.name = kSystemDatabaseName;
    e.options[kOptionBound] = 1;
    e.options[kOptionIntegrity] = 1;
    e.options[kOptionLongMetadata] = 1;
    e.dictionary = WideToAnsi(dataDir + L"\\" + kSystemDatabaseFolder);
    e.locations = e.dictionary;
    return e;
}

std::uint16_t Store::load(std::vector<DatabaseEntry>& stored) const {
    stored.clear();
    // Sharing delete access lets the file be replaced while it is open here. A missing file counts
    // as an empty store, as in a new data directory; any other failure to open, a missing
    // directory included, is an I/O error.
    kel::UniqueHandle file(::CreateFileW(path(kStoreFileName).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? kStatusOk : kStatusIoError;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return kStatusIoError;
    // Checked before the buffer is allocated; the limit of 67,108,864 bytes also keeps the size
    // within the DWORD that ReadFile takes.
    if (size.QuadPart > kMaxStoreBytes) return kStatusStoreDamaged;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!image.empty() && (!::ReadFile(file.get(), image.data(), static_cast<DWORD>(image.size()), &read, nullptr) ||
                           read != image.size())) {
        return kStatusIoError;
    }
    return DecodeStore(image.data(), image.size(), stored) == DecodeResult::Ok ? kStatusOk : kStatusStoreDamaged;
}

std::uint16_t Store::save(const std::vector<DatabaseEntry>& stored) const {
    std::vector<std::uint8_t> image;
    if (!EncodeStore(stored, image)) return kStatusTooManyDatabases;
    const std::wstring temp = path(kStoreTempName);
    {
        kel::UniqueHandle file(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return kStatusIoError;
        DWORD written = 0;
        if (!::WriteFile(file.get(), image.data(), static_cast<DWORD>(image.size()), &written, nullptr) ||
            written != image.size() || !::FlushFileBuffers(file.get())) {
            file.reset();
            ::DeleteFileW(temp.c_str());
            return kStatusIoError;
        }
    }
    // The replacement is one rename, so a reader never sees half a store.
    if (!::MoveFileExW(temp.c_str(), path(kStoreFileName).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(temp.c_str());
        return kStatusIoError;
    }
    return kStatusOk;
}

// `all` is changed only on success; a failed call leaves the caller's list as it was.
std::uint16_t Store::list(std::vector<DatabaseEntry>& all) const {
    StoreLock lock(path(kStoreLockName), false);
    if (!lock.held()) return kStatusIoError;
    std::vector<DatabaseEntry> stored;
    const std::uint16_t status = load(stored);
    if (status != kStatusOk) return status;
    all.clear();
    all.push_back(SystemDatabase(dataDir_));
    all.insert(all.end(), stored.begin(), stored.end());
    return kStatusOk;
}

std::uint16_t Store::create(const DatabaseEntry& candidate) const {
    // Exclusive until return. If the lock were released between load and save, two creators could
    // start from the same list and the later save would drop the other's database.
    StoreLock lock(path(kStoreLockName), true);
    if (!lock.held()) return kStatusIoError;
    std::vector<DatabaseEntry> stored;
    std::uint16_t status = load(stored);
    if (status != kStatusOk) return status;
    // The checks run against a list that includes the system database, so its name and dictionary
    // count as taken too. `stored` stays separate because it is what gets saved.
    std::vector<DatabaseEntry> all{SystemDatabase(dataDir_)};
    all.insert(all.end(), stored.begin(), stored.end());

    status = CheckNewName(all, candidate.name, AnsiLeadByte);
    if (status != kStatusOk) return status;
    if (!IsDirectory(candidate.dictionary)) return kStatusDictionaryPathMissing;
    if (DictionaryConflict(all, candidate, AnsiLeadByte) != nullptr) return kStatusDictionaryShared;

    std::vector<std::string> made;
    // Deletes only files that this call created, since a name enters `made` only after its
    // creation succeeded.
    auto removeMade = [&made] {
        for (const auto& file : made) ::DeleteFileA(file.c_str());
    };
    if (candidate.options[kOptionCreateDictionary] != 0) {
        const auto names = DictionaryFileNames(candidate.options);
        // Looks for every name before making any, so a conflict normally leaves the directory
        // untouched. The store lock does not stop other programs from adding files there, hence
        // the second test for existing files during creation.
        for (const auto name : names) {
            if (Exists(JoinPath(candidate.dictionary, name, AnsiLeadByte))) return kStatusDictionaryExists;
        }
        for (const auto name : names) {
            const std::string file = JoinPath(candidate.dictionary, name, AnsiLeadByte);
            if (!CreateDictionaryFile(file, name)) {
                const bool raced = ::GetLastError() == ERROR_FILE_EXISTS;
                removeMade();
                return raced ? kStatusDictionaryExists : kStatusIoError;
            }
            made.push_back(file);
        }
    }
    stored.push_back(candidate);
    // A failed save leaves the previous store file in place, so the new dictionary files would
    // belong to no database and are removed.
    status = save(stored);
    if (status != kStatusOk) removeMade();
    return status;
}

}  // namespace kelsim
