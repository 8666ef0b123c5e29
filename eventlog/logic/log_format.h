// Layout of the Kel log file: the header of a new file and the fixed columns of one entry line (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kel {

// Start of each column of an entry line, counted in UTF-16 characters from 0.
constexpr std::size_t kTimestampColumn = 0;
constexpr std::size_t kComponentColumn = 28;
constexpr std::size_t kProcessColumn = 44;
constexpr std::size_t kProcessNameColumn = 53;
constexpr std::size_t kComputerNameColumn = 69;
constexpr std::size_t kTypeColumn = 85;
constexpr std::size_t kMessageColumn = 91;

// Byte order mark, caption line and rule line, each line with its CR LF.
constexpr std::size_t kLogFileHeaderSize = 269;

// Log levels of the event logger.
constexpr int32_t kLevelInformation = 1;
constexpr int32_t kLevelWarning = 2;
constexpr int32_t kLevelError = 4;

// Event categories of the OS event log.
constexpr uint16_t kCategoryLicenseManager = 1;
constexpr uint16_t kCategoryOther = 2;

// Width of the type column's texts.
constexpr std::size_t kTypeColumnWidth = kMessageColumn - kTypeColumn;

// The exact bytes a new log file starts with.
std::string LogFileHeaderBytes();

// Appends blanks until the line is `column` characters long; a longer line is left as it is.
void FillToColumn(std::u16string& line, std::size_t column);

// The level an entry's level text names when it is exactly "1", "2" or "4"; 0 for any other text.
int32_t LevelFromText(std::u16string_view levelText);

// "I     ", "W     " or "E     " for levels 1, 2 and 4; six blanks for any other level.
std::u16string_view TypeColumnText(int32_t level);

// Category 1 for the component "LicenseMgr" exactly (case-sensitive, whole text), 2 for any other.
uint16_t EventCategoryForComponent(std::u16string_view component);

// The text after the last backslash of an executable's path, or the whole path when it has none.
std::u16string_view ExecutableFileName(std::u16string_view path);

// Texts of one entry line's columns, as the formatter gathered them.
struct LogLineFields {
    std::u16string_view timestamp;
    std::u16string_view component;
    std::u16string_view processId;
    std::u16string_view processName;
    std::u16string_view computerName;
    std::u16string_view levelText;
    std::u16string_view message;
};

// One complete entry line, CR LF included. Values that reach a column's start push the later columns right.
std::u16string ComposeLogLine(const LogLineFields& fields);

// The logger's name: the component (or "UNKNOWN" when none is given) padded with blanks to 10 characters.
std::u16string LoggerName(const char16_t* component);

}  // namespace kel
