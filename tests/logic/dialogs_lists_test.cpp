// Pure pieces of the setup dialogs: database name lists, joined locations, open modes, create options and
// the create status messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/logic/create_options.h"
#include "dialogs/logic/create_status.h"
#include "dialogs/logic/database_names.h"
#include "dialogs/logic/location_list.h"
#include "dialogs/logic/open_mode.h"
#include "resources/cfg.h"

namespace {

// In 1252 each byte is a character of its own. In 932 a lead byte such as 0x83 forms one character
// with the byte behind it, so the same bytes can give different results under the two pages.
const kel::CodePage kAnsi = kel::BuiltInCodePage(1252);
const kel::CodePage kJapanese = kel::BuiltInCodePage(932);

// count × 20 bytes of zero-padded name fields, as the name-list request answers.
std::string NameFields(const std::vector<std::string>& names) {
    std::string buffer;
    for (const std::string& name : names) {
        // Longer names are cut to 20 bytes and shorter ones padded. A name of exactly 20 bytes
        // leaves no zero in its field, so the next field follows directly.
        std::string field = name.substr(0, 20);
        field.resize(20, '\0');
        buffer += field;
    }
    return buffer;
}

TEST(DatabaseNames, SystemDatabaseIsLeftOutInAnyLetterCase) {
    // The second name shows that the system name is matched anywhere within a field, not only as
    // the whole name. A user database that merely contains it is left out as well.
    const std::string buffer = NameFields({"QUORVANTASYSDB", "my_QuorvantaSysDb_x", "DEMODATA", "quorvantasysdb"});
    EXPECT_EQ(std::vector<std::string>{"DEMODATA"},
              kel::ListableDatabaseNames(kAnsi, buffer.data(), static_cast<uint32_t>(buffer.size()), 4));
}

TEST(DatabaseNames, TwentyCharacterNameWithoutTerminatorIsWhole) {
    // The first field has no terminator, so reading it as a C string would run on into "B". The
    // reader has to stop after 20 bytes.
    const std::string buffer = NameFields({"ABCDEFGHIJKLMNOPQRST", "B"});
    EXPECT_EQ((std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST", "B"}),
              kel::ListableDatabaseNames(kAnsi, buffer.data(), static_cast<uint32_t>(buffer.size()), 2));
}

// In code page 932 a second byte can be any ASCII letter: 0x83 0x51 is one character, not a lead byte and "Q".
TEST(DatabaseNames, DoubleByteNamesByCharacter) {
    // The search for the system name must step by characters. In 932 the bytes 0x83 0x51 use up
    // the "Q", leaving "UORVANTASYSDB", which does not match, while 0x83 0x7D ahead of the "Q"
    // leaves the name complete and it is dropped. A lone lead byte in the field's 20th place is
    // removed, because its second byte did not fit: 19 characters remain.
    struct Case {
        const char* what;
        uint32_t codePage;
        std::string field;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"second byte that looks like Q starts no system name", 932, "\x83QUORVANTASYSDB", {"\x83QUORVANTASYSDB"}},
        {"the same bytes in a single-byte page", 1252, "\x83QUORVANTASYSDB", {}},
        {"system name after a double-byte character", 932, "\x83\x7DQUORVANTASYSDB", {}},
        {"name with braces and backslashes as second bytes", 932, "\x83\x7D\x83\x7B\x83\x5C",
         {"\x83\x7D\x83\x7B\x83\x5C"}},
        {"full field ending inside a character", 932, "ABCDEFGHIJKLMNOPQRS\x83", {"ABCDEFGHIJKLMNOPQRS"}},
        {"full field ending in a whole character", 932, "ABCDEFGHIJKLMNOPQR\x83\x7D", {"ABCDEFGHIJKLMNOPQR\x83\x7D"}},
        {"full field ending in that byte in a single-byte page", 1252, "ABCDEFGHIJKLMNOPQRS\x83",
         {"ABCDEFGHIJKLMNOPQRS\x83"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string buffer = NameFields({c.field});
        EXPECT_EQ(c.expected, kel::ListableDatabaseNames(kel::BuiltInCodePage(c.codePage), buffer.data(),
                                                         static_cast<uint32_t>(buffer.size()), 1));
    }
}

// A field is listed while its start, index × 20, lies below the returned size and its index below
// the count. The third field starts at 40, so 40 returned bytes leave it out and 41 include it.
// Whichever limit is reached first ends the list.
TEST(DatabaseNames, StopsAtTheReturnedBytesAndAtTheCount) {
    const std::string buffer = NameFields({"A", "B", "C"});
    struct Case {
        uint32_t returned;
        uint32_t count;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {60, 3, {"A", "B", "C"}},
        {40, 3, {"A", "B"}},
        {41, 3, {"A", "B", "C"}},  // a partial field still starts below the returned size
        {60, 2, {"A", "B"}},
        {0, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "returned " << c.returned << ", count " << c.count);
        EXPECT_EQ(c.expected, kel::ListableDatabaseNames(kAnsi, buffer.data(), c.returned, c.count));
    }
}

TEST(DatabaseNames, TrailingBlanksAreRemoved) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"DEMO  \t\r\n", "DEMO"}, {"A B ", "A B"}, {" \t", ""}, {"", ""}, {"X", "X"}};
    for (const Case& c : cases) {
        // The function trims in place, so the literal is first copied into writable memory. Text
        // made up of blanks only must shrink to an empty string without stepping in front of the
        // buffer.
        char text[32];
        std::strcpy(text, c.in);
        kel::TrimTrailingBlanks(text);
        EXPECT_STREQ(c.out, text) << "from \"" << c.in << "\"";
    }
}

TEST(LocationList, JoinsWithSemicolonsBetween) {
    // Room for 512 characters and the terminator.
    char out[513];
    ASSERT_TRUE(kel::JoinLocations(kAnsi, {"C:\\a", "C:\\b", "C:\\d"}, out, sizeof out));
    EXPECT_STREQ("C:\\a;C:\\b;C:\\d", out);
    ASSERT_TRUE(kel::JoinLocations(kAnsi, {"C:\\only"}, out, sizeof out));
    EXPECT_STREQ("C:\\only", out);
    // An empty list is a success with an empty text. The text alone does not tell it from a
    // refusal, so callers must look at the return value.
    ASSERT_TRUE(kel::JoinLocations(kAnsi, {}, out, sizeof out));
    EXPECT_STREQ("", out);
}

TEST(LocationList, RefusesWhatWouldNotFitInsteadOfCutting) {
    char out[513];
    const std::string half(256, 'x');
    // 256 + 1 + 255 = 512 characters fit exactly; one more does not.
    ASSERT_TRUE(kel::JoinLocations(kAnsi, {half, std::string(255, 'y')}, out, sizeof out));
    EXPECT_EQ(512u, std::strlen(out));
    // 256 + 1 + 256 = 513 characters, one too many. Cutting would leave a wrong but plausible last
    // path, so the join fails as a whole and clears the output.
    EXPECT_FALSE(kel::JoinLocations(kAnsi, {half, half}, out, sizeof out));
    EXPECT_STREQ("", out) << "nothing half-joined is left behind";
}

TEST(LocationList, DoubleByteEntriesStayWholeAndApart) {
    // The middle case drops the lone lead byte of the first entry before the separator is added.
    // In 1252 the same byte is a character and stays.
    struct Case {
        const char* what;
        uint32_t codePage;
        std::vector<std::string> entries;
        const char* joined;
    };
    const Case cases[] = {
        {"second bytes that look like separators", 932, {"C:\\\x83\x5C", "D:\\\x83\x7D"},
         "C:\\\x83\x5C;D:\\\x83\x7D"},
        // The ";" after a lone lead byte would become its second byte, running the two entries together.
        {"entry ending inside a character", 932, {"C:\\a\x83", "D:\\b"}, "C:\\a;D:\\b"},
        {"that byte in a single-byte page", 1252, {"C:\\a\x83", "D:\\b"}, "C:\\a\x83;D:\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char out[513];
        ASSERT_TRUE(kel::JoinLocations(kel::BuiltInCodePage(c.codePage), c.entries, out, sizeof out));
        EXPECT_STREQ(c.joined, out);
    }
    char out[513];
    // 255 double-byte characters, ";" and 1 byte: 512 bytes fit exactly; a second byte more does not.
    std::string wide;
    // 255 characters of two bytes are 510 bytes. With the separator and "x" that makes 512, with
    // "xy" 513: the limit counts bytes, not characters.
    for (int i = 0; i < 255; ++i) wide += "\x83\x7D";
    EXPECT_TRUE(kel::JoinLocations(kJapanese, {wide, "x"}, out, sizeof out));
    EXPECT_EQ(512u, std::strlen(out));
    EXPECT_FALSE(kel::JoinLocations(kJapanese, {wide, "xy"}, out, sizeof out));
}

// The text is compared as a whole and not converted to a number, so "00", " 0" and "-1 " are
// unknown although a number parser would accept them.
TEST(OpenMode, ExactValuesOnly) {
    struct Case {
        const char* value;
        bool known;
        kel::OpenMode mode;
    };
    const Case cases[] = {
        {"0", true, kel::kOpenNormal},   {"-1", true, kel::kOpenAccelerated}, {"1", true, kel::kOpenReadOnly},
        {"-4", true, kel::kOpenExclusive}, {"2", false, kel::kOpenNormal},    {"00", false, kel::kOpenNormal},
        {" 0", false, kel::kOpenNormal},  {"", false, kel::kOpenNormal},      {"-1 ", false, kel::kOpenNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts at a mode other than normal, so the unknown values show that a failed parse sets
        // the mode to normal and does not leave the caller's value in place.
        kel::OpenMode mode = kel::kOpenExclusive;
        EXPECT_EQ(c.known, kel::ParseOpenMode(c.value, mode));
        EXPECT_EQ(c.mode, mode);
        // Known values must survive the way back, so a mode that was read can be written again
        // with the same text.
        if (c.known) {
            EXPECT_STREQ(c.value, kel::OpenModeValue(mode));
        }
    }
}

// Counting from 0, the code page takes bytes 5 and 6: 932 is 0x03A4, so 0xA4 comes first and 0x03
// second. The 3 in byte 3 is the security policy.
TEST(CreateOptions, CodePageIsLittleEndianAtBytesFiveAndSix) {
    kel::CreateOptions options{};
    options.securityPolicy = kel::kPolicyDatabase;
    kel::SetCodePage(options, 932);
    uint8_t bytes[10];
    // Compares the raw bytes and not the members, because the positions are what matters: a member
    // added, moved or padded differently fails here.
    std::memcpy(bytes, &options, sizeof bytes);
    const uint8_t expected[10] = {0, 0, 0, 3, 0, 0xA4, 0x03, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, bytes, sizeof bytes));
}

// The bound flag decides between two texts for status 2313 and leaves the icon a warning. Statuses
// without a text of their own, here 222 and 2302, fall back to the general create error, and only
// there is the status text to be appended, since the general message does not say what went wrong.
TEST(CreateStatus, EachStatusHasItsMessageAndIcon) {
    struct Case {
        uint32_t status;
        bool bound;
        uint32_t stringId;
        kel::MessageIcon icon;
        bool statusText;
    };
    const Case cases[] = {
        {2303, false, IDS_ERR_NAME_NOT_UNIQUE, kel::MessageIcon::Error, false},
        {2305, true, IDS_ERR_NO_DICTIONARY_PATH, kel::MessageIcon::Error, false},
        {2313, true, IDS_ERR_BOUND_SHARED_DICTIONARY, kel::MessageIcon::Warning, false},
        {2313, false, IDS_ERR_DICTIONARY_SHARED, kel::MessageIcon::Warning, false},
        {290, false, IDS_DICTIONARY_EXISTS, kel::MessageIcon::Information, false},
        {222, false, IDS_ERR_CREATE_DATABASE, kel::MessageIcon::Error, true},
        {2302, true, IDS_ERR_CREATE_DATABASE, kel::MessageIcon::Error, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << (c.bound ? " bound" : " unbound"));
        const kel::CreateStatusMessage m = kel::MessageForCreateStatus(c.status, c.bound);
        EXPECT_EQ(c.stringId, m.stringId);
        EXPECT_EQ(c.icon, m.icon);
        EXPECT_EQ(c.statusText, m.appendStatusText);
    }
}

}  // namespace
