#pragma once

namespace corvane::ui {

// Runs the menu-bar application on the Qt event loop until it quits; returns its exit status.
// Without a display it runs on Qt's offscreen platform.
int runApplication(int argc, char** argv);

} // namespace corvane::ui
