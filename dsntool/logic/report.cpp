// Rendering of data source and driver records as aligned text, JSON and TSV.
#include "dsntool/logic/report.h"

#include <algorithm>

#include <cstdio>

#include "dsntool/logic/unicode_args.h"

namespace kelodbc {
namespace {

using Table = std::vector<std::vector<std::string>>;

// Both ends of each range are included. U+303F is left out of its block because it is a half-width
// space and takes one column.
bool Wide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Measures the headers and all rows first, then writes them, so a column is as wide as its widest
// cell. A row must not have more cells than there are headers: measuring stops at the last header,
// while line reads widths[c] for each cell but the row's last.
std::string TextTable(const std::vector<std::string>& headers, const Table& rows) {
    std::vector<std::size_t> widths;
    for (const auto& h : headers) widths.push_back(DisplayWidth(h));
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
            if (DisplayWidth(row[c]) > widths[c]) widths[c] = DisplayWidth(row[c]);
        }
    }
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            text += cells[c];
            // The subtraction cannot go below zero, since widths[c] is the maximum over the same
            // cells. Under NAME, 4 columns wide, a cell of 2 columns gets 4 - 2 + 2 = 4 spaces.
            // The last cell gets none, so lines carry no padding at the end.
            if (c + 1 < cells.size()) text.append(widths[c] - DisplayWidth(cells[c]) + 2, ' ');
        }
        out += text + "\n";
    };
    line(headers);
    for (const auto& row : rows) line(row);
    return out;
}

std::string TsvTable(const std::vector<std::string>& headers, const Table& rows) {
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        // TsvField escapes tabs and line feeds inside a cell, so a raw one in the output is a
        // separator.
        for (std::size_t c = 0; c < cells.size(); ++c) out += (c ? "\t" : "") + TsvField(cells[c]);
        out += "\n";
    };
    line(headers);
    for (const auto& row : rows) line(row);
    return out;
}

// A JSON number of decimal digits, or null for text that is none (a count the registry does not hold as one).
std::string JsonNumber(const std::string& digits) {
    const bool number = !digits.empty() && digits.size() <= 10 &&
                        digits.find_first_not_of("0123456789") == std::string::npos &&
                        (digits.size() == 1 || digits[0] != '0');
    return number ? digits : "null";
}

// numeric: the fields whose values are numbers, by name.
std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& fields,
                       const std::vector<std::string>& numeric = {}) {
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool number = std::find(numeric.begin(), numeric.end(), fields[i].first) != numeric.end();
        out += (i ? ", " : "") + JsonString(fields[i].first) + ": " +
               (number ? JsonNumber(fields[i].second) : JsonString(fields[i].second));
    }
    return out + "}";
}

// Takes objects already rendered as JSON and puts each on its own line; the comma follows every
// object but the last, as JSON allows no trailing one.
std::string JsonArray(const std::vector<std::string>& objects) {
    if (objects.empty()) return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < objects.size(); ++i) out += "  " + objects[i] + (i + 1 < objects.size() ? ",\n" : "\n");
    return out + "]\n";
}

// Records of the same fields in the format asked: JSON objects and TSV columns under the fields' names, a text
// table under its headers; the numeric fields are JSON numbers.
std::string RenderRecords(const std::vector<std::string>& names, const std::vector<std::string>& headers,
                          const Table& table, Format format, const std::vector<std::string>& numeric = {}) {
    if (format == Format::Json) {
        std::vector<std::string> objects;
        for (const auto& row : table) {
            std::vector<std::pair<std::string, std::string>> fields;
            for (std::size_t c = 0; c < names.size() && c < row.size(); ++c) fields.emplace_back(names[c], row[c]);
            objects.push_back(JsonObject(fields, numeric));
        }
        return JsonArray(objects);
    }
    if (format == Format::Tsv) return TsvTable(names, table);
    return TextTable(headers, table);
}

}  // namespace

// Counts code points, not bytes: "日a" is four bytes but 2 + 1 = 3 columns. A malformed byte
// decodes to a value of at most 0xFF and so counts as one.
std::size_t DisplayWidth(const std::string& utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto decoded = DecodeUtf8(utf8, i);
        width += Wide(decoded.first) ? 2 : 1;
        i = decoded.second;
    }
    return width;
}

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out.push_back(ch);
                }
        }
    }
    return out + "\"";
}

std::string TsvField(const std::string& utf8) {
    std::string out;
    for (const char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string RenderList(const std::vector<DataSourceRow>& rows, Format format) {
    Table table;
    for (const auto& r : rows) table.push_back({r.name, r.scope, r.driver, r.state});
    return RenderRecords({"name", "scope", "driver", "state"}, {"NAME", "SCOPE", "DRIVER", "STATE"}, table, format);
}

std::string RenderShow(const DataSourceRow& row, Format format) {
    if (format == Format::Json) {
        std::string keys = JsonObject(row.keys);
        return "{" + JsonString("name") + ": " + JsonString(row.name) + ", " + JsonString("scope") + ": " +
               JsonString(row.scope) + ", " + JsonString("driver") + ": " + JsonString(row.driver) + ", " +
               JsonString("state") + ": " + JsonString(row.state) + ", " + JsonString("keys") + ": " + keys + "}\n";
    }
    Table table;
    for (const auto& k : row.keys) table.push_back({row.name, row.scope, row.driver, k.first, k.second});
    if (format == Format::Tsv) return TsvTable({"name", "scope", "driver", "key", "value"}, table);
    Table keys;
    keys.push_back({"Name", row.name});
    keys.push_back({"Scope", row.scope});
    keys.push_back({"Driver", row.driver});
    keys.push_back({"State", row.state});
    for (const auto& k : row.keys) keys.push_back({k.first, k.second});
    // The headers of a two-column listing are its first row.
    const std::vector<std::string> first = keys.front();
    keys.erase(keys.begin());
    return TextTable(first, keys);
}

std::string RenderDrivers(const std::vector<DriverRow>& rows, Format format) {
    Table table;
    for (const auto& r : rows) table.push_back({r.name, r.usageCount, r.driver, r.setup});
    return RenderRecords({"name", "usageCount", "driver", "setup"},
                         {"DRIVER", "USAGE", "DRIVER LIBRARY", "SETUP LIBRARY"}, table, format, {"usageCount"});
}

}  // namespace kelodbc
