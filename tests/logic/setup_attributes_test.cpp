// Attribute-list parsing into the setup record, and the key lookup behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/logic/attributes.h"

namespace {

using kel::SetupRecord;

// Builds a double-NUL-terminated attribute list from its strings.
std::string List(const std::vector<std::string>& strings) {
    std::string list;
    for (const auto& s : strings) {
        list += s;
        list.push_back('\0');
    }
    // Each string already has its own NUL, so this one forms the empty string that ends the list.
    // An empty string placed earlier produces the same bytes, which is why {"", "DSN=A"} stops
    // before DSN.
    list.push_back('\0');
    return list;
}

// One slot that must be present, by its attribute index, and the exact value it must hold.
struct Expect {
    int index;
    std::string value;
};

struct ParseCase {
    const char* name;
    std::vector<std::string> strings;
    std::vector<Expect> filled;  // every other slot must stay absent and empty
    // Rows that leave this out run in the single-byte page 1252.
    uint32_t codePage = 1252;
};

// The lengths surround the 512-byte value limit: 600 is well past it, 512 meets it, and 511 leaves
// one byte, so that a two-byte character straddles the end.
const std::string k600(600, 'x');
const std::string k512(512, 'y');
const std::string k511(511, 'z');
// Shift-JIS characters whose second byte is "}" (マ) and "\" (ソ).
const std::string kMa = "\x83\x7D";
const std::string kSo = "\x83\x5C";

// A string without "=" stops the parse, whereas an empty or unknown keyword is just skipped. For
// the cut, 511 bytes plus a two-byte character make 513: page 932 drops both bytes and keeps 511,
// page 1252 keeps the first and reaches 512. With 510 bytes before it the character ends at 512
// and stays.
const ParseCase kCases[] = {
    {"empty list", {}, {}},
    {"first string empty ends at once", {"", "DSN=A"}, {}},
    {"keyword case ignored", {"dsn=Payroll"}, {{kel::kDsn, "Payroll"}}},
    {"blank before keyword is part of it", {" DSN=Payroll"}, {}},
    {"blank before equals is part of it", {"DSN =Payroll"}, {}},
    {"string without equals ends parsing", {"DSN=A", "Description", "DBQ=B"}, {{kel::kDsn, "A"}}},
    {"19-character keys never set", {"Dictionary Location=C:\\data", "Data file locations=C:\\data"}, {}},
    {"17-character keyword looked up", {"ReplicationSystem=Yes"}, {{kel::kReplicationSystem, "Yes"}}},
    {"further equals belong to the value", {"Description=a=b"}, {{kel::kDescription, "a=b"}}},
    {"long value cut to 512", {"DBQ=" + k600}, {{kel::kDbq, k600.substr(0, 512)}}},
    {"512 characters kept whole", {"DBQ=" + k512}, {{kel::kDbq, k512}}},
    {"last occurrence wins", {"DSN=A", "OpenMode=1", "DSN=B"}, {{kel::kDsn, "B"}, {kel::kOpenMode, "1"}}},
    {"empty and unknown keywords skipped", {"=x", "Foo=x", "KxTranslate=Auto"}, {{kel::kKxTranslate, "Auto"}}},
    {"Driver accepted", {"Driver=x"}, {{kel::kDriver, "x"}}},
    {"empty value is present", {"DBQ="}, {{kel::kDbq, ""}}},
    {"every written key", {"Description=d", "TranslationDLL=t.dll", "TranslationOption=7"},
     {{kel::kDescription, "d"}, {kel::kTranslationDll, "t.dll"}, {kel::kTranslationOption, "7"}}},
    {"932: a character across byte 512 is left out whole", {"DBQ=" + k511 + kMa}, {{kel::kDbq, k511}}, 932},
    {"932: a character ending at byte 512 is kept", {"DBQ=" + k511.substr(1) + kMa}, {{kel::kDbq, k511.substr(1) + kMa}},
     932},
    {"1252: the same bytes are single characters", {"DBQ=" + k511 + kMa}, {{kel::kDbq, k511 + "\x83"}}, 1252},
    {"932: double-byte values are kept as given", {"DSN=" + kMa + "DATA", "DBQ=C:\\" + kSo + "\\db"},
     {{kel::kDsn, kMa + "DATA"}, {kel::kDbq, "C:\\" + kSo + "\\db"}}, 932},
};

TEST(ParseAttributes, CasesFillExactlyTheExpectedSlots) {
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SetupRecord record;
        // The parser leaves slots it was not given as they were, so the record must start zeroed
        // for absent slots to read as absent and empty.
        std::memset(&record, 0, sizeof record);
        const std::string list = List(c.strings);
        kel::ParseAttributes(list.data(), record, kel::BuiltInCodePage(c.codePage));
        // Walks the whole record rather than the expected list, so a value stored in the wrong
        // slot fails too.
        for (int i = 0; i < kel::kAttributeCount; ++i) {
            const Expect* expected = nullptr;
            for (const Expect& e : c.filled) {
                if (e.index == i) expected = &e;
            }
            if (expected != nullptr) {
                // The present flag is what separates "DBQ=" from no DBQ at all, since the value is
                // empty in both.
                EXPECT_EQ(1, record[i].present) << "slot " << i;
                EXPECT_EQ(expected->value, std::string(record[i].value)) << "slot " << i;
            } else {
                EXPECT_EQ(0, record[i].present) << "slot " << i << " should be absent";
                EXPECT_STREQ("", record[i].value) << "slot " << i;
            }
        }
    }
}

TEST(ParseAttributes, NullListLeavesRecordEmpty) {
    SetupRecord record;
    std::memset(&record, 0, sizeof record);
    kel::ParseAttributes(nullptr, record, kel::BuiltInCodePage(932));
    for (int i = 0; i < kel::kAttributeCount; ++i) EXPECT_EQ(0, record[i].present) << "slot " << i;
}

TEST(ParseAttributes, CutValueStaysTerminatedInsideItsSlot) {
    SetupRecord record;
    // A nonzero fill makes a missing terminator or a stray write visible; in a zeroed record both
    // would pass unnoticed.
    std::memset(&record, 0x7f, sizeof record);
    const std::string list = List({"Description=" + k600});
    kel::ParseAttributes(list.data(), record, kel::BuiltInCodePage(1252));
    // The 512 kept bytes fill indexes 0 to 511, so the terminator sits at 512.
    EXPECT_EQ('\0', record[kel::kDescription].value[512]);
    // DBQ directly follows Description in the key order, so an overrun would land here first.
    EXPECT_EQ(0x7f, static_cast<unsigned char>(record[kel::kDbq].value[0])) << "neighbouring slot was written";
}

TEST(LookupAttributeKey, KeysInTableOrder) {
    // A key's position here is the index it must return, and the mixed letter case shows that case
    // is ignored. The loop reads kAttributeCount entries, so a new attribute needs its name added
    // in the same place. The two 19-character keys are found by this lookup although the parser
    // never sets their slots.
    const char* keys[] = {"DSN",    "DESCRIPTION",    "dbq",               "Dictionary Location", "data file locations",
                          "openmode", "DRIVER", "translationdll", "TRANSLATIONOPTION", "replicationsystem", "KXTRANSLATE"};
    for (int i = 0; i < kel::kAttributeCount; ++i) EXPECT_EQ(i, kel::LookupAttributeKey(keys[i])) << keys[i];
    EXPECT_EQ(-1, kel::LookupAttributeKey(""));
    // The whole name must match; beginning with a known key is not enough.
    EXPECT_EQ(-1, kel::LookupAttributeKey("DSNX"));
    EXPECT_EQ(-1, kel::LookupAttributeKey(nullptr));
}

}  // namespace
