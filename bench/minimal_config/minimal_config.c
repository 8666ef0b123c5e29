/* The least a data source tool can be: one SQLConfigDataSource call, silent, for the arguments given. */
#include <windows.h>

#include <odbcinst.h>
#include <string.h>

/* minimal_config add|configure|remove DRIVER KEY=value ... */
int main(int argc, char** argv) {
    static char attributes[4096];
    size_t used = 0;
    WORD request;
    int i;
    if (argc < 3) return 2;
    if (strcmp(argv[1], "add") == 0) {
        request = ODBC_ADD_DSN;
    } else if (strcmp(argv[1], "configure") == 0) {
        request = ODBC_CONFIG_DSN;
    } else if (strcmp(argv[1], "remove") == 0) {
        request = ODBC_REMOVE_DSN;
    } else {
        return 2;
    }
    for (i = 3; i < argc; ++i) {
        const size_t length = strlen(argv[i]) + 1;
        if (used + length + 1 > sizeof attributes) return 2;
        memcpy(attributes + used, argv[i], length);
        used += length;
    }
    attributes[used] = '\0';
    return SQLConfigDataSource(NULL, request, argv[2], attributes) ? 0 : 1;
}
