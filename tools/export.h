#pragma once

#include <cstdio>

namespace camvoro::camctl {

// camctl export FILE.record... --out FILE.mkv [--from HH:MM:SS] [--to HH:MM:SS]: writes the
// recordings as one Matroska file and prints "exported N pictures, M sound frames, D ms". Exit 1
// with the reason on `err` when the export failed (no partial file is left), 2 for bad arguments.
int export_command(int argc, char **argv, FILE *out, FILE *err);

}  // namespace camvoro::camctl
