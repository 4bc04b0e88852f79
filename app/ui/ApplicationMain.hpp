#pragma once

#include <memory>

namespace corvane {
class SingleInstanceLock;
}

namespace corvane::ui {

// Runs the menu-bar application on the Qt event loop until it quits; returns its exit status.
// Without a display it runs on Qt's offscreen platform. `instanceLock` is the single-instance lock
// on the support folder's lock file, taken before anything else when it could be; the runtime
// takes it at its start when it is not held yet.
int runApplication(int argc, char** argv, std::shared_ptr<SingleInstanceLock> instanceLock);

} // namespace corvane::ui
