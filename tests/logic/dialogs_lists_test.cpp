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

// count × 20 bytes of zero-padded name fields, as the name-list request answers.
std::string NameFields(const std::vector<std::string>& names) {
    std::string buffer;
    for (const std::string& name : names) {
        std::string field = name.substr(0, 20);
        field.resize(20, '\0');
        buffer += field;
    }
    return buffer;
}

TEST(DatabaseNames, SystemDatabaseIsLeftOutInAnyLetterCase) {
    const std::string buffer = NameFields({"QUORVANTASYSDB", "my_QuorvantaSysDb_x", "DEMODATA", "quorvantasysdb"});
    EXPECT_EQ(std::vector<std::string>{"DEMODATA"},
              kel::ListableDatabaseNames(buffer.data(), static_cast<uint32_t>(buffer.size()), 4));
}

TEST(DatabaseNames, TwentyCharacterNameWithoutTerminatorIsWhole) {
    const std::string buffer = NameFields({"ABCDEFGHIJKLMNOPQRST", "B"});
    EXPECT_EQ((std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST", "B"}),
              kel::ListableDatabaseNames(buffer.data(), static_cast<uint32_t>(buffer.size()), 2));
}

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
        EXPECT_EQ(c.expected, kel::ListableDatabaseNames(buffer.data(), c.returned, c.count));
    }
}

TEST(DatabaseNames, TrailingBlanksAreRemoved) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"DEMO  \t\r\n", "DEMO"}, {"A B ", "A B"}, {" \t", ""}, {"", ""}, {"X", "X"}};
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        kel::TrimTrailingBlanks(text);
        EXPECT_STREQ(c.out, text) << "from \"" << c.in << "\"";
    }
}

TEST(LocationList, JoinsWithSemicolonsBetween) {
    char out[513];
    ASSERT_TRUE(kel::JoinLocations({"C:\\a", "C:\\b", "C:\\d"}, out, sizeof out));
    EXPECT_STREQ("C:\\a;C:\\b;C:\\d", out);
    ASSERT_TRUE(kel::JoinLocations({"C:\\only"}, out, sizeof out));
    EXPECT_STREQ("C:\\only", out);
    ASSERT_TRUE(kel::JoinLocations({}, out, sizeof out));
    EXPECT_STREQ("", out);
}

TEST(LocationList, RefusesWhatWouldNotFitInsteadOfCutting) {
    char out[513];
    const std::string half(256, 'x');
    // 256 + 1 + 255 = 512 characters fit exactly; one more does not.
    ASSERT_TRUE(kel::JoinLocations({half, std::string(255, 'y')}, out, sizeof out));
    EXPECT_EQ(512u, std::strlen(out));
    EXPECT_FALSE(kel::JoinLocations({half, half}, out, sizeof out));
    EXPECT_STREQ("", out) << "nothing half-joined is left behind";
}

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
        kel::OpenMode mode = kel::kOpenExclusive;
        EXPECT_EQ(c.known, kel::ParseOpenMode(c.value, mode));
        EXPECT_EQ(c.mode, mode);
        if (c.known) {
            EXPECT_STREQ(c.value, kel::OpenModeValue(mode));
        }
    }
}

TEST(CreateOptions, CodePageIsLittleEndianAtBytesFiveAndSix) {
    kel::CreateOptions options{};
    options.securityPolicy = kel::kPolicyDatabase;
    kel::SetCodePage(options, 932);
    uint8_t bytes[10];
    std::memcpy(bytes, &options, sizeof bytes);
    const uint8_t expected[10] = {0, 0, 0, 3, 0, 0xA4, 0x03, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, bytes, sizeof bytes));
}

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
