// The installer error code names of odbcinst.h, 1 to 22.
#include "dsntool/logic/installer_codes.h"

namespace kelodbc {

std::string InstallerCodeName(std::uint32_t code) {
    static const char* const names[] = {
        "GENERAL_ERR",
        "INVALID_BUFF_LEN",
        "INVALID_HWND",
        "INVALID_STR",
        "INVALID_REQUEST_TYPE",
        "COMPONENT_NOT_FOUND",
        "INVALID_NAME",
        "INVALID_KEYWORD_VALUE",
        "INVALID_DSN",
        "INVALID_INF",
        "REQUEST_FAILED",
        "INVALID_PATH",
        "LOAD_LIB_FAILED",
        "INVALID_PARAM_SEQUENCE",
        "INVALID_LOG_FILE",
        "USER_CANCELED",
        "USAGE_UPDATE_FAILED",
        "CREATE_DSN_FAILED",
        "WRITING_SYSINFO_FAILED",
        "REMOVE_DSN_FAILED",
        "OUT_OF_MEM",
        "OUTPUT_STRING_TRUNCATED",
    };
    if (code < 1 || code > sizeof names / sizeof names[0]) return {};
    return std::string("ODBC_ERROR_") + names[code - 1];
}

}  // namespace kelodbc
