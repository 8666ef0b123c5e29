// Gives Wine a Japanese font for the dialogs' "ＭＳ Ｐゴシック" (set before the Japanese run, removed after it).
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

const wchar_t kKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes";
const wchar_t kFace[] = L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF";  // ＭＳ Ｐゴシック
const wchar_t kFont[] = L"IPAPGothic";

}  // namespace

int main(int argc, char** argv) {
  const bool set = argc > 1 && std::strcmp(argv[1], "--set") == 0;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    std::printf("the font substitutes key could not be opened\n");
    return 1;
  }
  LONG status = set ? RegSetValueExW(key, kFace, 0, REG_SZ, reinterpret_cast<const BYTE*>(kFont), sizeof kFont)
                    : RegDeleteValueW(key, kFace);
  RegCloseKey(key);
  if (!set && status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) std::printf("the font substitute could not be %s: %ld\n", set ? "set" : "removed", status);
  return status == ERROR_SUCCESS ? 0 : 1;
}
