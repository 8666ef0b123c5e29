// A host that lives in a folder of its own, as the ODBC Data Source Administrator or any application does: it asks
// the installer for one request and prints what came back.
//   kelhost add|configure|remove DRIVER KEY=VALUE...   SQLConfigDataSource without a window; exit 0 on success
//   kelhost reachable LIBRARY                          exit 0 when this process's loader finds LIBRARY by name
#include <windows.h>

#include <odbcinst.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Request(WORD code, const char* driver, int count, char** pairs) {
    std::string attributes;
    for (int i = 0; i < count; ++i) {
        attributes += pairs[i];
        attributes.push_back('\0');
    }
    attributes.push_back('\0');
    if (SQLConfigDataSource(nullptr, code, driver, attributes.c_str())) {
        std::printf("ok\n");
        return 0;
    }
    std::printf("failed\n");
    for (WORD i = 1; i <= 8; ++i) {
        DWORD error = 0;
        char message[1024] = "";
        WORD length = 0;
        if (SQLInstallerError(i, &error, message, sizeof message, &length) != SQL_SUCCESS) break;
        std::printf("installer error %lu: %s\n", static_cast<unsigned long>(error), message);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "reachable") == 0) {
        HMODULE library = LoadLibraryA(argv[2]);
        if (!library) return 1;
        FreeLibrary(library);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelhost add|configure|remove DRIVER KEY=VALUE... | reachable LIBRARY\n");
        return 2;
    }
    const char* verb = argv[1];
    WORD code = std::strcmp(verb, "add") == 0         ? ODBC_ADD_DSN
                : std::strcmp(verb, "configure") == 0 ? ODBC_CONFIG_DSN
                : std::strcmp(verb, "remove") == 0    ? ODBC_REMOVE_DSN
                                                      : 0;
    if (code == 0) {
        std::fprintf(stderr, "unknown verb %s\n", verb);
        return 2;
    }
    return Request(code, argv[2], argc - 3, argv + 3);
}
