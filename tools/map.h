#pragma once

#include <cstdio>

namespace camvoro::camctl {

// camctl map info FILE.map
//   map <width> <height> <items> <jpeg bytes>
//   item <kind> <style> <width> <colour> <x1> <y1> <x2> <y2> <text>   (one per item, file order)
// camctl map render FILE.map --out FILE.png [--alarm HOST...]
//   draws the map as the map page shows it, the marks of the named hosts in their alarm half.
// Returns 0 on success, 1 with the map's message for a refused file or an unwritable picture,
// 2 for bad arguments. render needs a QGuiApplication.
int map_command(int argc, char **argv, FILE *out, FILE *err);

}  // namespace camvoro::camctl
