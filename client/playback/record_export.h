// Export of recordings to a Matroska file: the JPEG pictures copied unchanged as an MJPEG stream,
// the sound decoded to 16-bit PCM at 8 kHz, time stamps from the stored ticks.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace camvoro::playback {

struct ExportOptions {
    // Times of day in seconds; frames outside [from, to] are left out (both ends included).
    std::optional<int> from;
    std::optional<int> to;
    // Called after each file with the number of files done; false cancels the export.
    std::function<bool(std::size_t done, std::size_t total)> progress;
};

struct ExportResult {
    bool ok = false;
    std::string error;  // why the export failed; its partial file is then removed
    std::size_t pictures = 0;
    std::size_t sound_frames = 0;
    std::int64_t duration_ms = 0;  // of the picture stream: first to last time stamp plus one frame
};

// Exports the record files, in order, into one file at `out`. The file appears only when the
// export succeeded (it is written beside under a temporary name and then renamed); an existing
// file at `out` is then replaced.
ExportResult export_recordings(const std::vector<std::string> &inputs, const std::string &out,
                               const ExportOptions &options = {});

// "HH:MM:SS" as seconds of the day, or nothing when it is not one.
std::optional<int> parse_time_of_day(const std::string &text);

}  // namespace camvoro::playback
