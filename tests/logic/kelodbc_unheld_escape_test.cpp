// Text for the installer's log: what the code page holds stays as it is, every other character is named.
#include <gtest/gtest.h>

#include <string>

#include "dsntool/logic/unheld_escape.h"

namespace {

// Holds Latin-1 (what code page 1252 holds of it is enough here), nothing beyond.
bool Latin1(std::u16string_view character, std::string& bytes) {
    if (character.size() != 1 || character[0] > 0xFF) return false;
    bytes.assign(1, static_cast<char>(character[0]));
    return true;
}

TEST(KelodbcUnheldEscape, NamesEachCharacterTheCodePageCannotHold) {
    const struct {
        std::u16string text;
        std::u16string escaped;
    } cases[] = {
        {u"Payroll", u"Payroll"},
        {u"caf\u00E9", u"caf\u00E9"},
        {u"\u7D66\u4E0E data", u"<U+7D66><U+4E0E> data"},
        {u"a\U0001F600b", u"a<U+1F600>b"},  // a surrogate pair is one character
        {std::u16string(u"x") + char16_t(0xD800) + u"y", u"x<U+D800>y"},  // a lone surrogate is never held
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.escaped, kelodbc::EscapeUnheld(c.text, Latin1));
}

}  // namespace
