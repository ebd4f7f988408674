// The page list shared by the parameter manager and camctl.
#include "messaging_pages.h"
#include "network_pages.h"
#include "page.h"
#include "system_pages.h"

namespace camvoro::config {

// Pages are listed in this order. Every name must also be handled by make_page, because
// ParameterManager builds one page per name and stores the result without checking it.
const std::vector<std::string> &page_names() {
    static const std::vector<std::string> names = {
        "network", "wireless", "system", "datetime", "users", "log",  "pppoe",
        "upnp",    "ddns",     "mail",   "msn",      "ftp",   "misc", "alarm"};
    return names;
}

// Each call returns a fresh page with empty values and loaded() false. An unknown name gives
// nullptr, since the comparisons are exact, so a name in other capitals is also unknown.
std::unique_ptr<Page> make_page(std::string_view name) {
    if (name == "network") return std::make_unique<NetworkPage>();
    if (name == "wireless") return std::make_unique<WirelessPage>();
    if (name == "system") return std::make_unique<SystemPage>();
    if (name == "datetime") return std::make_unique<DateTimePage>();
    if (name == "users") return std::make_unique<UsersPage>();
    if (name == "log") return std::make_unique<LogPage>();
    if (name == "pppoe") return std::make_unique<PppoePage>();
    if (name == "upnp") return std::make_unique<UpnpPage>();
    if (name == "ddns") return std::make_unique<DdnsPage>();
    if (name == "mail") return std::make_unique<MailPage>();
    if (name == "msn") return std::make_unique<MsnPage>();
    if (name == "ftp") return std::make_unique<FtpPage>();
    if (name == "misc") return std::make_unique<MiscPage>();
    if (name == "alarm") return std::make_unique<AlarmPage>();
    return nullptr;
}

}  // namespace camvoro::config
