#pragma once

#include <cstdio>

namespace camvoro::camctl {

// camctl db add-area AREA [PARENT]
// camctl db add-camera AREA NAME HOST PORT USER [PASSWORD] [--channels N]
// Changes the database "Dazov.fs" in the current folder through the client's own device-tree
// operations, as the area and camera dialogs would. Returns 0 on success, 1 when refused.
int db_command(int argc, char **argv, FILE *out, FILE *err);

}  // namespace camvoro::camctl
