// The log directory rules on the real registry and disk: stored value, install information, Windows directory,
// and the level-by-level creation of a directory path.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/install_info.h"
#include "eventlog/log_file_location.h"
#include "tests/eventlog/log_test_support.h"

namespace kel::test {
namespace {

// The HRESULT form of the Windows error for an existing file, negative as a signed number like the
// other failure codes.
constexpr int32_t kAlreadyExists = static_cast<int32_t>(0x800700B7u);

std::wstring WindowsDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    // On success the length leaves out the terminator. If the buffer is too small, the function
    // returns the size it needs instead, which must not be used as a length; the result is then
    // empty, as it is on failure.
    return std::wstring(buffer, length < MAX_PATH ? length : 0);
}

// False means that the key could not be opened for reading, whatever the reason.
bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Removes, on destruction, the topmost level of a key path that was missing on construction: the code under test
// creates the log directory's key itself when it stores a default.
class CreatedKeyCleanup {
public:
    CreatedKeyCleanup(HKEY root, const std::wstring& path) : root_(root) {
        for (std::size_t next = 0; next != std::wstring::npos;) {
            // Steps from one backslash to the next. For a path A\B\C the levels tried are A, A\B
            // and, once no separator is left, the whole path. The search stops at the first
            // missing level, since whatever lies below it is missing too.
            next = path.find(L'\\', next + 1);
            const std::wstring level = path.substr(0, next);
            if (!KeyExists(root, level)) {
                missingTop_ = level;
                break;
            }
        }
    }
    ~CreatedKeyCleanup() {
        // If the whole path existed at construction, nothing is deleted and the user's own keys
        // stay.
        if (missingTop_.empty()) return;
        // RegDeleteKeyW refuses a key that still has subkeys, so the tree below goes first.
        // Results are ignored because the test may never have made the key.
        RegDeleteTreeW(root_, missingTop_.c_str());
        RegDeleteKeyW(root_, missingTop_.c_str());
    }
    // A copy would delete the same key a second time.
    CreatedKeyCleanup(const CreatedKeyCleanup&) = delete;
    CreatedKeyCleanup& operator=(const CreatedKeyCleanup&) = delete;

private:
    HKEY root_;
    std::wstring missingTop_;
};

// A folder this test creates outside the temp folder, removed with its contents on destruction.
class RemoveOnExit {
public:
    // The folder is also removed at the start, so that one left by an interrupted run does not
    // count as already created.
    explicit RemoveOnExit(std::wstring path) : path_(std::move(path)) { RemoveTree(path_); }
    ~RemoveOnExit() { RemoveTree(path_); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Every prefix of `path` that ends at a separator after `from`, and the whole path: the levels a walk visits.
std::vector<std::wstring> LevelsAfter(const std::wstring& path, std::size_t from) {
    std::vector<std::wstring> levels;
    // The separator stays at the end of its level. For C:\t\a/b and from 4 the result is C:\t\,
    // C:\t\a/ and C:\t\a/b.
    for (std::size_t at = path.find_first_of(L"\\/", from); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1)) {
        levels.push_back(path.substr(0, at + 1));
    }
    // A path that ends in a separator gets its last level twice, which only repeats a check.
    levels.push_back(path);
    return levels;
}

void ExpectLevelsExist(int line, const std::wstring& path, std::size_t from) {
    // Adds the caller's line to a failure message, which would otherwise name only this helper.
    SCOPED_TRACE(testing::Message() << "checked at line " << line);
    for (const std::wstring& level : LevelsAfter(path, from))
        EXPECT_TRUE(DirectoryExists(level)) << "expected the level " << Utf8(level) << " to exist as a directory";
}

// Clean install information and no log directory value for each case; everything is put back afterwards.
class LogDirectoryTest : public testing::Test {
protected:
    // Must stay the first member: it looks for missing keys before the others can create them, and
    // it is destroyed last, after stored_ has finished with the value inside the key.
    CreatedKeyCleanup keyCleanup_{HKEY_CURRENT_USER, kEventLogKey};
    InstallInfoSandbox install_;
    ScopedRegistryValue stored_{HKEY_CURRENT_USER, kEventLogKey, kEventLogDirectoryValue};
    TempFolder folder_{L"logdir"};

    void SetUp() override {
        // The registry is the real one, so the user may have a value here, which would win over
        // the defaults a test sets up.
        stored_.Remove();
        ASSERT_TRUE(DirectoryExists(folder_.path())) << "temp folder " << Utf8(folder_.path()) << " not made";
    }

    // "%T" at the start stands for the temp folder, "%W" for the Windows directory.
    std::wstring Expand(const wchar_t* text) const {
        const std::wstring value = text;
        // rfind with position 0 matches at the start only, so a mark further inside the text is
        // left alone.
        if (value.rfind(L"%T", 0) == 0) return folder_.path() + value.substr(2);
        if (value.rfind(L"%W", 0) == 0) return WindowsDirectory() + value.substr(2);
        return value;
    }

    std::wstring StoredText(int line) const {
        SCOPED_TRACE(testing::Message() << "checked at line " << line);
        std::wstring text;
        // If the value is missing, the test fails here but goes on with an empty text.
        EXPECT_TRUE(stored_.ReadText(&text)) << "expected EventLogDirectory to be stored as text";
        return text;
    }
};

struct InstallValue {
    int installation;  // 0 Client, 1 Workgroup, 2 Server
    const wchar_t* name;
    const wchar_t* text;
};

struct LocationCase {
    const char* what;
    const wchar_t* stored;  // nullptr: no value stored
    std::vector<InstallValue> install;
    const wchar_t* fileName;  // nullptr: the default name
    const wchar_t* directory;       // the log directory expected
    const wchar_t* notCreated;      // a folder the rules must leave alone, or nullptr
};

const std::vector<LocationCase>& LocationCases() {
    static const std::vector<LocationCase> cases = {
        {"a stored value is used as is, both separators kept", L"%T\\kept/logs",
         {{0, kInstallDataValue, L"%T\\Data\\"}}, nullptr, L"%T\\kept/logs", L"%T\\Data"},
        {"InstallData with its trailing backslash trimmed, before InstallDir", nullptr,
         {{0, kInstallDataValue, L"%T\\Data\\"}, {0, kInstallDirValue, L"%T\\Dir\\"}}, nullptr, L"%T\\Data\\logs",
         L"%T\\Dir"},
        {"InstallData without a trailing backslash, of the server installation only", nullptr,
         {{2, kInstallDataValue, L"%T\\Server Data"}}, L"custom.log", L"%T\\Server Data\\logs", nullptr},
        {"InstallDir when no installation records InstallData", nullptr,
         {{1, kInstallDirValue, L"%T\\Dir\\"}}, nullptr, L"%T\\Dir\\logs", nullptr},
        {"the Windows directory itself when there is no install information", nullptr, {}, nullptr, L"%W", nullptr},
    };
    return cases;
}

TEST_F(LogDirectoryTest, DirectoryComesFromTheStoredValueElseTheDefaultsInOrder) {
    for (const LocationCase& c : LocationCases()) {
        SCOPED_TRACE(c.what);
        // Each case starts clean: no stored value, no install information, an empty temp folder.
        stored_.Remove();
        // A sandbox of its own for each case, ended with the loop pass, so that no case sees the
        // install values of the one before.
        InstallInfoSandbox caseInstall;
        RemoveTree(folder_.path());
        CreateDirectoryW(folder_.path().c_str(), nullptr);

        // Null leaves the value absent, which sends the look-up to the defaults; a text, even an
        // empty one, would stop it there.
        if (c.stored) stored_.SetText(Expand(c.stored));
        for (const InstallValue& v : c.install) caseInstall.Set(v.installation, v.name, Expand(v.text));

        const std::wstring directory = Expand(c.directory);
        const std::wstring expected = directory + L"\\" + (c.fileName ? c.fileName : L"kel.log");
        // This call does the work that the checks below examine: it picks the directory, stores it
        // and creates it.
        EXPECT_EQ(Utf8(expected), Utf8(LogFileLocation(c.fileName)));
        EXPECT_EQ(Utf8(directory), Utf8(StoredText(__LINE__))) << "the directory used is the one stored";
        EXPECT_TRUE(DirectoryExists(directory)) << "expected " << Utf8(directory) << " to be created";
        EXPECT_FALSE(FileExists(expected)) << "finding the location must not create the file";
        if (c.notCreated) {
            EXPECT_FALSE(DirectoryExists(Expand(c.notCreated))) << Utf8(Expand(c.notCreated)) << " was created";
        }
    }
}

TEST_F(LogDirectoryTest, StoredDefaultIsUsedAgainAfterTheInstallInformationChanges) {
    install_.Set(0, kInstallDataValue, folder_.path() + L"\\First\\");
    const std::wstring first = folder_.path() + L"\\First\\logs\\kel.log";
    // The first look-up writes the default it found to the registry, and the rest of the test
    // depends on that.
    ASSERT_EQ(Utf8(first), Utf8(LogFileLocation(nullptr)));

    install_.Set(0, kInstallDataValue, folder_.path() + L"\\Second\\");
    EXPECT_EQ(Utf8(first), Utf8(LogFileLocation(nullptr))) << "the stored default must win over new install data";
    EXPECT_FALSE(DirectoryExists(folder_.path() + L"\\Second")) << "the new install data must not be used";
}

TEST_F(LogDirectoryTest, StoredEmptyValueGivesTheRootOfTheCurrentDrive) {
    install_.Set(0, kInstallDataValue, folder_.path() + L"\\Data\\");
    // An empty value is not the same as a missing one: it counts as stored and keeps the defaults
    // from being tried.
    stored_.SetText(L"");

    const std::wstring path = LogFileLocation(nullptr);
    EXPECT_EQ("\\kel.log", Utf8(path)) << "an empty directory followed by the separator and the file name";
    EXPECT_EQ("", Utf8(StoredText(__LINE__))) << "the empty value must be kept, not replaced by a default";
    EXPECT_FALSE(DirectoryExists(folder_.path() + L"\\Data")) << "no default may be tried or created";

    wchar_t current[MAX_PATH] = {};
    // More than two characters are needed because the first two, the drive letter and colon, are
    // used below.
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 2u);
    wchar_t full[MAX_PATH] = {};
    // Windows resolves a path with a single leading backslash against the current drive, so with
    // C: as that drive the result is C:\kel.log.
    ASSERT_GT(GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr), 0u);
    EXPECT_EQ(Utf8(std::wstring(current, 2) + L"\\kel.log"), Utf8(full)) << "expected the current drive's root";
}

TEST_F(LogDirectoryTest, EveryLookUpSeesTheValueAsStoredNow) {
    stored_.SetText(folder_.path() + L"\\first");
    ASSERT_EQ(Utf8(folder_.path() + L"\\first\\kel.log"), Utf8(LogFileLocation(nullptr)));

    // A location remembered from the first look-up would still give the old folder here.
    stored_.SetText(folder_.path() + L"\\changed");
    EXPECT_EQ(Utf8(folder_.path() + L"\\changed\\kel.log"), Utf8(LogFileLocation(nullptr)))
        << "a changed value must be used at the next look-up";

    // The key itself deleted and made again with another value, as another process may do.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, kEventLogKey));
    // Makes sure that the next value goes into a new key. A key handle kept open from before would
    // refer to the deleted one and miss it.
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kEventLogKey)) << "the key should be gone";
    stored_.SetText(folder_.path() + L"\\remade");
    EXPECT_EQ(Utf8(folder_.path() + L"\\remade\\kel.log"), Utf8(LogFileLocation(nullptr)))
        << "the value of a key made again must be used";

    stored_.Remove();
    install_.Set(0, kInstallDataValue, folder_.path() + L"\\Data\\");
    EXPECT_EQ(Utf8(folder_.path() + L"\\Data\\logs\\kel.log"), Utf8(LogFileLocation(nullptr)))
        << "a removed value must lead to the defaults";
}

struct LevelCase {
    const char* what;
    // Listed from the outermost inwards, since CreateDirectoryW makes one level at a time.
    std::vector<const wchar_t*> existing;  // levels made before the call, below the temp folder
    const wchar_t* path;                   // below the temp folder
};

TEST_F(LogDirectoryTest, PathIsCreatedLevelByLevelWithBothSeparators) {
    const std::vector<LevelCase> cases = {
        {"every level missing, separators mixed", {}, L"\\a/b\\c/d"},
        {"a forward slash first, an existing level passed through", {L"\\a"}, L"/a\\b/c"},
        {"several existing levels, one missing at the end", {L"\\a", L"\\a\\b"}, L"\\a/b/c"},
        {"a trailing separator", {}, L"\\a\\b/"},
        {"the whole path already there", {L"\\a", L"\\a\\b"}, L"\\a/b"},
        {"only the last level missing", {L"\\a"}, L"\\a\\b"},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Levels made by the case before would otherwise count as existing and hide a failure to
        // create them.
        RemoveTree(folder_.path());
        CreateDirectoryW(folder_.path().c_str(), nullptr);
        for (const wchar_t* level : c.existing) {
            ASSERT_TRUE(CreateDirectoryW((folder_.path() + level).c_str(), nullptr)) << "could not prepare a level";
        }
        const std::wstring path = folder_.path() + c.path;
        // The whole path already being a directory gives S_OK too; only a file of that name gives
        // the already existing result.
        EXPECT_EQ(S_OK, CreateDirectoryPath(path.c_str())) << "for " << Utf8(path);
        // Checking starts at the end of the temp folder's path, so only the levels below it are
        // looked at.
        ExpectLevelsExist(__LINE__, path, folder_.path().size());
    }
}

TEST_F(LogDirectoryTest, LevelsStartAtTheDriveRoot) {
    // The walk begins with the drive's root itself ("C:\"), which exists and is only opened.
    const std::wstring drive = folder_.path().substr(0, 2);
    // The process id keeps runs at the same time apart. The folder lies in the drive's root, so
    // the test needs the right to create one there.
    RemoveOnExit top(drive + L"\\kel_logdir_" + std::to_wstring(GetCurrentProcessId()));
    const std::wstring path = top.path() + L"/b\\c";

    EXPECT_EQ(S_OK, CreateDirectoryPath(path.c_str())) << "for " << Utf8(path);
    // From 0 the first level checked is the drive's root itself, with its backslash.
    ExpectLevelsExist(__LINE__, path, 0);
}

TEST_F(LogDirectoryTest, FileInTheWayIsReportedAsAlreadyExisting) {
    const std::wstring file = folder_.path() + L"\\taken";
    WriteFileBytes(file, "x");
    ASSERT_TRUE(FileExists(file));

    EXPECT_EQ(kAlreadyExists, CreateDirectoryPath(file.c_str())) << "a tolerated result of the whole path";
    EXPECT_TRUE(FileExists(file)) << "the file must stay as it was";
}

TEST_F(LogDirectoryTest, FileAsAMiddleLevelEndsTheWalkWithAFailure) {
    WriteFileBytes(folder_.path() + L"\\taken", "x");
    // The walk meets the file at its first level below the temp folder and has two more levels to
    // make after it.
    const std::wstring path = folder_.path() + L"\\taken/inner\\deeper";

    const int32_t result = CreateDirectoryPath(path.c_str());
    EXPECT_LT(result, 0) << "expected a failure code, got " << std::hex << result;
    // The file's own level gives the already existing result, which the walk passes over. If that
    // code were returned for the whole path, a caller could not tell this case from a path whose
    // last level exists.
    EXPECT_NE(kAlreadyExists, result) << "the last level's failure, not the tolerated one of the file's level";
    EXPECT_FALSE(DirectoryExists(folder_.path() + L"\\taken\\inner")) << "nothing may be made below a file";
}

TEST_F(LogDirectoryTest, NullPathFails) {
    // A null path must come back as a failure code and must not be read.
    EXPECT_EQ(static_cast<int32_t>(E_FAIL), CreateDirectoryPath(nullptr));
}

}  // namespace
}  // namespace kel::test
