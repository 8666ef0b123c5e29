// The named databases of one data directory: the store file read and changed under a lock shared by processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simengine/logic/store_format.h"

namespace kelsim {

// Files of the store in the data directory.
constexpr wchar_t kStoreFileName[] = L"databases.kst";
constexpr wchar_t kStoreLockName[] = L"databases.lck";
// The last database information request as it arrived, kept by the utility library for tests.
constexpr wchar_t kLastInfoRequestName[] = L"last_info_request.bin";
constexpr wchar_t kStoreTempName[] = L"databases.tmp";
constexpr wchar_t kSystemDatabaseFolder[] = L"quorvantasysdb";

// Letter case is folded per character of the process's ANSI code page.
bool AnsiLeadByte(std::uint8_t c);

// The system database: bound, with long metadata, its dictionary and data in <data>\quorvantasysdb.
DatabaseEntry SystemDatabase(const std::wstring& dataDir);

class Store {
 public:
    explicit Store(std::wstring dataDir) : dataDir_(std::move(dataDir)) {}

    // Every database, the system database first, then the stored ones in the order they were created.
    std::uint16_t list(std::vector<DatabaseEntry>& all) const;

    // Creates a database after every check, holding the lock from the first read to the last write, so that two
    // processes creating at once see each other's databases. Dictionary files made for a database that then
    // cannot be stored are removed again.
    std::uint16_t create(const DatabaseEntry& candidate) const;

 private:
    std::wstring path(const wchar_t* name) const { return dataDir_ + L"\\" + name; }
    std::uint16_t load(std::vector<DatabaseEntry>& stored) const;
    std::uint16_t save(const std::vector<DatabaseEntry>& stored) const;

    std::wstring dataDir_;
};

}  // namespace kelsim
