/* String ids of the setup library's entry (kelsetup.dll); windres reads this file too. */
#ifndef KEL_RESOURCES_ENTRY_IDS_H
#define KEL_RESOURCES_ENTRY_IDS_H

#define IDS_ENTRY_CAPTION 1
#define IDS_ENTRY_CANNOT_LOAD 2

#endif
