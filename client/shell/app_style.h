// The program's one look: the style sheet every window of the client is drawn with.
#pragma once

#include <QString>

namespace camvoro::shell {

QString app_style_sheet();

}  // namespace camvoro::shell
