// Layout of the Kel log file: the header of a new file and the fixed columns of one entry line.
#include "eventlog/logic/log_format.h"

namespace kel {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kCaptionLine[] =
    "Date & Time                 Component       Process  Process Name    Computer Name   Type  Message\r\n";
// "LicenseMgr" has exactly 10 characters, so padding to this width leaves it unchanged and
// EventCategoryForComponent still matches the whole text.
constexpr std::size_t kLoggerNameWidth = 10;

static_assert(sizeof(kCaptionLine) - 1 == 100, "caption line with CR LF is 100 bytes");

// Hyphens under one column, ending one blank before the next column's start.
void AppendRule(std::string& out, std::size_t start, std::size_t next) {
    // Needs `next` greater than `start`, because the subtraction is unsigned. From 28 to 44 it
    // gives 15 hyphens, and the blank completes the 16 characters.
    out.append(next - start - 1, '-');
    out.push_back(' ');
}

}  // namespace

// The parts add up to kLogFileHeaderSize: 3 bytes of mark, 100 of caption, 91 of rule up to the
// message column, 73 hyphens and CR LF make 269. A changed caption or column must keep that
// constant in step.
std::string LogFileHeaderBytes() {
    std::string header(kByteOrderMark);
    header += kCaptionLine;
    AppendRule(header, kTimestampColumn, kComponentColumn);
    AppendRule(header, kComponentColumn, kProcessColumn);
    AppendRule(header, kProcessColumn, kProcessNameColumn);
    AppendRule(header, kProcessNameColumn, kComputerNameColumn);
    AppendRule(header, kComputerNameColumn, kTypeColumn);
    AppendRule(header, kTypeColumn, kMessageColumn);
    header.append(73, '-');
    header += "\r\n";
    return header;
}

void FillToColumn(std::u16string& line, std::size_t column) {
    if (line.size() < column) line.append(column - line.size(), u' ');
}

// "01" or "1 " gives 0, on which NodxLogWriter::formatEntry skips the OS event log but still
// returns the line.
int32_t LevelFromText(std::u16string_view levelText) {
    if (levelText == u"1") return kLevelInformation;
    if (levelText == u"2") return kLevelWarning;
    if (levelText == u"4") return kLevelError;
    return 0;
}

std::u16string_view TypeColumnText(int32_t level) {
    switch (level) {
        case kLevelInformation:
            return u"I     ";
        case kLevelWarning:
            return u"W     ";
        case kLevelError:
            return u"E     ";
        default:
            return u"      ";
    }
}

uint16_t EventCategoryForComponent(std::u16string_view component) {
    return component == u"LicenseMgr" ? kCategoryLicenseManager : kCategoryOther;
}

std::u16string_view ExecutableFileName(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// No value is cut. A 20-character component ends at 48, past 44, so the process id follows without
// a blank; a 4-digit id then ends at 52 and the process name is back at 53.
std::u16string ComposeLogLine(const LogLineFields& fields) {
    std::u16string line(fields.timestamp);
    FillToColumn(line, kComponentColumn);
    line += fields.component;
    FillToColumn(line, kProcessColumn);
    line += fields.processId;
    FillToColumn(line, kProcessNameColumn);
    line += fields.processName;
    FillToColumn(line, kComputerNameColumn);
    line += fields.computerName;
    FillToColumn(line, kTypeColumn);
    // The type text is exactly six characters, 85 up to 91, so the message needs no fill.
    line += TypeColumnText(LevelFromText(fields.levelText));
    line += fields.message;
    line += u"\r\n";
    return line;
}

std::u16string LoggerName(const char16_t* component) {
    std::u16string name = component ? std::u16string(component) : std::u16string(u"UNKNOWN");
    FillToColumn(name, kLoggerNameWidth);
    return name;
}

}  // namespace kel
