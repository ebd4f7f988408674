#include "shell/permissions.h"

#include "shell/login_state.h"

namespace camvoro::shell {

bool MayUseTab(int level, MainTab tab) {
    return tab == MainTab::LiveView || level == kLevelAdministrator;
}

bool MayUseTab(int level, int tab_index) {
    if (tab_index < 0 || tab_index > static_cast<int>(MainTab::Log)) return false;
    return MayUseTab(level, static_cast<MainTab>(tab_index));
}

bool MayUsePanel(int level, std::string_view panel) {
    if (panel == "syCtrlCon" || panel == "yzdCtrlCon") {
        return level == kLevelAdministrator || level == kLevelOperator;
    }
    return true;
}

}  // namespace camvoro::shell
