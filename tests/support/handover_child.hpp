// For tests of the installer hand-over, whose success ends the process: the
// hand-over runs in a forked child, and a stand-in installer records its argv.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::testing {

// A shell script that writes "$0" and its arguments, each ended by NUL, to
// $VELMORA_RECORD_FILE (through a rename, so that a reader never sees it half written).
extern const std::string recorder_script;

struct ChildOutcome {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string message;
};

// Runs `body` in a forked child; whatever it returns is its failure text and exit
// status 1. The child makes its own threads: none survive the fork.
ChildOutcome run_in_child(const std::function<std::string()>& body);

// The argv the recorder wrote to `file`, waiting up to 20 s for it; empty if none came.
std::vector<std::string> wait_for_record(const std::filesystem::path& file);

}  // namespace velmora::testing
