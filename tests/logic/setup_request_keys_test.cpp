// The keys a request may give: a typo named with the nearest key the setup library reads, Driver refused, and an
// unknown key kept only when asked for, once.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "setup/logic/request_keys.h"

namespace {

using kel::KeyVerdict;
using kel::RequestAttribute;

struct NearCase {
    const char* typed;
    const char* nearest;  // empty: none is near enough
};

const NearCase kNear[] = {
    {"OpenMod", "OpenMode"},                      // a letter left out
    {"openmodee", "OpenMode"},                    // one too many, letter case ignored
    {"Desciption", "Description"},                // one left out inside
    {"Descirption", "Description"},               // two neighbours swapped
    {"KxTranslat", "KxTranslate"},
    {"TranslationDL", "TranslationDLL"},
    {"TranslationOptoin", "TranslationOption"},   // a swap in a 17-byte key
    {"DBQQ", "DBQ"},
    {"DNS", "DSN"},                               // a swap in a short key
    {"Colour", ""},                               // no key near it
    {"Database", ""},
    {"DB", "DBQ"},                                // a short key gets one edit
    {"Drivr", ""},                                // Driver is never suggested: it is refused
    {"X", ""},
};

void PrintTo(const NearCase& c, std::ostream* out) { *out << c.typed; }

class NearestKey : public testing::TestWithParam<NearCase> {};

TEST_P(NearestKey, IsTheReadKeyOneOrTwoEditsAway) {
    EXPECT_EQ(kel::NearestReadKey(GetParam().typed), GetParam().nearest) << GetParam().typed;
}

INSTANTIATE_TEST_SUITE_P(Typos, NearestKey, testing::ValuesIn(kNear));

struct KeysCase {
    const char* name;
    std::vector<RequestAttribute> request;
    bool keepUnknown;
    KeyVerdict verdict;
    std::string reasonHolds;
};

const KeysCase kKeys[] = {
    {"every key read", {{"DSN", "A"}, {"dbq", "X"}, {"OpenMode", "1"}, {"KxTranslate", "Auto"}}, false,
     KeyVerdict::Read, ""},
    {"typo named with the nearest", {{"DSN", "A"}, {"OpenMod", "1"}}, false, KeyVerdict::Unknown,
     "OpenMod: did you mean OpenMode?"},
    {"unknown key with none near", {{"DSN", "A"}, {"Colour", "blue"}}, false, KeyVerdict::Unknown,
     "Colour: the setup library reads no such key (it reads DSN, Description, DBQ, OpenMode, TranslationDLL"},
    {"the first unknown key is named", {{"Colour", "blue"}, {"OpenMod", "1"}}, false, KeyVerdict::Unknown, "Colour:"},
    {"unknown key kept when asked", {{"DSN", "A"}, {"Colour", "blue"}}, true, KeyVerdict::Read, ""},
    {"kept key given twice", {{"Colour", "blue"}, {"colour", "red"}}, true, KeyVerdict::Refused,
     "the key colour is given twice"},
    {"Driver refused", {{"DSN", "A"}, {"Driver", "C:\\evil.dll"}}, false, KeyVerdict::Refused,
     "Driver: the setup library ignores Driver in a request"},
    {"Driver refused when unknown keys are kept", {{"DRIVER", "x"}}, true, KeyVerdict::Refused, "leave Driver out"},
    {"control character in a key shown as a number", {{"Open\x01Mode", "1"}}, false, KeyVerdict::Unknown,
     "Open<0x01>Mode:"},
};

void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }

class RequestKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(RequestKeys, GiveTheVerdictAndItsReason) {
    const KeysCase& c = GetParam();
    const kel::KeyCheck check = kel::CheckRequestKeys(c.request, c.keepUnknown, kel::BuiltInCodePage(1252));
    EXPECT_EQ(check.verdict, c.verdict) << c.name << ": " << check.reason;
    if (c.reasonHolds.empty()) {
        EXPECT_EQ(check.reason, "") << c.name;
    } else {
        EXPECT_NE(check.reason.find(c.reasonHolds), std::string::npos)
            << c.name << ": expected a reason holding \"" << c.reasonHolds << "\", got \"" << check.reason << "\"";
    }
    EXPECT_EQ(check.reason.find_first_of("\r\n"), std::string::npos) << c.name << ": not one line";
}

INSTANTIATE_TEST_SUITE_P(Rules, RequestKeys, testing::ValuesIn(kKeys));

}  // namespace
