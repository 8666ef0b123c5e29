// Message boxes of the setup dialogs.
#include "dialogs/dialog_message.h"

#include "setup/messages.h"

namespace kel {

int ShowDialogMessage(HWND owner, const std::string& text, UINT flags, UINT captionId) {
    return ShowSetupMessage(owner, text, SetupString(captionId).c_str(), flags);
}

}  // namespace kel
