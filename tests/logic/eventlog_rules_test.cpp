// Tests of the OS event log routing table, the log file location rules and the level-by-level directory walk.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "eventlog/logic/log_location.h"
#include "eventlog/logic/os_event_rules.h"

namespace kel {
namespace {

// Makes paths and texts printable in failure messages and usable in the fakes' call logs.
// Characters from 0x80 up become '?'.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// When logTo is given, it alone decides, and only the exact texts LOG_ALL and LOG_OS report, at
// whatever level. When it is absent, level 4 reports and levels 1 and 2 do not. An empty message
// is not reported on either route.
TEST(OsEventRouting, FollowsTheLogToFieldOrTheErrorLevel) {
    struct Case {
        const char* what;
        // Absent and empty are different inputs: nullopt falls back to the level rule, while an
        // empty text counts as given and suppresses even level 4.
        std::optional<std::u16string_view> logTo;
        int32_t level;
        std::u16string_view message;
        bool reported;
    };
    const Case cases[] = {
        {"level 4 without logTo", std::nullopt, 4, u"m", true},
        {"level 4 without logTo, empty message", std::nullopt, 4, u"", false},
        {"level 1 without logTo", std::nullopt, 1, u"m", false},
        {"level 2 without logTo", std::nullopt, 2, u"m", false},
        {"level 1 LOG_ALL", u"LOG_ALL", 1, u"m", true},
        {"level 1 LOG_OS", u"LOG_OS", 1, u"m", true},
        {"level 2 LOG_OS", u"LOG_OS", 2, u"m", true},
        {"level 4 LOG_ALL", u"LOG_ALL", 4, u"m", true},
        {"level 4 LOG_NODX", u"LOG_NODX", 4, u"m", false},
        {"level 4 log_os", u"log_os", 4, u"m", false},
        {"level 4 Log_All", u"Log_All", 4, u"m", false},
        {"level 4 LOG_OS with a blank", u"LOG_OS ", 4, u"m", false},
        {"level 4 empty logTo", u"", 4, u"m", false},
        {"level 1 LOG_OS, empty message", u"LOG_OS", 1, u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reported, ShouldReportOsEvent(c.logTo, c.level, c.message)) << c.what;
}

// The numbers run against each other: log level 1 becomes event type 4 and log level 4 becomes
// event type 1, with only 2 the same on both sides. Passing a level straight through as the type
// would swap information and error.
TEST(OsEventRouting, TypeIsWarningForTwoErrorForFourElseInformation) {
    EXPECT_EQ(kOsEventInformation, OsEventTypeForLevel(1));
    EXPECT_EQ(kOsEventWarning, OsEventTypeForLevel(2));
    EXPECT_EQ(kOsEventError, OsEventTypeForLevel(4));
    EXPECT_EQ(kOsEventInformation, OsEventTypeForLevel(3));
    EXPECT_EQ(kOsEventInformation, OsEventTypeForLevel(0));
    // These values are the ones the Windows event log API defines for its event types, so they are
    // pinned as literals and cannot be renumbered.
    EXPECT_EQ(4, kOsEventInformation);
    EXPECT_EQ(2, kOsEventWarning);
    EXPECT_EQ(1, kOsEventError);
}

TEST(OsEventRouting, DestinationNamesTheLogToText) {
    EXPECT_EQ(std::u16string_view(u"LOG_NODX"), LogToTextForDestination(1));
    EXPECT_EQ(std::u16string_view(u"LOG_OS"), LogToTextForDestination(2));
    EXPECT_EQ(std::u16string_view(u"LOG_ALL"), LogToTextForDestination(3));
    // Outside 1 to 3 the result is an empty optional, not an empty text. ShouldReportOsEvent tells
    // those two apart.
    for (int32_t other : {0, 4, 7, -1}) EXPECT_FALSE(LogToTextForDestination(other)) << other;
}

// Location services over fixed answers, recording what was asked for.
class FakeLocation : public LogLocationServices {
public:
    // An optional left unset means the source has no answer, so a fresh object behaves like a
    // machine on which nothing is configured.
    std::optional<std::u16string> stored, installData, installDir, windows;
    bool storeSucceeds = true;
    std::vector<std::string> calls;
    std::u16string storedValue, created;

    std::optional<std::u16string> StoredDirectory() override { return Note("stored", stored); }
    std::optional<std::u16string> InstallData() override { return Note("data", installData); }
    std::optional<std::u16string> InstallDir() override { return Note("dir", installDir); }
    std::optional<std::u16string> WindowsDirectory() override { return Note("windows", windows); }
    // The call and the value are recorded even when the store is set to fail, so a test can tell a
    // failed attempt from no attempt.
    bool StoreDirectory(std::u16string_view directory) override {
        calls.push_back("store");
        storedValue = directory;
        return storeSucceeds;
    }
    void CreateDirectoryPath(std::u16string_view directory) override {
        calls.push_back("create");
        created = directory;
    }

private:
    // Logs the question before answering it, so the order of calls shows which sources were
    // consulted and where the search stopped.
    std::optional<std::u16string> Note(const char* what, const std::optional<std::u16string>& value) {
        calls.push_back(what);
        return value;
    }
};

std::string Calls(const FakeLocation& f) {
    std::string out;
    for (const std::string& c : f.calls) out += (out.empty() ? "" : ",") + c;
    return out;
}

// A stored value ends the search at once. InstallData is filled in to prove that it is not asked,
// and "store" is missing from the calls because the value came from there already.
TEST(LogLocation, StoredValueIsUsedAndCreatedWithoutStoringAgain) {
    FakeLocation f;
    f.stored = u"E:\\logs";
    f.installData = u"D:\\Data";
    EXPECT_EQ(u"E:\\logs", ResolveLogDirectory(f));
    EXPECT_EQ("stored,create", Calls(f));
    EXPECT_EQ(u"E:\\logs", f.created);
}

// An empty stored value still counts as stored and does not fall through to InstallData. Joined
// with the file name it gives a path starting with a backslash, which Windows resolves against the
// root of the current drive.
TEST(LogLocation, StoredEmptyValueGivesTheRootOfTheCurrentDrive) {
    FakeLocation f;
    f.stored = u"";
    f.installData = u"D:\\Data";
    const std::u16string directory = ResolveLogDirectory(f);
    EXPECT_EQ(u"", directory);
    EXPECT_EQ(u"\\kel.log", LogFilePath(directory, nullptr));
}

// The first source with an answer wins, and later ones are not asked. The two install locations
// get "\logs" appended, the Windows directory is used as it is, and "C:" is the last resort. Even
// that last resort is stored and created.
TEST(LogLocation, DefaultsAreTriedInOrderAndStored) {
    struct Case {
        const char* what;
        std::optional<std::u16string> data, dir, windows;
        std::u16string expected;
        const char* calls;
    };
    const Case cases[] = {
        {"InstallData", u"D:\\Data", u"C:\\Kel", u"C:\\windows", u"D:\\Data\\logs", "stored,data,store,create"},
        {"InstallDir", std::nullopt, u"C:\\Kel", u"C:\\windows", u"C:\\Kel\\logs", "stored,data,dir,store,create"},
        {"Windows directory", std::nullopt, std::nullopt, u"C:\\windows", u"C:\\windows",
         "stored,data,dir,windows,store,create"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, u"C:", "stored,data,dir,windows,store,create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLocation f;
        f.installData = c.data;
        f.installDir = c.dir;
        f.windows = c.windows;
        EXPECT_EQ(Narrow(c.expected), Narrow(ResolveLogDirectory(f)));
        EXPECT_EQ(c.calls, Calls(f));
        // The value stored, the directory created and the result returned have to be the same
        // text, with the "\logs" suffix already in it.
        EXPECT_EQ(Narrow(c.expected), Narrow(f.storedValue));
        EXPECT_EQ(Narrow(c.expected), Narrow(f.created));
    }
}

// A failed store skips the creation but not the result: the caller still receives the directory,
// which may then not exist.
TEST(LogLocation, DefaultThatCannotBeStoredIsNotCreated) {
    FakeLocation f;
    f.installDir = u"C:\\Kel";
    f.storeSucceeds = false;
    EXPECT_EQ(u"C:\\Kel\\logs", ResolveLogDirectory(f));
    EXPECT_EQ("stored,data,dir,store", Calls(f));
}

// Only a null name selects kel.log; a given name replaces it whole, extension included.
TEST(LogLocation, FileNameDefaultsToKelLog) {
    EXPECT_EQ(u"D:\\Data\\logs\\kel.log", LogFilePath(u"D:\\Data\\logs", nullptr));
    EXPECT_EQ(u"D:\\Data\\logs\\other.txt", LogFilePath(u"D:\\Data\\logs", u"other.txt"));
}

// A directory tree held as a set of paths; creating a level needs its parent level to exist.
class FakeDirectories : public DirectoryServices {
public:
    // Holds paths in the form Normal gives them, without a trailing separator except for a drive
    // root, so entries set by a test must be written that way.
    std::set<std::u16string> existing;
    // Keyed by the exact text passed to Create, unlike the set above. To fail an intermediate
    // level the key needs its trailing separator, as in "C:\a\"; the final path is keyed without
    // one.
    std::map<std::u16string, int32_t> failures;
    std::vector<std::string> log;

    bool Exists(const std::u16string& path) override {
        log.push_back("open " + Narrow(path));
        return existing.count(Normal(path)) != 0;
    }
    int32_t Create(const std::u16string& path) override {
        log.push_back("create " + Narrow(path));
        // A prepared result comes before the checks for existence and parent, and it leaves the
        // set unchanged. A level that "fails" with a tolerated result is therefore still missing
        // for the levels below it.
        auto failure = failures.find(path);
        if (failure != failures.end()) return failure->second;
        const std::u16string normal = Normal(path);
        if (existing.count(normal)) return kResultAlreadyExists;
        const std::size_t parentEnd = normal.find_last_of(u"\\/");
        // The parent is looked up with and without its separator, because a drive root is held as
        // "C:\" and other directories as "C:\a". A path without any separator needs no parent.
        if (parentEnd != std::u16string::npos && !existing.count(normal.substr(0, parentEnd + 1)) &&
            !existing.count(normal.substr(0, parentEnd)))
            return static_cast<int32_t>(0x80070003u);
        existing.insert(normal);
        return kResultOk;
    }

private:
    // Stops at three characters so that "C:\" keeps its backslash. Separators inside the path are
    // not unified: "C:\a/b" and "C:\a\b" are two different entries here.
    static std::u16string Normal(std::u16string path) {
        while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
        return path;
    }
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST(CreateDirectoryLevels, ExistingDirectoryIsOnlyOpened) {
    FakeDirectories d;
    d.existing = {u"C:\\", u"C:\\a"};
    EXPECT_EQ(kResultOk, CreateDirectoryLevels(d, u"C:\\a"));
    EXPECT_EQ("open C:\\a\n", Joined(d.log));
}

// Creating the whole path is tried before any walk, so the usual case of one missing level costs a
// single open and a single create.
TEST(CreateDirectoryLevels, WholePathCreatedAtOnceWhenItsParentExists) {
    FakeDirectories d;
    d.existing = {u"C:\\", u"C:\\a"};
    EXPECT_EQ(kResultOk, CreateDirectoryLevels(d, u"C:\\a\\b"));
    EXPECT_EQ("open C:\\a\\b\ncreate C:\\a\\b\n", Joined(d.log));
}

// The first create fails because C:\a is missing, and only then does the walk start from the root.
// Each level is opened first and created only if that fails. Levels keep their own trailing
// separator, slash or backslash, and the last one is the full path again.
TEST(CreateDirectoryLevels, MissingLevelsAreCreatedOneByOneWithBothSeparators) {
    FakeDirectories d;
    d.existing = {u"C:\\"};
    EXPECT_EQ(kResultOk, CreateDirectoryLevels(d, u"C:\\a/b"));
    EXPECT_EQ("open C:\\a/b\ncreate C:\\a/b\nopen C:\\\nopen C:\\a/\ncreate C:\\a/\nopen C:\\a/b\ncreate C:\\a/b\n",
              Joined(d.log));
    EXPECT_TRUE(d.existing.count(u"C:\\a/b"));
}

// These two results are handed back unchanged instead of becoming kResultOk, and neither starts
// the walk, so a caller that compares with kResultOk alone would take them for failures.
TEST(CreateDirectoryLevels, ToleratedResultsOfTheWholePathAreReturned) {
    for (int32_t tolerated : {kResultAlreadyExists, kResultAccessDenied}) {
        FakeDirectories d;
        d.failures[u"C:\\x\\y"] = tolerated;
        EXPECT_EQ(tolerated, CreateDirectoryLevels(d, u"C:\\x\\y"));
        EXPECT_EQ("open C:\\x\\y\ncreate C:\\x\\y\n", Joined(d.log));
    }
}

TEST(CreateDirectoryLevels, AFailingLevelEndsTheWalkWithItsResult) {
    const int32_t denied = static_cast<int32_t>(0x80070020u);
    FakeDirectories d;
    d.existing = {u"C:\\"};
    d.failures[u"C:\\a\\"] = denied;
    EXPECT_EQ(denied, CreateDirectoryLevels(d, u"C:\\a\\b\\c"));
    EXPECT_EQ("open C:\\a\\b\\c\ncreate C:\\a\\b\\c\nopen C:\\\nopen C:\\a\\\ncreate C:\\a\\\n", Joined(d.log));
}

// Access denied on a middle level does not stop the walk, since a deeper level may still be
// reachable. Here C:\a was never made, so the last create finds no parent, and that result is
// returned instead of the tolerated one.
TEST(CreateDirectoryLevels, ToleratedLevelResultLetsTheWalkGoOn) {
    const int32_t pathNotFound = static_cast<int32_t>(0x80070003u);
    FakeDirectories d;
    d.existing = {u"C:\\"};
    d.failures[u"C:\\a\\"] = kResultAccessDenied;
    EXPECT_EQ(pathNotFound, CreateDirectoryLevels(d, u"C:\\a\\b")) << "the last level's own result is returned";
    EXPECT_EQ("open C:\\a\\b\ncreate C:\\a\\b\nopen C:\\\nopen C:\\a\\\ncreate C:\\a\\\nopen C:\\a\\b\ncreate C:\\a\\b\n",
              Joined(d.log));
}

}  // namespace
}  // namespace kel
