/*
 * Answers the main window's permission questions from an account level: a tab by comparing with
 * the administrator level, a control panel by its name.
 */
#include "shell/permissions.h"

#include "shell/login_state.h"

namespace camvoro::shell {

bool may_use_tab(int level, MainTab tab) {
    return tab == MainTab::LiveView || level == kLevelAdministrator;
}

bool may_use_tab(int level, int tab_index) {
    // Indexes outside 0 to 4 are refused before the cast, so no out-of-range value reaches the
    // enum overload.
    if (tab_index < 0 || tab_index > static_cast<int>(MainTab::Log)) return false;
    return may_use_tab(level, static_cast<MainTab>(tab_index));
}

bool may_use_panel(int level, std::string_view panel) {
    if (panel == "syCtrlCon" || panel == "yzdCtrlCon") {
        return level == kLevelAdministrator || level == kLevelOperator;
    }
    return true;
}

}  // namespace camvoro::shell
