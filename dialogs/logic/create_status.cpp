// Engine statuses of the create request that have their own message; every other one is reported with its text.
#include "dialogs/logic/create_status.h"

#include "resources/cfg.h"

namespace kel {

CreateStatusMessage MessageForCreateStatus(uint32_t status, bool bound) {
    switch (status) {
        case 2303:
            return {IDS_ERR_NAME_NOT_UNIQUE, MessageIcon::Error, false};
        case 2305:
            return {IDS_ERR_NO_DICTIONARY_PATH, MessageIcon::Error, false};
        case 2313:
            return {static_cast<uint32_t>(bound ? IDS_ERR_BOUND_SHARED_DICTIONARY : IDS_ERR_DICTIONARY_SHARED),
                    MessageIcon::Warning, false};
        case 290:
            return {IDS_DICTIONARY_EXISTS, MessageIcon::Information, false};
        default:
            return {IDS_ERR_CREATE_DATABASE, MessageIcon::Error, true};
    }
}

}  // namespace kel
