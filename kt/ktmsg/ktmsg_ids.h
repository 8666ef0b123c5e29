// String ids of ktmsg.dll: a status's text has the status as its id; the text for other statuses has its own id.
#pragma once

// Not a status the engine or this system uses; status 65535 itself is described by this text too.
#define IDS_STATUS_UNKNOWN 65535
