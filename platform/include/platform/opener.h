#pragma once
// Opening a file in the desktop's viewer for its type (xdg-open on Linux).

#include <chrono>
#include <filesystem>

#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

// Starts xdg-open for `file` (made absolute, so the name can never read as an
// option or a web address) as a program with its own argument list, no shell.
// Waits for xdg-open to exit for at most `wait`: a failure it reports in that
// time (a non-zero exit status, or being ended by a signal) is an error, as is
// a failure to start it (the system's error text). When it is still running
// after `wait` (some desktops keep it until the viewer closes), this returns
// success and a thread of its own collects its exit later.
Status<IoError> open_with_desktop(const std::filesystem::path& file,
                                  std::chrono::milliseconds wait = std::chrono::seconds(2));

}  // namespace kestrove
