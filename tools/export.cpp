/*
 * Turns the command line into one call to `playback::export_recordings`. Every argument that does
 * not start with "--" is an input recording, kept in the order given. `--out` names the target,
 * and `--from`/`--to` become time-of-day bounds in `ExportOptions`. Once the arguments are
 * checked, it prints the counts the export reports.
 */
#include "export.h"

#include <string>
#include <vector>

#include "playback/record_export.h"

namespace camvoro::camctl {

int export_command(int argc, char **argv, FILE *out, FILE *err) {
    std::vector<std::string> inputs;
    std::string target;
    playback::ExportOptions options;
    // Inputs and options may be interleaved, and a repeated `--out` or `--from` keeps its last
    // value.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--out" && has_value) {
            target = argv[++i];
        } else if ((a == "--from" || a == "--to") && has_value) {
            const std::optional<int> t = playback::parse_time_of_day(argv[++i]);
            if (!t) {
                std::fprintf(err, "camctl: %s wants HH:MM:SS, not '%s'\n", a.c_str(), argv[i]);
                return 2;
            }
            (a == "--from" ? options.from : options.to) = t;
        } else if (!a.starts_with("--")) {
            inputs.push_back(a);
        } else {
            std::fprintf(err, "camctl: unknown or incomplete option '%s'\n", a.c_str());
            return 2;
        }
    }
    if (inputs.empty() || target.empty()) {
        std::fprintf(err,
                     "usage: camctl export FILE.record... --out FILE.mkv [--from HH:MM:SS] "
                     "[--to HH:MM:SS]\n");
        return 2;
    }
    // Equal bounds are accepted; only a start strictly later than the end is refused.
    if (options.from && options.to && *options.from > *options.to) {
        std::fprintf(err, "camctl: --from is after --to\n");
        return 2;
    }
    const playback::ExportResult r = playback::export_recordings(inputs, target, options);
    if (!r.ok) {
        std::fprintf(err, "camctl: export failed: %s\n", r.error.c_str());
        return 1;
    }
    std::fprintf(out, "exported %zu pictures, %zu sound frames, %lld ms to %s\n", r.pictures,
                 r.sound_frames, static_cast<long long>(r.duration_ms), target.c_str());
    return 0;
}

}  // namespace camvoro::camctl
