// Helper of the restart test: "restart OUT ARG" starts a new copy of itself
// through the program's restart path with "report OUT ARG"; the copy writes
// the executable path it found and its arguments to OUT.
#include <string>

#include "base/pending_file.h"
#include "self_exec.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode == "restart") {
        std::vector<std::string> args = app::OwnArguments();
        args[0] = "report";
        std::string error;
        return app::StartProgram(app::RealExecutablePath(), args, error) > 0 ? 0 : 1;
    }
    std::string text = app::RealExecutablePath() + "\n";
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
    return base::write_file(argv[2], text, base::OnTaken::replace) ? 0 : 1;
}
