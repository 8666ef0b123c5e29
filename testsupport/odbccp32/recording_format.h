// Wire form of the recording installer's call log, shared by the stand-in and the test-side reader.
#pragma once

#include <cstddef>
#include <string>

namespace kel_rec {

// Where the stand-in keeps odbc.ini and odbcinst.ini: the registry keys of the real installer.
constexpr char kOdbcIni[] = "Software\\ODBC\\ODBC.INI";
constexpr char kOdbcInstIni[] = "Software\\ODBC\\ODBCINST.INI";

// Exit code of a process that the stand-in ended at the call it was told to (RecEndProcessAtCall).
constexpr unsigned kEndedExitCode = 0x4B454Cu;

// One recorded text: absent (a null pointer argument, or no output) or a byte string that may hold NULs.
struct Field {
  bool present = false;
  std::string text;
};

// A field is "-" when absent, else its length in decimal, ":", and its bytes.
inline void Append(std::string& out, const Field& f) {
  if (!f.present) {
    out += '-';
    return;
  }
  out += std::to_string(f.text.size());
  out += ':';
  out += f.text;
}

// Reads the field at pos and moves pos past it; false when the text is not a well-formed field.
inline bool Next(const std::string& in, std::size_t& pos, Field& f) {
  if (pos >= in.size()) return false;
  if (in[pos] == '-') {
    ++pos;
    f = Field{};
    return true;
  }
  std::size_t colon = in.find(':', pos);
  if (colon == std::string::npos || colon == pos) return false;
  std::size_t len = 0;
  for (std::size_t i = pos; i < colon; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    len = len * 10 + static_cast<std::size_t>(in[i] - '0');
  }
  if (colon + 1 + len > in.size()) return false;
  f = Field{true, in.substr(colon + 1, len)};
  pos = colon + 1 + len;
  return true;
}

}  // namespace kel_rec
