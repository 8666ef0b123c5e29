// Database information requests as the utility library receives and answers them, including malformed answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/database_info.h"
#include "engine/install_info.h"
#include "engine/utility_gate.h"
#include "tests/engine/engine_test_support.h"

namespace kel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the requests for creating a database and for reading its details, the count and the
// names, by running them against a fake utility library. A test first calls Answer(), which
// installs a handler that copies the incoming buffer to sent and may then overwrite it in place.
// The test then issues the request and compares three things: the recorded call's arguments, the
// bytes in sent, and what reached the caller's variables. Buffer addresses travel as 32-bit
// arguments, which is why they are turned back into pointers here.
std::uint8_t* At(std::uint32_t address) { return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address)); }

// Writes the low byte first, one byte at a time, so it also works at odd offsets: 0xFFFE is stored
// as FE FF.
void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    char part[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(part, sizeof part, "%02x ", b);
        out += part;
    }
    return out;
}

class DatabaseInfoTest : public ::testing::Test {
 protected:
    InstallKeySandbox keys;
    RecordedServices services;
    Bytes sent;  // the record or block as the library received it

    void SetUp() override {
        UnloadUtilityGate();
        keys.Set(KT_ROOT_LOCAL_MACHINE, kInstallClient, kInstallDirValue, FakeUtilityInstall());
        // OnlyRequest() counts over the whole call list, so calls of an earlier test must not
        // remain in it.
        FakeUtilityCalls().clear();
    }
    void TearDown() override {
        // The handler installed by Answer() holds this fixture's address and must be gone before
        // the fixture is destroyed.
        SetFakeUtilityHandler(nullptr);
        UnloadUtilityGate();
    }

    // The library copies what it was sent, lets `answer` rewrite the buffer, and returns `status`.
    void Answer(std::uint32_t status, std::function<void(std::uint8_t* buffer, std::uint32_t length)> answer = {}) {
        // The status and the answer are captured by value because the handler runs after Answer()
        // has returned.
        SetFakeUtilityHandler([this, status, answer](std::uint32_t id, const std::uint32_t* args) -> std::uint32_t {
            const std::uint32_t length = args[3];
            std::uint8_t* buffer = At(args[4]);
            if (id == kDBUGetInfo || id == kDBUSetInfo) {
                // The copy comes before the answer because both use the same buffer; afterwards
                // the request's bytes would be lost.
                sent.assign(buffer, buffer + length);
                if (answer) answer(buffer, length);
            }
            return status;
        });
    }

    // Gives null for no request and also for more than one, so a non-null result proves exactly
    // one. The pointer refers into the call list and is good only until that list changes.
    const FakeUtilityCall* OnlyRequest() const {
        const FakeUtilityCall* found = nullptr;
        int count = 0;
        for (const FakeUtilityCall& c : FakeUtilityCalls()) {
            if (c.id == kDBUGetInfo || c.id == kDBUSetInfo) {
                found = &c;
                ++count;
            }
        }
        return count == 1 ? found : nullptr;
    }
};

const std::uint8_t kOptions[10] = {1, 0, 2, 0, 3, 0, 0xE4, 0x04, 0, 9};

TEST_F(DatabaseInfoTest, CreateSendsThePackedRecordOneWay) {
    Answer(0);
    EXPECT_EQ(0u, CreateDatabase(-1, 5, "abc", kOptions, 0, "", 11, "C:\\data\\one"));
    const FakeUtilityCall* call = OnlyRequest();
    ASSERT_NE(nullptr, call) << "one DBUSetInfo call expected";
    EXPECT_EQ(static_cast<std::uint32_t>(kDBUSetInfo), call->id);
    // The buffer address cannot be known beforehand, so args[4] is compared with itself. Five
    // arguments in all means that no answer buffer was passed.
    EXPECT_EQ((std::vector<std::uint32_t>{0xFFFFFFFF, 5, 4166, 37, call->args[4]}), call->args);
    // Two 16-bit text lengths (11 and 0) and the ten option bytes make 14 bytes. Three sections
    // follow, each led by a length that counts itself, the text and its NUL, hence n + 3: 6 for
    // "abc", 14 for the 11-character location, 3 for the empty dictionary. Together 14 + 6 + 14 +
    // 3 = 37.
    const Bytes expected = {11, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0xE4, 0x04, 0, 9,
                            6, 0, 'a', 'b', 'c', 0,
                            14, 0, 'C', ':', '\\', 'd', 'a', 't', 'a', '\\', 'o', 'n', 'e', 0,
                            3, 0, 0};
    EXPECT_EQ(Hex(expected), Hex(sent));
}

TEST_F(DatabaseInfoTest, CreateStatusesPassThrough) {
    // 0xFFFF must come back as 65535, so a status widened with its sign would fail here.
    for (std::uint32_t status : {290u, 2303u, 2305u, 2313u, 0xFFFFu}) {
        Answer(status);
        EXPECT_EQ(status, CreateDatabase(-1, 1, "x", kOptions, 2, "D:", 2, "E:"));
    }
}

// The DSN writer's request: a 10-byte block, a 256-byte dictionary buffer and a 513-byte locations buffer.
struct InfoRequest {
    char name[513] = {};
    std::uint8_t options[10] = {};
    // The 8 bytes beyond each stated capacity are a guard zone: they are filled with '#', and
    // ExpectInBounds() demands that they still are after the call.
    char dictionary[256 + 8];
    char locations[513 + 8];
    std::uint32_t dictionaryLength = 256;
    std::uint32_t locationsLength = 513;

    explicit InfoRequest(const char* dbName) {
        std::memset(name, '#', sizeof name);
        std::strcpy(name, dbName);
        std::memset(dictionary, '#', sizeof dictionary);
        std::memset(locations, '#', sizeof locations);
        dictionary[0] = locations[0] = '\0';
    }
    // Both lengths go in as capacities and come back as the lengths the library answered, so an
    // object serves for one request.
    std::uint32_t Send() {
        return GetDatabaseInfo(-1, 25, name, options, &dictionaryLength, dictionary, &locationsLength, locations);
    }
    void ExpectInBounds() const {
        const std::size_t nameLength = std::strlen(name);
        for (std::size_t i = 256; i < sizeof dictionary; ++i) ASSERT_EQ('#', dictionary[i]) << "dictionary overrun";
        for (std::size_t i = 513; i < sizeof locations; ++i) ASSERT_EQ('#', locations[i]) << "locations overrun";
        // The name has no separate capacity, so the '#' fill right behind its terminator serves as
        // the guard, checked up to index 63.
        for (std::size_t i = nameLength + 1; i < 64; ++i) ASSERT_EQ('#', name[i]) << "name overrun at " << i;
    }
};

TEST_F(DatabaseInfoTest, InfoRequestSharesOneBufferAndReadsTheAnswerBack) {
    Answer(0, [](std::uint8_t* record, std::uint32_t) {
        std::memcpy(record + 16, "DEMO", 4);  // the engine's spelling
        Put16(record + 0, 12);
        Put16(record + 2, 8);
        record[4] = 0x42;
        // With a name of n characters the locations text starts at 19 + n and the dictionary text
        // at 22 + n + A, where A is the locations length in the answer. Here that is 23 and 22 + 4
        // + 12 = 38. The reader must use the answered 12, not the 513 that was sent, to find the
        // dictionary.
        std::memcpy(record + 19 + 4, "C:\\kel\\data", 12);
        std::memcpy(record + 22 + 4 + 12, "C:\\dict", 8);
    });
    InfoRequest r("demo");
    ASSERT_EQ(0u, r.Send());
    const FakeUtilityCall* call = OnlyRequest();
    ASSERT_NE(nullptr, call);
    // The 14 leading bytes plus three sections of n + 3, 513 + 3 and 256 + 3 give 23 + n + 513 +
    // 256, which is 796 for "demo".
    const std::uint32_t total = 23 + 4 + 513 + 256;
    EXPECT_EQ((std::vector<std::uint32_t>{0xFFFFFFFF, 25, 4116, total, call->args[4], total, call->args[4]}),
              call->args)
        << "request and answer share one buffer and length";
    ASSERT_EQ(total, sent.size());
    EXPECT_EQ(Hex({1, 2, 0, 1}), Hex({sent[0], sent[1], sent[2], sent[3]})) << "A = 513, B = 256";
    EXPECT_EQ(7, sent[14]) << "name section length n + 3";

    EXPECT_STREQ("DEMO", r.name);
    EXPECT_EQ(12u, r.locationsLength);
    EXPECT_EQ(8u, r.dictionaryLength);
    EXPECT_EQ(0x42, r.options[0]);
    EXPECT_STREQ("C:\\kel\\data", r.locations);
    EXPECT_STREQ("C:\\dict", r.dictionary);
    r.ExpectInBounds();
}

TEST_F(DatabaseInfoTest, FailedInfoRequestChangesNothing) {
    // The whole record is overwritten, lengths included, so a reader that copied anything despite
    // the status would show up in the checks below.
    Answer(2301, [](std::uint8_t* record, std::uint32_t length) { std::memset(record, 'z', length); });
    InfoRequest r("demo");
    std::strcpy(r.locations, "before");
    EXPECT_EQ(2301u, r.Send());
    EXPECT_STREQ("demo", r.name);
    EXPECT_STREQ("before", r.locations);
    EXPECT_EQ(513u, r.locationsLength);
    EXPECT_EQ(256u, r.dictionaryLength);
    EXPECT_EQ(0, r.options[0]);
}

TEST_F(DatabaseInfoTest, MalformedInfoAnswersStayInBounds) {
    // The name "ab" makes the record 794 bytes long and puts the dictionary at 24 + A. An A of 770
    // therefore points exactly at the end and yields no text, 600 leaves 794 - 624 = 170
    // characters, and 0 starts reading at "moved" inside "abcmoved".
    struct Case {
        const char* what;
        std::function<void(std::uint8_t*, std::uint32_t)> answer;
        // The lengths are expected back exactly as answered, even 0xFFFF; only the copied text,
        // measured by the Chars fields, is cut to the record and the caller's buffer.
        std::uint32_t locationsLength, dictionaryLength;
        std::size_t locationsChars, dictionaryChars;
    } cases[] = {
        {"lengths point past the record",
         [](std::uint8_t* r, std::uint32_t) { Put16(r, 0xFFFF); Put16(r + 2, 0xFFFF); }, 0xFFFF, 0xFFFF, 0, 0},
        {"A puts the dictionary exactly at the record's end",
         [](std::uint8_t* r, std::uint32_t length) { Put16(r, static_cast<std::uint16_t>(length - 22 - 2)); },
         23 + 2 + 513 + 256 - 24, 256, 0, 0},
        {"no terminator anywhere",
         [](std::uint8_t* r, std::uint32_t length) { std::memset(r + 4, 'q', length - 4); Put16(r, 600); Put16(r + 2, 600); },
         600, 600, 512, 794 - 624},  // the dictionary at 22 + 2 + 600 runs to the record's end (23 + 2 + 513 + 256)
        {"A of zero moves the dictionary into the locations",
         [](std::uint8_t* r, std::uint32_t) { Put16(r, 0); std::memcpy(r + 21, "abcmoved", 9); }, 0, 256, 8, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(0, c.answer);
        InfoRequest r("ab");
        ASSERT_EQ(0u, r.Send());
        EXPECT_EQ(c.locationsLength, r.locationsLength);
        EXPECT_EQ(c.dictionaryLength, r.dictionaryLength);
        EXPECT_EQ(c.locationsChars, std::strlen(r.locations));
        EXPECT_EQ(c.dictionaryChars, std::strlen(r.dictionary));
        // The third case also overwrites the name and its terminator, so the copy must stop at the
        // length sent instead of searching for a NUL.
        EXPECT_LE(std::strlen(r.name), 2u) << "name no longer than the one sent";
        r.ExpectInBounds();
    }
}

TEST_F(DatabaseInfoTest, CountIsStoredOnlyOnSuccess) {
    Answer(0, [](std::uint8_t* buffer, std::uint32_t) {
        EXPECT_EQ(0, buffer[0] | buffer[1]) << "count buffer zero on the way in";
        Put16(buffer, 0xFFFE);
    });
    std::uint32_t count = 7;
    EXPECT_EQ(0u, GetDatabaseCount(-1, 5, &count));
    EXPECT_EQ(0xFFFEu, count) << "16-bit count widened without sign extension";
    // This has to precede the second request, after which OnlyRequest() would find two calls and
    // give null.
    const FakeUtilityCall* call = OnlyRequest();
    ASSERT_NE(nullptr, call);
    EXPECT_EQ((std::vector<std::uint32_t>{0xFFFFFFFF, 5, 4115, 2, call->args[4], 2, call->args[4]}), call->args);

    Answer(2300, [](std::uint8_t* buffer, std::uint32_t) { Put16(buffer, 3); });
    count = 7;
    EXPECT_EQ(2300u, GetDatabaseCount(-1, 5, &count));
    EXPECT_EQ(7u, count);
}

TEST_F(DatabaseInfoTest, NameListRequestAndAnswers) {
    struct Case {
        const char* what;
        std::uint32_t status;
        std::uint16_t answered;  // N written by the library
        // The smaller of the answered length and the capacity of 60. Unlike the count and info
        // requests, a failing status does not hold back the copy.
        std::uint32_t expectedLength;
    } cases[] = {
        {"two names", 0, 40, 40},
        {"count exceeds the capacity", 0, 0xFFFF, 60},
        {"one byte over", 0, 61, 60},
        {"failure still rewrites", 2300, 20, 20},
        {"no data", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUtilityCalls().clear();
        Answer(c.status, [&c](std::uint8_t* block, std::uint32_t length) {
            // Twenty-character names fill their fields with no terminator, up to the block's end.
            for (std::uint32_t i = 2; i < length; ++i) block[i] = static_cast<std::uint8_t>('A' + (i - 2) / 20);
            Put16(block, c.answered);
        });
        char buffer[60 + 8];
        std::memset(buffer, '#', sizeof buffer);
        std::memcpy(buffer, "seedseedseedseedseed", 20);
        std::uint32_t length = 60;
        EXPECT_EQ(c.status, GetDatabaseNames(-1, 1, &length, buffer));
        EXPECT_EQ(c.expectedLength, length);
        const FakeUtilityCall* call = OnlyRequest();
        ASSERT_NE(nullptr, call);
        EXPECT_EQ((std::vector<std::uint32_t>{0xFFFFFFFF, 1, 4117, 63, call->args[4], 63, call->args[4]}), call->args);
        ASSERT_EQ(63u, sent.size());
        EXPECT_EQ(60, sent[0] | (sent[1] << 8));
        EXPECT_EQ(0, std::memcmp(&sent[2], "seedseedseedseedseed", 20));
        // Only the first twenty bytes of the caller's buffer travel with the request; the other 63
        // - 22 = 41 are zero, not the '#' the caller had there.
        EXPECT_EQ(Bytes(41, 0), Bytes(sent.begin() + 22, sent.end()));
        for (std::uint32_t i = 0; i < sizeof buffer; ++i) {
            // With 20 answered, bytes 0 to 19 are 'A' and the rest stays '#'. With 0 answered, the
            // seed text survives. No terminator is added in either case.
            const char want = i < c.expectedLength ? static_cast<char>('A' + i / 20) : (i < 20 ? "seedseedseedseedseed"[i] : '#');
            ASSERT_EQ(want, buffer[i]) << "byte " << i;
        }
    }
}

TEST_F(DatabaseInfoTest, AllocationFailureGives222AndSendsNothing) {
    Answer(0);
    services.failAllocations = true;
    EXPECT_EQ(kRequestBufferUnavailable, CreateDatabase(-1, 1, "abc", kOptions, 0, "", 3, "C:\\"));

    InfoRequest r("demo");
    EXPECT_EQ(kRequestBufferUnavailable, r.Send());
    EXPECT_EQ(513u, r.locationsLength);
    EXPECT_EQ(256u, r.dictionaryLength);
    EXPECT_STREQ("demo", r.name);

    char names[40] = "unchanged";
    std::uint32_t length = 40;
    EXPECT_EQ(kRequestBufferUnavailable, GetDatabaseNames(-1, 1, &length, names));
    EXPECT_EQ(40u, length);
    EXPECT_STREQ("unchanged", names);

    EXPECT_GE(services.allocations, 3);
    EXPECT_EQ(nullptr, OnlyRequest());
    // OnlyRequest() is also null for several requests, so this loop is what proves that there was
    // none.
    for (const FakeUtilityCall& call : FakeUtilityCalls())
        EXPECT_TRUE(call.id != kDBUGetInfo && call.id != kDBUSetInfo) << "engine called without a buffer";
}

TEST_F(DatabaseInfoTest, LengthsBeyondTheirFieldsAreNotSent) {
    Answer(0);
    // 65536 is one more than a 16-bit length can hold and would be stored as 0, so the request
    // must fail before the library is called.
    const std::string longText(0x10000, 'x');
    EXPECT_EQ(kRequestBufferUnavailable,
              CreateDatabase(-1, 1, "abc", kOptions, 0, "", static_cast<std::uint32_t>(longText.size()), longText.c_str()));
    EXPECT_EQ(nullptr, OnlyRequest());
}

TEST_F(DatabaseInfoTest, WithoutTheLibraryEveryRequestGives8005) {
    // No Answer() is needed, as no request gets as far as the library. The caller's count and name
    // must stay as they were.
    services.refuseOpen = [](const std::wstring&) { return true; };
    std::uint32_t count = 7;
    EXPECT_EQ(kEngineNotAvailable, GetDatabaseCount(-1, 1, &count));
    EXPECT_EQ(7u, count);
    EXPECT_EQ(kEngineNotAvailable, CreateDatabase(-1, 1, "abc", kOptions, 0, "", 0, ""));
    InfoRequest r("demo");
    EXPECT_EQ(kEngineNotAvailable, r.Send());
    EXPECT_STREQ("demo", r.name);
}

}  // namespace
}  // namespace kel::test
