#pragma once

#include <cstdio>

namespace camvoro::camctl {

// camctl search [--seconds S] [--to ADDRESS[:PORT]]
int search_command(int argc, char **argv, FILE *out, FILE *err);
// camctl setnet DEVICE-ID USER PASSWORD (--dhcp | IP MASK GATEWAY DNS) PORT [--to ADDRESS[:PORT]]
//   [--seconds S]
int setnet_command(int argc, char **argv, FILE *out, FILE *err);

}  // namespace camvoro::camctl
