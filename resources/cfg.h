/* Control, dialog and string ids of the setup library's resources, shared by the resource script and the code. */
#ifndef KEL_RESOURCES_CFG_H
#define KEL_RESOURCES_CFG_H

/* Only #defines of plain numbers: windres reads this file too. */

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

/* Dialog templates */
#define IDD_DSN_SETUP 108
#define IDD_CREATE_DATABASE 113
#define IDD_ADVANCED 124
#define IDD_ADD_LOCATION 135

/* Control shared by every dialog that offers help */
#define IDC_HELP_BUTTON 112

/* DSN setup dialog (108) */
#define IDC_DSN_NAME 101
#define IDC_DESCRIPTION 102
#define IDC_DATABASE_LIST 109
#define IDC_CREATE_DATABASE 110
#define IDC_TEST_CONNECTION 111
#define IDC_ADVANCED 125

/* Create database dialog (113) */
#define IDC_NEW_DATABASE_NAME 114
#define IDC_INTEGRITY_ENFORCED 115
#define IDC_BOUND 116
#define IDC_DICTIONARY_LOCATION 117
#define IDC_DATA_FILE_LOCATIONS 118
#define IDC_BROWSE_DICTIONARY 119
#define IDC_ADD_DATA_FILE_LOCATION 120
#define IDC_DELETE_DATA_FILE_LOCATION 121
#define IDC_LONG_METADATA 138
#define IDC_SECURITY_POLICY 1046
#define IDC_SECURITY_POLICY_LABEL 1047
#define IDC_CODE_PAGE 1999

/* Advanced connection attributes dialog (124) */
#define IDC_OPEN_MODE_GROUP 126
#define IDC_OPEN_NORMAL 127
#define IDC_OPEN_ACCELERATED 128
#define IDC_OPEN_READ_ONLY 129
#define IDC_OPEN_EXCLUSIVE 130
#define IDC_TRANSLATION_GROUP 131
#define IDC_TRANSLATE_NONE 132
#define IDC_TRANSLATE_AUTOMATIC 133
#define IDC_TRANSLATE_OEM_ANSI 134

/* Add data file location dialog (135) */
#define IDC_LOCATION_PATH 136
#define IDC_LOCATION_BROWSE 137

/* Strings of the DSN writer */
#define IDS_DSN_NAME_CAPTION 1002
#define IDS_ERR_DSN_NAME 1003
#define IDS_OVERWRITE_QUESTION 1004
#define IDS_FORBIDDEN_DSN_CHARS 1005
#define IDS_ERR_DATABASE_INFO 1023

/* Caption of the setup library's messages */
#define IDS_DSN_SETUP_CAPTION 1012

/* Strings of the setup entry point */
#define IDS_ERR_NO_ENGINE 1026
#define IDS_REPLICATION_QUESTION 1035

/* Strings of the DSN setup dialog */
#define IDS_ERR_NO_DESCRIPTION 1011
#define IDS_OPEN_MODE_RESET 1013
#define IDS_ERR_LIST_DATABASES 1014
#define IDS_ERR_DATABASE_MISSING 1016

/* Strings of the Advanced connection attributes dialog */
#define IDS_OPEN_MODE_MISSING 1034

/* Strings of the connection test */
#define IDS_CONNECTED_WITH_INFO 1029
#define IDS_TEST_CONNECTION_CAPTION 1030
#define IDS_CONNECTED 1031
#define IDS_ERR_ENVIRONMENT 1032
#define IDS_CONNECTION_ERRORS_CAPTION 1033

/* Strings of the Create database dialog */
#define IDS_CREATE_DICTIONARY_QUESTION 1010
#define IDS_ERR_NAME_NOT_UNIQUE 1017
#define IDS_ERR_NO_DICTIONARY_PATH 1018
#define IDS_ERR_BOUND_SHARED_DICTIONARY 1019
#define IDS_ERR_DICTIONARY_SHARED 1020
#define IDS_DICTIONARY_EXISTS 1021
#define IDS_ERR_CREATE_DATABASE 1022
#define IDS_POLICY_CLASSIC 1072
#define IDS_POLICY_MIXED 1073
#define IDS_POLICY_DATABASE 1074
#define IDS_CODE_PAGE_SERVER_DEFAULT 1075

/* Strings of the folder picker */
#define IDS_BROWSE_TITLE 1027
#define IDS_ERR_BROWSE 1028

/* Reasons posted to the installer's error queue for a request without a window */
#define IDS_ERR_DSN_REQUIRED 1100
#define IDS_ERR_DBQ_REQUIRED 1101
#define IDS_ERR_OUT_OF_MEMORY 1104

/* A save that could not be completed, and was undone */
#define IDS_ERR_SAVE_FAILED 1105
#define IDS_ERR_VALUE_NOT_COPIED 1106

/* Text of a wide request that the ANSI code page cannot hold: %1 the key, %2 the character, %3 the code page */
#define IDS_ERR_VALUE_NOT_IN_CODE_PAGE 1107
#define IDS_ERR_DRIVER_NOT_IN_CODE_PAGE 1108
/* A save that an earlier request left half-way, and the lock that serialises saves */
#define IDS_ERR_RECOVERY_FAILED 1109
#define IDS_ERR_SAVE_BUSY 1110
/* A name the installer keeps for a section of its own */
#define IDS_ERR_DSN_RESERVED 1111
/* Names and values every request is refused for before anything is read or changed */
#define IDS_ERR_DSN_TOO_LONG 1113
#define IDS_ERR_DSN_CHARACTER 1114
#define IDS_ERR_VALUE_TOO_LONG 1115
/* A data source this driver does not own, or whose owner cannot be told; the driver's name follows 1116 */
#define IDS_ERR_FOREIGN_DSN 1116
#define IDS_ERR_OWNER_UNKNOWN 1117
/* A removal the installer refused part-way, kept for the next request to finish; one that could not start */
#define IDS_ERR_REMOVAL_UNFINISHED 1118
#define IDS_ERR_REMOVE_FAILED 1119

/* Length limits of joined values */
#define IDS_ERR_LOCATIONS_TOO_LONG 1102
#define IDS_ERR_CONNECTION_STRING_TOO_LONG 1103
/* A failed connection test that the Driver Manager gave no reason for */
#define IDS_ERR_CONNECTION_NO_REASON 1112

#endif
