// A walk through the main window for looking at it: each tab and the live view's panels in turn,
// with a PNG of the screen written for each. The program runs it with --screenshots.
#pragma once

#include <QString>
#include <functional>

namespace camvoro::shell {

class MainFrame;

// Waits `settle_ms` (pictures come in), then shows each view, waits a moment and writes
// "<folder>/NN-<view>.png"; calls `done` with the number of files written. UI thread; the frame
// must outlive the walk.
void start_screenshot_tour(MainFrame &frame, const QString &folder, int settle_ms,
                           std::function<void(int written)> done);

}  // namespace camvoro::shell
