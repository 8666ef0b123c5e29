// The simulated engine's pure parts: the store image, name rules, record packing and the settings text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "simengine/include/kelsim/client_tag.h"
#include "simengine/include/kelsim/status.h"
#include "simengine/logic/bytes.h"
#include "simengine/logic/catalog.h"
#include "simengine/logic/records.h"
#include "simengine/logic/settings.h"
#include "simengine/logic/store_format.h"

using namespace kelsim;

namespace {

// Lead bytes of code page 932, for names whose trail bytes look like ASCII.
bool Cp932Lead(std::uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Calls the engine's logic functions directly on memory, with no installed engine, file or
// registry behind them. SampleEntries supplies one entry with every field filled and one with just
// a name, so the store tests meet both full and empty texts. Functions that look at names or paths
// take a lead-byte test as an argument; the tests pass Cp932Lead or NoLeadBytes to show how the
// same bytes read under each. The record tests build a request, parse it and write an answer, and
// pin exact offsets, since both sides of the interface depend on them.
std::vector<DatabaseEntry> SampleEntries() {
    DatabaseEntry a;
    a.name = "Orders";
    a.options = {1, 1, 1, 3, 1, 0xE4, 0x04, 0, 0, 0};
    a.locations = "C:\\a;C:\\b";
    a.dictionary = "C:\\b";
    DatabaseEntry b;
    b.name = "x";
    return {a, b};
}

TEST(StoreImage, RoundTripsEveryField) {
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(EncodeStore(SampleEntries(), image));
    std::vector<DatabaseEntry> back;
    ASSERT_EQ(DecodeResult::Ok, DecodeStore(image.data(), image.size(), back));
    // Must stop the test on a mismatch, because the loop below indexes both lists by the size of
    // this one.
    ASSERT_EQ(2u, back.size());
    const auto expected = SampleEntries();
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(expected[i].name, back[i].name);
        EXPECT_EQ(expected[i].options, back[i].options);
        EXPECT_EQ(expected[i].locations, back[i].locations);
        EXPECT_EQ(expected[i].dictionary, back[i].dictionary);
    }
    // back still holds the two entries from above, so its being empty afterwards shows that
    // decoding replaces the list rather than adding to it.
    EXPECT_EQ(DecodeResult::Ok, DecodeStore(nullptr, 0, back));
    EXPECT_TRUE(back.empty()) << "an empty file is an empty store";
}

TEST(StoreImage, RejectsEveryCutAndEveryChangedByte) {
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(EncodeStore(SampleEntries(), image));
    std::vector<DatabaseEntry> back;
    // Starts at 1 because a size of 0 is a valid empty store. The list has to be empty after each
    // failure, so a caller does not get the entries read before the cut.
    for (std::size_t size = 1; size < image.size(); ++size) {
        EXPECT_NE(DecodeResult::Ok, DecodeStore(image.data(), size, back)) << "image cut to " << size << " bytes";
        EXPECT_TRUE(back.empty());
    }
    for (std::size_t i = 0; i < image.size(); ++i) {
        auto changed = image;
        // Flips a single bit. In a letter this changes the case, so "Orders" becomes "orders":
        // still a well-formed text of the same length, which a check of lengths alone would let
        // through.
        changed[i] ^= 0x20;
        EXPECT_NE(DecodeResult::Ok, DecodeStore(changed.data(), changed.size(), back)) << "byte " << i << " changed";
    }
}

TEST(StoreImage, RefusesTextsThatDoNotFitTheirLength) {
    auto entries = SampleEntries();
    // 0x10000 is 65536, one more than a 16-bit length can hold. The encoder has to refuse it,
    // since a wrapped length would read as 0.
    entries[0].locations.assign(0x10000, 'a');
    std::vector<std::uint8_t> image;
    EXPECT_FALSE(EncodeStore(entries, image));
}

// The limit is 20 bytes: the 20-digit name passes and the 21-digit one fails. A space is allowed
// inside a name but not at either end.
TEST(NameRules, ValidNames) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"DEMODATA", true},       {"a", true},          {"12345678901234567890", true},
        {"123456789012345678901", false}, {"", false},  {" lead", false},
        {"trail ", false},        {"in side", true},    {"a/b", false},
        {"a:b", false},           {"a*b", false},       {"a?b", false},
        {"a\"b", false},          {"a<b", false},       {"a|b", false},
        {"tab\tname", false},     {"a\\b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, IsValidDatabaseName(c.name, NoLeadBytes)) << "name \"" << c.name << "\"";
    }
    // 0x95 0x5C is one character in code page 932, not a backslash; a lead byte at the end is a cut character.
    EXPECT_TRUE(IsValidDatabaseName("\x95\x5C" "DB", Cp932Lead));
    // The literal is split because a hex escape takes every hex digit that follows, and "DB" would
    // become part of it. Without lead bytes the 0x5C counts as a backslash, so the same name is
    // refused.
    EXPECT_FALSE(IsValidDatabaseName("\x95\x5C" "DB", NoLeadBytes));
    EXPECT_FALSE(IsValidDatabaseName("DB\x95", Cp932Lead));
}

TEST(NameRules, CaseFoldingLeavesTrailBytesAlone) {
    EXPECT_TRUE(NamesEqual("Orders", "oRDERS", NoLeadBytes));
    EXPECT_FALSE(NamesEqual("Orders", "Orders2", NoLeadBytes));
    // 0x82 0x61 and 0x82 0x41 are different characters whose trail bytes are 'a' and 'A'.
    EXPECT_FALSE(NamesEqual("\x82\x61", "\x82\x41", Cp932Lead));
    // Just the single-byte x folds here; the two-byte character in front has to match exactly.
    EXPECT_TRUE(NamesEqual("\x82\x61x", "\x82\x61X", Cp932Lead));
}

// The key evens out case, slash direction and any number of trailing slashes, so "c:/data/dict/"
// equals "C:\Data\Dict". It does not match by prefix: Dict2 stays apart from Dict.
TEST(NameRules, DictionaryLocationsCompareByTheirKey) {
    EXPECT_EQ(DictionaryKey("C:\\Data\\Dict", NoLeadBytes), DictionaryKey("c:/data/dict/", NoLeadBytes));
    EXPECT_EQ(DictionaryKey("C:\\Data\\Dict", NoLeadBytes), DictionaryKey("C:\\DATA\\DICT\\\\", NoLeadBytes));
    EXPECT_NE(DictionaryKey("C:\\Data\\Dict", NoLeadBytes), DictionaryKey("C:\\Data\\Dict2", NoLeadBytes));
    // A folder name ending in a two-byte character whose trail byte is 0x5C keeps that byte.
    EXPECT_EQ("C:\\\x95\x5C", DictionaryKey("C:\\\x95\x5C", Cp932Lead));
    // The last 0x5C belongs to a character and is no separator, so a backslash is added. In the
    // next check the path already ends in a real one, and none is added.
    EXPECT_EQ("C:\\\x95\x5C\\FILE.DDF", JoinPath("C:\\\x95\x5C", "FILE.DDF", Cp932Lead));
    EXPECT_EQ("C:\\d\\FILE.DDF", JoinPath("C:\\d\\", "FILE.DDF", NoLeadBytes));
}

// Two databases may share a dictionary location as long as both are unbound; one bound side is
// enough for a conflict. "C:/B" unbound therefore clashes with B, while "c:\U\" unbound goes
// together with U.
TEST(Catalog, SharingRulesDependOnBinding) {
    DatabaseEntry unbound;
    unbound.name = "U";
    unbound.dictionary = "C:\\u";
    DatabaseEntry bound;
    bound.name = "B";
    bound.dictionary = "C:\\b";
    bound.options[kOptionBound] = 1;
    const std::vector<DatabaseEntry> all{unbound, bound};
    struct Case {
        const char* what;
        const char* dictionary;
        bool bound;
        const char* conflict;
    } cases[] = {
        {"unbound beside unbound", "c:\\U\\", false, nullptr},
        {"bound beside unbound", "C:\\u", true, "U"},
        {"unbound beside bound", "C:/B", false, "B"},
        {"bound beside bound", "C:\\b", true, "B"},
        {"bound alone", "C:\\new", true, nullptr},
    };
    for (const auto& c : cases) {
        DatabaseEntry candidate;
        candidate.dictionary = c.dictionary;
        candidate.options[kOptionBound] = c.bound ? 1 : 0;
        // The result points at the entry in the way, or is null. Null is turned into an empty
        // string below so that both outcomes compare as text.
        const DatabaseEntry* conflict = DictionaryConflict(all, candidate, NoLeadBytes);
        EXPECT_EQ(c.conflict ? std::string(c.conflict) : std::string(), conflict ? conflict->name : std::string())
            << c.what;
    }
    // "b" collides with the stored "B", so uniqueness ignores case.
    EXPECT_EQ(kStatusDuplicateName, CheckNewName(all, "b", NoLeadBytes));
    EXPECT_EQ(kStatusInvalidName, CheckNewName(all, "", NoLeadBytes));
    EXPECT_EQ(kStatusOk, CheckNewName(all, "C", NoLeadBytes));
}

// The 37 bytes are 14 of header (two 16-bit field sizes and 10 option bytes) and three sections. A
// section is a 2-byte length, its field and a terminator, and the length counts itself: "abc"
// gives 2+3+1=6. The 10-character location in a field of 11 gives 14, and the empty dictionary
// gives 3.
TEST(Records, CreateRecordHasTheDocumentedLayout) {
    const OptionsBlock options{1, 1, 1, 3, 1, 0xE4, 0x04, 0, 0, 0};
    const auto record = BuildInfoRecord("abc", options, "C:\\data\\x1", 11, "", 0);
    ASSERT_EQ(37u, record.size());
    const std::vector<std::uint8_t> expected = {
        11, 0, 0, 0, 1, 1, 1, 3, 1, 0xE4, 0x04, 0, 0, 0, 6, 0, 'a', 'b', 'c', 0, 14, 0,
        'C', ':', '\\', 'd', 'a', 't', 'a', '\\', 'x', '1', 0, 0, 3, 0, 0};
    EXPECT_EQ(expected, record);
    InfoRecord parsed;
    ASSERT_EQ(kStatusOk, ParseInfoRecord(record.data(), record.size(), parsed));
    EXPECT_EQ("abc", parsed.name);
    EXPECT_EQ("C:\\data\\x1", parsed.locations);
    EXPECT_EQ("", parsed.dictionary);
    EXPECT_EQ(options, parsed.options);
}

// The good record has its name section at 14 (7 bytes), locations at 21 (2+10+1=13) and dictionary
// at 34 (2+8+1=11), 45 bytes in total. The changes below aim at these offsets, for example 12 in
// place of 13 at offset 21.
TEST(Records, ParseRejectsLengthsThatDisagree) {
    const auto good = BuildInfoRecord("name", OptionsBlock{}, "loc", 10, "dict", 8);
    InfoRecord parsed;
    ASSERT_EQ(kStatusOk, ParseInfoRecord(good.data(), good.size(), parsed));
    EXPECT_EQ(kStatusInvalidRecord, ParseInfoRecord(good.data(), good.size() - 1, parsed)) << "one byte short";
    struct Change {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    } changes[] = {
        {"locations field longer than the record", 0, 200},
        {"dictionary field longer", 2, 200},
        {"name section below 3", 14, 2},
        {"name terminator missing", 20, 'x'},
        {"locations section length", 21, 12},
        {"locations terminator missing", 33, 'x'},
        {"dictionary section length", 34, 10},
        {"dictionary terminator missing", good.size() - 1, 'x'},
    };
    for (const auto& c : changes) {
        // A fresh copy for each case, so that one change at a time is what gets refused.
        auto bad = good;
        bad[c.offset] = c.value;
        EXPECT_EQ(kStatusInvalidRecord, ParseInfoRecord(bad.data(), bad.size(), parsed)) << c.what;
    }
}

// The request reserves 513 and 256 bytes for the texts, but the answer packs them tightly. The
// name section stays 9 bytes as asked, so locations start at 23 with their text at 25. They take
// 2+4+1=7 bytes, which puts the dictionary text at 32 and the end of the answer at 38.
TEST(Records, InfoAnswerUsesTheRequestsNameFieldAndCompactTexts) {
    const auto request = BuildInfoRecord("orders", OptionsBlock{}, "", 513, "", 256);
    InfoRecord asked;
    ASSERT_EQ(kStatusOk, ParseInfoRecord(request.data(), request.size(), asked));
    DatabaseEntry found;
    found.name = "Orders";
    found.options[kOptionBound] = 1;
    found.locations = "C:\\l";
    found.dictionary = "C:\\dd";
    // The 0xCD fill makes an untouched byte visible, so the check at offset 38 can show that
    // writing stopped at the end of the answer.
    std::vector<std::uint8_t> out(request.size(), 0xCD);
    ASSERT_EQ(kStatusOk, WriteInfoAnswer(out.data(), out.size(), asked, found));
    EXPECT_EQ(4, GetU16(out.data()));
    EXPECT_EQ(5, GetU16(out.data() + 2));
    EXPECT_EQ(1, out[4]);
    EXPECT_EQ(0, std::memcmp(out.data() + 16, "Orders", 7));
    EXPECT_EQ(0, std::memcmp(out.data() + 19 + 6, "C:\\l", 5));
    EXPECT_EQ(0, std::memcmp(out.data() + 22 + 6 + 4, "C:\\dd", 6));
    EXPECT_EQ(0xCD, out[23 + 6 + 4 + 5]) << "byte behind the answer";
    // A size of 37 is one byte less than the answer needs.
    EXPECT_EQ(kStatusBufferTooShort, WriteInfoAnswer(out.data(), 23 + 6 + 4 + 5 - 1, asked, found));
}

// Names sit in zero-padded fields of 20 bytes behind a 2-byte count of the bytes used, so three
// names take 2+60=62. With room for 59 bytes just two whole fields fit: the count is 40 and the
// status says the list is incomplete. A buffer of 1 byte cannot even hold the count.
TEST(Records, NameListFillsWholeFieldsOnly) {
    const std::vector<std::string> names{"quorvantasysdb", "12345678901234567890", "b"};
    std::vector<std::uint8_t> out(2 + 60 + 4, 0xCD);
    EXPECT_EQ(kStatusOk, WriteNameList(out.data(), 62, 60, names));
    EXPECT_EQ(60, GetU16(out.data()));
    EXPECT_EQ(0, std::memcmp(out.data() + 22, "12345678901234567890", 20)) << "a 20-character name has no terminator";
    EXPECT_EQ('b', out[42]);
    EXPECT_TRUE(std::all_of(out.begin() + 43, out.begin() + 62, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(0xCD, out[62]);
    EXPECT_EQ(kStatusListIncomplete, WriteNameList(out.data(), 62, 59, names));
    EXPECT_EQ(40, GetU16(out.data()));
    EXPECT_EQ(kStatusBufferTooShort, WriteNameList(out.data(), 1, 60, names));
}

// Byte 7 is the last one of the second tag word, so changing it catches a comparison that stops
// early. A null record is refused, not read.
TEST(Records, ClientTagIsCheckedWordByWord) {
    ClientIdRecord record{};
    record.tag0 = kClientTagWord0;
    record.tag1 = kClientTagWord1;
    std::uint8_t bytes[32];
    std::memcpy(bytes, &record, sizeof bytes);
    EXPECT_TRUE(HasClientTag(bytes));
    bytes[7] ^= 1;
    EXPECT_FALSE(HasClientTag(bytes));
    EXPECT_FALSE(HasClientTag(nullptr));
}

TEST(Settings, FormattedTextParsesBack) {
    EngineSettings s;
    s.dataDirectory = "C:\\Kel Data";
    s.serverRunning = false;
    s.serverVersion = 9;
    s.workstationRunning = true;
    s.workstationVersion = 4000000000u;
    s.workstationStartable = false;
    s.keepInfoRequests = true;
    EngineSettings back;
    ASSERT_TRUE(ParseSettings(FormatSettings(s), back));
    EXPECT_TRUE(s == back);
}

TEST(Settings, MalformedValuesAreRefused) {
    const char* bad[] = {"ServerRunning=yes", "ServerVersion=-1", "ServerVersion=4294967296", "ServerVersion=",
                         "WorkstationRunning=2", "no equals sign", "WorkstationVersion=12a",
                         "KeepInfoRequests=on"};
    for (const char* text : bad) {
        EngineSettings s;
        s.serverVersion = 77;
        EXPECT_FALSE(ParseSettings(text, s)) << text;
        EXPECT_EQ(77u, s.serverVersion) << "a refused text changed the settings: " << text;
    }
    EngineSettings s;
    ASSERT_TRUE(ParseSettings("; comment\r\n\r\n Unknown = 5 \r\nServerVersion = 10\r\n", s));
    EXPECT_EQ(10u, s.serverVersion);
}

}  // namespace
