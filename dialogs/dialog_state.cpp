// The setup dialogs' process-wide state.
#include "dialogs/dialog_state.h"

namespace kel {

DialogState g_dialogs = {};
std::vector<CodePageEntry> g_codePages;

}  // namespace kel
