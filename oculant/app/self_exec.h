// The program's own executable: its real path (any length) and a restart
// that starts a new copy with the same arguments.
#pragma once

#include <string>
#include <vector>

namespace app {

// The full path of the running executable, read from /proc/self/exe with a
// buffer that grows until the whole path fits; "" when it cannot be read.
std::string RealExecutablePath();

// The arguments the process was started with (argv[1..]), from
// /proc/self/cmdline.
std::vector<std::string> OwnArguments();

// Starts the executable at path with the arguments (argv[0] is the path);
// the new process does not inherit our descriptors beyond 0-2. Returns the
// child's pid, or -1 with the reason.
int StartProgram(const std::string& path, const std::vector<std::string>& args, std::string& error);

}  // namespace app
