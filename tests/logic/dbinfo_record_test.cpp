// Byte layout of the database information record and the name-list block, and bounds on malformed answers.
#include "engine/logic/dbinfo_record.h"
#include "engine/logic/function_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Ten different values, so an option byte that is dropped, shifted or swapped changes the expected
// dump.
const std::uint8_t kOptions[10] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};

// Turns each byte into two lower-case hex digits and a blank (0xAA becomes "aa "), so a failed
// comparison prints two dumps that can be read side by side. The high nibble comes first.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// Builds a request record for the tests below. `a` and `b` are field lengths given apart from the
// texts, so a text may be shorter or longer than its field, while the name's length is its own
// strlen. With a name of n characters the offsets are: name text at 16, locations text at 19 + n,
// dictionary text at 22 + n + a, and the total is 23 + n + a + b. The tests poke bytes at these
// offsets directly, so a layout change breaks them too.
Bytes Pack(const char* name, const char* locations, std::size_t a, const char* dictionary, std::size_t b) {
    InfoRecordLayout layout;
    EXPECT_TRUE(ComputeInfoRecordLayout(std::strlen(name), a, b, &layout));
    // The buffer has exactly the computed size and starts as 0xEE, so a byte the packer fails to
    // write shows up as "ee" in a dump.
    Bytes record(layout.total, 0xEE);
    EXPECT_TRUE(PackInfoRecord({name, kOptions, locations, a, dictionary, b}, record.data(), record.size()));
    return record;
}

// Each section starts with a 16-bit little-endian length that counts itself and the terminator, so
// it is the text's field length plus 3: 3 + 3 = 6 for the name, 11 + 3 = 14 for the locations, 0 +
// 3 = 3 for the empty dictionary. The size is 23 + 3 + 11 + 0 = 37.
TEST(InfoRecordPacking, CreateRequestOfThirtySevenBytes) {
    const Bytes record = Pack("abc", "C:\\data\\one", 11, "", 0);
    const Bytes expected = {
        11, 0, 0, 0,                                                  // A, B
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,   // options
        6, 0, 'a', 'b', 'c', 0,                                       // name section
        14, 0, 'C', ':', '\\', 'd', 'a', 't', 'a', '\\', 'o', 'n', 'e', 0,  // data file locations section
        3, 0, 0};                                                     // dictionary section
    ASSERT_EQ(37u, expected.size());
    EXPECT_EQ(Hex(expected), Hex(record));
}

// An empty text does not remove its section: the length word 3 and the terminator remain, so the
// sections behind it still sit at the computed offsets.
TEST(InfoRecordPacking, EmptyNameKeepsItsSection) {
    const Bytes record = Pack("", "", 0, "D:\\dict", 7);
    const Bytes expected = {0, 0, 7, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                            3, 0, 0,           // name section: length and terminator only
                            3, 0, 0,           // empty locations
                            10, 0, 'D', ':', '\\', 'd', 'i', 'c', 't', 0};
    EXPECT_EQ(Hex(expected), Hex(record));
}

// A text shorter than its field is padded with zeros; one as long or longer fills it with no terminator inside.
TEST(InfoRecordPacking, TextFieldsHoldExactlyTheirLength) {
    struct Case {
        const char* text;
        std::size_t field;
        Bytes bytes;  // the field and the terminator byte behind it
    } cases[] = {
        {"ab", 5, {'a', 'b', 0, 0, 0, 0}},
        {"abcde", 5, {'a', 'b', 'c', 'd', 'e', 0}},
        {"abcdefgh", 5, {'a', 'b', 'c', 'd', 'e', 0}},
        {"", 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" in a field of " + std::to_string(c.field));
        const Bytes locations = Pack("n", c.text, c.field, "", 0);
        // With the one-character name the locations text starts at 19 + 1 = 20. The slice takes
        // `field` bytes plus the terminator, hence the end at 21 + field.
        EXPECT_EQ(Hex(c.bytes), Hex(Bytes(locations.begin() + 20, locations.begin() + 21 + c.field)));
        // With empty locations the dictionary text starts at 22 + 1 + 0 = 23 and its terminator is
        // the record's last byte, so the slice runs to the end.
        const Bytes dictionary = Pack("n", "", 0, c.text, c.field);
        EXPECT_EQ(Hex(c.bytes), Hex(Bytes(dictionary.begin() + 23, dictionary.end())));
    }
}

TEST(InfoRecordPacking, LengthsBeyondSixteenBitsAreRefused) {
    InfoRecordLayout layout;
    // The largest accepted lengths: 0xFFFC + 3 is 0xFFFF, the most the name section's length word
    // can hold, and A and B are themselves 16-bit fields. The total is far beyond 16 bits, so it
    // must be kept in a wider type.
    EXPECT_TRUE(ComputeInfoRecordLayout(0xFFFC, 0xFFFF, 0xFFFF, &layout));
    EXPECT_EQ(23u + 0xFFFC + 0xFFFF + 0xFFFF, layout.total);
    EXPECT_FALSE(ComputeInfoRecordLayout(0xFFFD, 0, 0, &layout)) << "n + 3 must fit 16 bits";
    EXPECT_FALSE(ComputeInfoRecordLayout(0, 0x10000, 0, &layout));
    EXPECT_FALSE(ComputeInfoRecordLayout(0, 0, 0x10000, &layout));
}

TEST(InfoRecordPacking, ShortBufferIsLeftUntouched) {
    // One byte less than the 37 this request needs. The size has to be checked before the first
    // write, because a refused call must leave every 0xEE in place.
    Bytes record(36, 0xEE);
    EXPECT_FALSE(PackInfoRecord({"abc", kOptions, "C:\\data\\one", 11, "", 0}, record.data(), record.size()));
    EXPECT_EQ(Bytes(36, 0xEE), record);
}

// Destinations of an answer, each with guard bytes behind its capacity.
struct Answer {
    // The vectors are this much larger than the capacity passed on, so a small overrun lands in
    // memory the test owns and can be inspected.
    static constexpr std::size_t kGuard = 8;
    // Both lengths start at a value that no case here answers, so a length that was never stored
    // fails the comparison.
    std::uint32_t locationsLength = 0xDEAD;
    std::uint32_t dictionaryLength = 0xDEAD;
    std::uint8_t options[10] = {};
    std::vector<char> name, locations, dictionary;
    std::size_t nameCapacity, locationsCapacity, dictionaryCapacity;

    Answer(std::size_t nameCap, std::size_t locationsCap, std::size_t dictionaryCap)
        : name(nameCap + kGuard, '#'), locations(locationsCap + kGuard, '#'), dictionary(dictionaryCap + kGuard, '#'),
          nameCapacity(nameCap), locationsCapacity(locationsCap), dictionaryCapacity(dictionaryCap) {}

    // `nameSent` is the name length of the request and not of the answer, because the position of
    // the locations depends on it. The record is passed with its real size, which bounds what may
    // be read.
    void Unpack(const Bytes& record, std::size_t nameSent, std::uint32_t codePage = 1252) {
        UnpackInfoAnswer(kel::BuiltInCodePage(codePage), record.data(), record.size(), nameSent,
                         {&locationsLength, &dictionaryLength, options, name.data(), nameCapacity, locations.data(),
                          locationsCapacity, dictionary.data(), dictionaryCapacity});
    }
    // Checks the bytes from `capacity` to the end of the buffer. With capacity 5 these are bytes 5
    // to 12.
    static bool GuardIntact(const std::vector<char>& buffer, std::size_t capacity) {
        for (std::size_t i = capacity; i < buffer.size(); ++i)
            if (buffer[i] != '#') return false;
        return true;
    }
    void ExpectGuardsIntact() const {
        EXPECT_TRUE(GuardIntact(name, nameCapacity)) << "name written beyond its capacity";
        EXPECT_TRUE(GuardIntact(locations, locationsCapacity)) << "locations written beyond their capacity";
        EXPECT_TRUE(GuardIntact(dictionary, dictionaryCapacity)) << "dictionary written beyond its capacity";
    }
};

// With n = 4 the locations are at 19 + 4 = 23. The answer shortens A from 20 to 6, so the
// dictionary moves to 22 + 4 + 6 = 32, inside the 20 bytes that were sent for the locations; by
// the sent A it would be at 46. The copies of 7 and 5 bytes include the terminators.
TEST(InfoAnswerUnpacking, WellFormedAnswerComesBack) {
    // The engine answers in the request's layout: A = 20, B = 10, its own spelling of the name.
    Bytes record = Pack("demo", "", 20, "", 10);
    std::memcpy(&record[16], "DEMO", 4);
    WriteLittle16(&record[0], 6);
    WriteLittle16(&record[2], 4);
    record[4] = 0x5A;
    std::memcpy(&record[19 + 4], "C:\\dat", 7);
    std::memcpy(&record[22 + 4 + 6], "D:\\x", 5);
    Answer answer(5, 21, 11);
    answer.Unpack(record, 4);
    EXPECT_EQ(6u, answer.locationsLength);
    EXPECT_EQ(4u, answer.dictionaryLength);
    EXPECT_EQ(0x5A, answer.options[0]);
    EXPECT_STREQ("DEMO", answer.name.data());
    EXPECT_STREQ("C:\\dat", answer.locations.data());
    EXPECT_STREQ("D:\\x", answer.dictionary.data()) << "dictionary is read behind the answered A, not the sent one";
    answer.ExpectGuardsIntact();
}

// With n = 2 the name text is at 16 and the locations at 21. The eight bytes written from 16 on
// put "F" at 21, "G" at 22 and the terminator at 23, so reading the locations yields "FG".
TEST(InfoAnswerUnpacking, LocationsFollowTheNameSentNotTheAnswer) {
    Bytes record = Pack("ab", "", 8, "", 4);
    // The answer claims a longer name; its text still runs into the locations' place.
    std::memcpy(&record[16], "ABCDEFG", 8);
    Answer answer(3, 9, 5);
    answer.Unpack(record, 2);
    EXPECT_STREQ("AB", answer.name.data()) << "name cut to the length sent";
    EXPECT_STREQ("FG", answer.locations.data()) << "locations read at 19 + n of the name sent";
    answer.ExpectGuardsIntact();
}

// Texts longer than their buffers are cut, in code page 932 never between a character's two bytes.
TEST(InfoAnswerUnpacking, CutTextsEndOnACharacterBoundary) {
    struct Case {
        const char* what;
        std::uint32_t codePage;
        const char* answered;  // 6 bytes of locations, into a buffer of 5 (4 bytes and the terminator)
        const char* expected;
    } cases[] = {
        {"cut would fall inside \\x83\\x7D", 932, "abc\x83\x7Dz", "abc"},
        {"cut falls between characters", 932, "ab\x83\x7D\x83\x5C", "ab\x83\x7D"},
        {"the same bytes in a single-byte page", 1252, "abc\x83\x7Dz", "abc\x83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes record = Pack("nm", "", 6, "", 2);
        // The name "nm" has two characters, so the locations text starts at 19 + 2 = 21. All six
        // bytes are filled; it is the buffer's limit of 4 bytes that cuts the text.
        std::memcpy(&record[19 + 2], c.answered, 6);
        Answer answer(3, 5, 3);
        answer.Unpack(record, 2, c.codePage);
        EXPECT_STREQ(c.expected, answer.locations.data());
        answer.ExpectGuardsIntact();
    }
}

// With n = 2 the dictionary is read at 24 + A, a position the answer controls. A = 13 gives 37,
// beyond the 31 bytes, and the text must come back empty. A = 4 gives 28, leaving three bytes, of
// which the buffer of 3 takes two. A = 6 gives 30, the last byte, and yields "x" although the
// answered B is 0: the text's end is found from the record and the buffer, not from B.
TEST(InfoAnswerUnpacking, MalformedAnswersStayInBounds) {
    struct Case {
        const char* what;
        std::uint16_t answeredA;
        std::uint16_t answeredB;
        bool fillTexts;  // texts without terminators up to the record's end
        const char* locations;
        const char* dictionary;
    } cases[] = {
        {"A points far past the record", 0xFFFF, 0, false, "", ""},
        {"A points just past the record", 13, 0, false, "", ""},
        {"B larger than the record", 4, 0xFFFF, false, "", ""},
        {"no terminators anywhere", 4, 4, true, "xxxx", "xx"},
        {"dictionary at the record's last byte", 6, 0, true, "xxxx", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes record = Pack("nm", "", 4, "", 2);  // 16 + 3 + 2 + 4 + 1 + 2 + 2 + 1 = 31 bytes
        ASSERT_EQ(31u, record.size());
        WriteLittle16(&record[0], c.answeredA);
        WriteLittle16(&record[2], c.answeredB);
        // Overwrites everything behind the options, including the section lengths and terminators,
        // so only the record's size and the capacities can stop the copies.
        if (c.fillTexts) std::memset(&record[16], 'x', record.size() - 16);
        Answer answer(3, 5, 3);
        answer.Unpack(record, 2);
        // The lengths are reported as answered, even 0xFFFF. They may exceed both the record and
        // the buffers, so they say nothing about how much text was copied.
        EXPECT_EQ(c.answeredA, answer.locationsLength);
        EXPECT_EQ(c.answeredB, answer.dictionaryLength);
        EXPECT_STREQ(c.locations, answer.locations.data());
        EXPECT_STREQ(c.dictionary, answer.dictionary.data());
        answer.ExpectGuardsIntact();
    }
}

TEST(InfoAnswerUnpacking, TextsAreCutToCapacityLessOne) {
    Bytes record = Pack("n", "0123456789", 10, "abcdefghij", 10);
    // The terminator counts toward the capacity: 4 leaves room for "012", and 1 leaves room for
    // the terminator alone.
    Answer answer(2, 4, 1);
    answer.Unpack(record, 1);
    EXPECT_STREQ("012", answer.locations.data());
    EXPECT_STREQ("", answer.dictionary.data());
    answer.ExpectGuardsIntact();
}

TEST(InfoAnswerUnpacking, ZeroCapacityReceivesNothing) {
    Bytes record = Pack("n", "abc", 3, "def", 3);
    Answer answer(2, 0, 0);
    answer.Unpack(record, 1);
    // Even a terminator would be a write too many for a capacity of 0, so the first byte must keep
    // its filler. The name is still delivered, so the empty buffers do not abort the unpacking.
    EXPECT_EQ('#', answer.locations[0]);
    EXPECT_EQ('#', answer.dictionary[0]);
    EXPECT_STREQ("n", answer.name.data());
}

// The block is a 16-bit length, the capacity's bytes and one closing byte: 2 + 40 + 1 = 43. Only
// the first 20 bytes of the caller's buffer are sent along, at offsets 2 to 21, and the other 21
// bytes must be cleared.
TEST(NameListBlock, RequestCarriesCapacityAndSeed) {
    std::vector<char> caller(40);
    for (std::size_t i = 0; i < caller.size(); ++i) caller[i] = static_cast<char>('A' + i);
    ASSERT_EQ(43u, NameListBlockSize(40));
    Bytes block(43, 0xEE);
    PackNameListRequest(40, caller.data(), block.data());
    EXPECT_EQ(40, ReadLittle16(&block[0]));
    EXPECT_EQ(0, std::memcmp(&block[2], caller.data(), 20));
    EXPECT_EQ(Bytes(21, 0), Bytes(block.begin() + 22, block.end())) << "bytes behind the seed are zero";
}

TEST(NameListBlock, SmallAndHugeCapacities) {
    std::vector<char> caller(5, 'z');
    Bytes small(NameListBlockSize(5), 0xEE);
    PackNameListRequest(5, caller.data(), small.data());
    // With a capacity of 5 the seed shrinks from 20 bytes to 5.
    EXPECT_EQ(Hex({5, 0, 'z', 'z', 'z', 'z', 'z', 0}), Hex(small)) << "a seed never reads past the caller's capacity";

    // 80000 bytes, above the 65535 a 16-bit field can express. Simple truncation would announce
    // 14464 instead.
    const std::uint32_t huge = 20 * 4000;
    std::vector<char> big(huge, 0);
    Bytes block(NameListBlockSize(huge), 0xEE);
    PackNameListRequest(huge, big.data(), block.data());
    EXPECT_EQ(0xFFFF, ReadLittle16(&block[0])) << "capacity beyond 16 bits announced as the most the field holds";
}

// An answered length of 41 would also copy the block's closing byte and overrun the caller's 40,
// so the returned count is the smaller of the answer and the capacity.
TEST(NameListBlock, AnswerLengthIsCappedByCapacity) {
    struct Case {
        std::uint16_t answered;
        std::uint32_t expected;
    } cases[] = {{0, 0}, {20, 20}, {40, 40}, {41, 40}, {0xFFFF, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE("answered " + std::to_string(c.answered));
        Bytes block(NameListBlockSize(40));
        WriteLittle16(&block[0], c.answered);
        for (std::size_t i = 2; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>('a' + (i - 2) % 20);
        std::vector<char> caller(40 + 4, '#');
        EXPECT_EQ(c.expected, UnpackNameListAnswer(block.data(), 40, caller.data()));
        for (std::size_t i = 0; i < caller.size(); ++i) {
            // Bytes behind the returned count keep their filler, also within the capacity: after
            // an answer of 20, bytes 20 to 39 are untouched. Callers must therefore go by the
            // count and not look for a terminator.
            const char want = i < c.expected ? static_cast<char>('a' + i % 20) : '#';
            ASSERT_EQ(want, caller[i]) << "byte " << i;
        }
    }
}

// An entry ends the table only if both names are empty and its id equals its own index. Here entry
// 3 meets both conditions, so the count is 3 and leaves out the end entry itself. Null names count
// as empty.
TEST(FunctionTableEnd, EndsAtMatchingIdWithEmptyNames) {
    EngineFunctionEntry table[] = {
        {L"First", L"_First@4", 0, nullptr},
        {L"", L"", 7, nullptr},    // empty names but the wrong id: not the end
        {L"Third", L"", 2, nullptr},  // right id but a name: not the end
        {L"", L"", 3, nullptr},
    };
    EXPECT_EQ(3u, CountTableEntries(table, 4));
    EXPECT_EQ(2u, CountTableEntries(table, 2)) << "a table without its end is bounded by its capacity";
    const EngineFunctionEntry nullNames = {nullptr, nullptr, 0, nullptr};
    EXPECT_TRUE(IsTableEnd(nullNames, 0));
}

}  // namespace
}  // namespace kel
