// String ids of the help viewer stand-in.
#pragma once

#define IDS_KEYHH_CAPTION 1
#define IDS_KEYHH_TOPIC 2
#define IDS_KEYHH_NO_FILE 3
