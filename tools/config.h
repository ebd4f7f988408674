#pragma once

#include <cstdio>

namespace camvoro::camctl {

// camctl cgi HOST PORT USER PASSWORD PATH [--post FILE] [--out FILE]
int cgi_command(int argc, char **argv, FILE *out, FILE *err);
// camctl config HOST PORT USER PASSWORD show [PAGE]
// camctl config HOST PORT USER PASSWORD set PAGE NAME=VALUE...
// camctl config HOST PORT USER PASSWORD test mail|ftp
// camctl config HOST PORT USER PASSWORD scan
// camctl config HOST PORT USER PASSWORD backup FILE
// camctl config HOST PORT USER PASSWORD upload firmware|webui|params FILE
int config_command(int argc, char **argv, FILE *out, FILE *err);

}  // namespace camvoro::camctl
