// What list, show and drivers print: aligned text for people, JSON or TSV for scripts; all text is UTF-8.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dsntool/logic/command_line.h"

namespace kelodbc {

struct DataSourceRow {
    std::string name;
    std::string scope;  // "user" or "system": the list the installer keeps it in
    std::string driver;
    std::vector<std::pair<std::string, std::string>> keys;  // show only
    std::string state = "installed";                        // or "orphan": the driver it names has no entry any more
};

struct DriverRow {
    std::string name;
    std::string usageCount;
    std::string driver;
    std::string setup;
};

std::string RenderList(const std::vector<DataSourceRow>& rows, Format format);
std::string RenderShow(const DataSourceRow& row, Format format);
std::string RenderDrivers(const std::vector<DriverRow>& rows, Format format);

// Terminal columns of UTF-8 text: East Asian wide and full-width characters take two.
std::size_t DisplayWidth(const std::string& utf8);

// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& utf8);

// A TSV field: backslash, tab, line feed and carriage return written as \\, \t, \n, \r.
std::string TsvField(const std::string& utf8);

}  // namespace kelodbc
