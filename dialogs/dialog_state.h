// Process-wide state of the setup dialogs, beside the setup context: one request, and so one dialog, at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "dialogs/logic/create_options.h"
#include "setup/logic/attributes.h"

namespace kel {

// One code page offered by the Create database dialog.
struct CodePageEntry {
    char name[25];  // at most 24 characters
    uint32_t codePage;
};

struct DialogState {
    // DSN setup dialog.
    bool nameEntered;      // the Data Source Name field is not empty
    bool databaseChosen;   // a database is selected in the Database Name list
    bool databaseCreated;  // set by the Create database dialog, cleared once the setup dialog listed the database

    // Create database dialog; all cleared whenever it opens.
    int32_t createNameEntered;                // the database name field is not empty
    int32_t createDictionaryEntered;          // the dictionary location field is not empty
    int32_t createLocationsPresent;           // the data file locations list is not empty
    char mirroredDictionary[kValueCapacity];  // the dictionary location last placed into the locations list
    uint16_t chosenCodePage;
    CreateOptions createOptions;
};

extern DialogState g_dialogs;

// The code page list of the Create database dialog, rebuilt each time it opens.
extern std::vector<CodePageEntry> g_codePages;

}  // namespace kel
