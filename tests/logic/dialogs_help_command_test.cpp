// Help viewer command lines: the options, the quoted help file, the working folder and the directories refused.
#include "dialogs/logic/help_command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One call of BuildHelpCommand and its expected result. Where `workingDirectory` is null, the test
// wants the flag cleared and the text empty.
struct CommandCase {
    const char* what;
    uint32_t codePage;
    int32_t helpId;
    const char* installDir;  // null: no installation found
    const char* commandLine;
    const char* workingDirectory;  // null: none
};

// A directory that cannot be quoted reliably is treated like a missing one: the command keeps its
// options and id but loses both the help file argument and the working folder. The refusal depends
// on the code page, as the pairs with byte 0x83 show. In 932 it is a lead byte that would swallow
// the backslash appended next, in 1252 it is a complete character and the directory is accepted.
const CommandCase kCommandCases[] = {
    {"setup dialog help", 1252, 300000, "D:\\App",
     "keyhh -nodx -#mapid 300000 \"D:\\App\\Docs\\nodxdocs.chm>$global_kxhelp\"", "D:\\App\\bin"},
    {"advanced dialog help", 1252, 300001, "C:\\Program Files\\Kel",
     "keyhh -nodx -#mapid 300001 \"C:\\Program Files\\Kel\\Docs\\nodxdocs.chm>$global_kxhelp\"",
     "C:\\Program Files\\Kel\\bin"},
    {"create dialog help", 1252, 300002, "C:\\K",
     "keyhh -nodx -#mapid 300002 \"C:\\K\\Docs\\nodxdocs.chm>$global_kxhelp\"", "C:\\K\\bin"},
    {"negative id in decimal", 1252, -5, "C:\\K",
     "keyhh -nodx -#mapid -5 \"C:\\K\\Docs\\nodxdocs.chm>$global_kxhelp\"", "C:\\K\\bin"},
    {"no installation", 1252, 300000, nullptr, "keyhh -nodx -#mapid 300000", nullptr},
    {"directory with a double quote", 1252, 300000, "C:\\a\" & calc \"", "keyhh -nodx -#mapid 300000", nullptr},
    // C:\ソ: a trail byte that is a backslash stays inside its character.
    {"double-byte directory", 932, 300000, "C:\\\x83\x5C",
     "keyhh -nodx -#mapid 300000 \"C:\\\x83\x5C\\Docs\\nodxdocs.chm>$global_kxhelp\"", "C:\\\x83\x5C\\bin"},
    {"double-byte directory with a double quote", 932, 300000, "C:\\\x83\x5C\"", "keyhh -nodx -#mapid 300000",
     nullptr},
    {"double quote after a lead byte", 932, 300000, "C:\\\x83\" & calc", "keyhh -nodx -#mapid 300000", nullptr},
    // The backslash after a lone lead byte would be read as its second byte: another folder.
    {"directory ending inside a character", 932, 300000, "C:\\K\x83", "keyhh -nodx -#mapid 300000", nullptr},
    {"the same byte in a single-byte page", 1252, 300000, "C:\\K\x83",
     "keyhh -nodx -#mapid 300000 \"C:\\K\x83\\Docs\\nodxdocs.chm>$global_kxhelp\"", "C:\\K\x83\\bin"},
};

TEST(HelpCommand, BuildsTheViewerCommandLineAndFolder) {
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.what);
        kel::HelpCommand command;
        kel::BuildHelpCommand(kel::BuiltInCodePage(c.codePage), c.helpId, c.installDir, command);
        EXPECT_STREQ(c.commandLine, command.commandLine);
        EXPECT_EQ(c.workingDirectory != nullptr, command.hasWorkingDirectory);
        // The folder text must be an empty string when there is no folder, not leftovers of a
        // directory that was refused midway.
        EXPECT_STREQ(c.workingDirectory ? c.workingDirectory : "", command.workingDirectory);
    }
}

TEST(HelpCommand, DirectoryLengthLimitKeepsTheArgumentWhole) {
    // 224 characters fill the 259-character quoted argument exactly; one more would be cut, so it is refused.
    for (std::size_t length : {std::size_t{224}, std::size_t{225}, std::size_t{400}}) {
        SCOPED_TRACE(length);
        // "C:\" supplies three characters, so the directory is exactly `length` long.
        const std::string dir = "C:\\" + std::string(length - 3, 'd');
        kel::HelpCommand command;
        kel::BuildHelpCommand(kel::BuiltInCodePage(1252), 300000, dir.c_str(), command);
        if (length <= kel::kHelpInstallDirMaxChars) {
            const std::string argument = "\"" + dir + "\\Docs\\nodxdocs.chm>$global_kxhelp\"";
            // The two quotes and the 33 characters from "\Docs" to "kxhelp" add 35 to the
            // directory: 224 + 35 = 259.
            EXPECT_EQ(259u, argument.size());
            EXPECT_EQ("keyhh -nodx -#mapid 300000 " + argument, command.commandLine);
            EXPECT_EQ(dir + "\\bin", command.workingDirectory);
            EXPECT_TRUE(command.hasWorkingDirectory);
        } else {
            // At 225 the argument would need 260 characters. The whole argument is dropped, since
            // a cut one would lose its closing quote.
            EXPECT_STREQ("keyhh -nodx -#mapid 300000", command.commandLine);
            EXPECT_FALSE(command.hasWorkingDirectory);
        }
    }
}

// INT32_MIN has the longest decimal form, 11 characters. The longest line is thus 20 characters of
// options, 11 of id, a blank and the 259-character argument, 291 in all, and the command line
// buffer needs room for these and the terminator.
TEST(HelpCommand, LongestIdAndDirectoryAreNotCut) {
    const std::string dir = "C:\\" + std::string(kel::kHelpInstallDirMaxChars - 3, 'x');
    kel::HelpCommand command;
    kel::BuildHelpCommand(kel::BuiltInCodePage(1252), INT32_MIN, dir.c_str(), command);
    const std::string expected =
        "keyhh -nodx -#mapid -2147483648 \"" + dir + "\\Docs\\nodxdocs.chm>$global_kxhelp\"";
    EXPECT_EQ(expected, command.commandLine);
}

}  // namespace
