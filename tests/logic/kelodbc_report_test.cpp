// What list, show and drivers print: aligned columns with wide characters, and JSON and TSV that keep every byte.
#include <gtest/gtest.h>

#include "dsntool/logic/default_driver.h"
#include "dsntool/logic/installer_codes.h"
#include "dsntool/logic/report.h"

namespace {

using kelodbc::DataSourceRow;
using kelodbc::Format;

// Padding has to count display columns, not bytes. The name column is as wide as "Payroll2", 8
// columns plus a gap of 2. "給与" takes 6 bytes but 4 columns, so 6 blanks follow it. The last
// column gets no padding.
TEST(KelodbcReport, TextColumnsLineUpWithWideCharacters) {
    // "給与" is two characters of two columns each.
    const std::vector<DataSourceRow> rows = {{"\xE7\xB5\xA6\xE4\xB8\x8E", "user", "Kel", {}},
                                             {"Payroll2", "system", "Other", {}, "orphan"}};
    // The first row gives no state and is expected to print as "installed"; only the second row
    // names one.
    const std::string text = kelodbc::RenderList(rows, Format::Text);
    EXPECT_EQ("NAME      SCOPE   DRIVER  STATE\n"
              "\xE7\xB5\xA6\xE4\xB8\x8E      user    Kel     installed\n"
              "Payroll2  system  Other   orphan\n",
              text);
    EXPECT_EQ("[\n  {\"name\": \"\xE7\xB5\xA6\xE4\xB8\x8E\", \"scope\": \"user\", \"driver\": \"Kel\", \"state\": \"installed\"},\n"
              "  {\"name\": \"Payroll2\", \"scope\": \"system\", \"driver\": \"Other\", \"state\": \"orphan\"}\n]\n",
              kelodbc::RenderList(rows, Format::Json));
}

TEST(KelodbcReport, JsonAndTsvEscapeWhatWouldBreakARecord) {
    // One row carries every character that needs care: a quote, a tab, a newline, a backslash and
    // a control byte.
    DataSourceRow row{"A\"b", "user", "Kel", {{"Description", "tab\there\nline\\"}, {"DBQ", "\x01"}}};
    // Unlike the list, show prints a single object with the keys nested, in the row's order:
    // Description stays ahead of DBQ.
    EXPECT_EQ("{\"name\": \"A\\\"b\", \"scope\": \"user\", \"driver\": \"Kel\", \"state\": \"installed\", \"keys\": {\"Description\": "
              "\"tab\\there\\nline\\\\\", \"DBQ\": \"\\u0001\"}}\n",
              kelodbc::RenderShow(row, Format::Json));
    // TSV writes one record per key and repeats name, scope and driver. Tab, newline and backslash
    // are escaped; the quote and byte 0x01 pass through unchanged.
    EXPECT_EQ("name\tscope\tdriver\tkey\tvalue\n"
              "A\"b\tuser\tKel\tDescription\ttab\\there\\nline\\\\\n"
              "A\"b\tuser\tKel\tDBQ\t\x01\n",
              kelodbc::RenderShow(row, Format::Tsv));
    // With no rows the brackets close on one line, so a script still gets a valid, empty array.
    EXPECT_EQ("[]\n", kelodbc::RenderList({}, Format::Json));
}

TEST(KelodbcReport, DriversInEachFormat) {
    const std::vector<kelodbc::DriverRow> rows = {{"Kel", "2", "C:\\Kel\\kelodbc.dll", "C:\\Kel\\kelsetup.dll"}};
    // The library path is 18 characters plus a gap of 2, so the 14-character heading above it is
    // followed by 6 blanks.
    EXPECT_EQ("DRIVER  USAGE  DRIVER LIBRARY      SETUP LIBRARY\n"
              "Kel     2      C:\\Kel\\kelodbc.dll  C:\\Kel\\kelsetup.dll\n",
              kelodbc::RenderDrivers(rows, Format::Text));
    EXPECT_EQ("[\n  {\"name\": \"Kel\", \"usageCount\": 2, \"driver\": \"C:\\\\Kel\\\\kelodbc.dll\", "
              "\"setup\": \"C:\\\\Kel\\\\kelsetup.dll\"}\n]\n",
              kelodbc::RenderDrivers(rows, Format::Json));
    // A count the registry holds as no number is none: null, never a string a script must parse.
    for (const char* count : {"", "two", "012", "-1"}) {
        // "012" is refused because JSON allows no leading zero; "-1" would be a valid JSON number
        // but is still no count.
        EXPECT_NE(std::string::npos,
                  kelodbc::RenderDrivers({{"Kel", count, "d", "s"}}, Format::Json).find("\"usageCount\": null,"))
            << "\"" << count << "\"";
    }
    // Backslash is the escape character in TSV, so paths come out with each one doubled.
    EXPECT_EQ("name\tusageCount\tdriver\tsetup\nKel\t2\tC:\\\\Kel\\\\kelodbc.dll\tC:\\\\Kel\\\\kelsetup.dll\n",
              kelodbc::RenderDrivers(rows, Format::Tsv));
    EXPECT_EQ("name\tscope\tdriver\tstate\nPayroll\tuser\tKel\tinstalled\n",
              kelodbc::RenderList({{"Payroll", "user", "Kel", {}}}, Format::Tsv));
}

TEST(KelodbcReport, DefaultDriverPathAndInstallerCodes) {
    EXPECT_EQ("C:\\Kel\\bin\\kelodbc.dll", kelodbc::DefaultDriverPath("C:\\Kel"));
    // A folder that already ends in a backslash must not get a second one, and an empty folder
    // gives the bare file name.
    EXPECT_EQ("C:\\Kel\\bin\\kelodbc.dll", kelodbc::DefaultDriverPath("C:\\Kel\\"));
    EXPECT_EQ("kelodbc.dll", kelodbc::DefaultDriverPath(""));
    EXPECT_EQ("ODBC_ERROR_REQUEST_FAILED", kelodbc::InstallerCodeName(11));
    EXPECT_EQ("ODBC_ERROR_OUTPUT_STRING_TRUNCATED", kelodbc::InstallerCodeName(22));
    // A code without a name, here 23 and 0, gives an empty string.
    EXPECT_EQ("", kelodbc::InstallerCodeName(23));
    EXPECT_EQ("", kelodbc::InstallerCodeName(0));
}

}  // namespace
