// What each account level may use in the main window. The main window asks before it acts and,
// when refused, shows kPermissionRefused in the notification strip (and returns to Live View for
// a tab).
#pragma once

#include <string_view>

namespace camvoro::shell {

inline constexpr char kPermissionRefused[] = "Permissions is not enough !";

// Main tabs by their user data: "alllive" 0 ... "allrizhi" 4.
enum class MainTab { LiveView = 0, PlayBack = 1, Map = 2, Settings = 3, Log = 4 };

// Administrators use every tab, everybody else Live View only. A level outside 1-3 has the
// rights of a visitor.
bool may_use_tab(int level, MainTab tab);
bool may_use_tab(int level, int tab_index);

// Control panels by name: "syCtrlCon" and "yzdCtrlCon" need an administrator or an operator;
// every other panel ("ytCtrlCon") and the rest of the live view are open to all.
bool may_use_panel(int level, std::string_view panel);

}  // namespace camvoro::shell
