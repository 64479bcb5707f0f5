// Helper of the restart test: "restart OUT ARG" starts a new copy of itself
// through the program's restart path with "report OUT ARG"; the copy writes
// the executable path it found and its arguments to OUT.
#include <fstream>
#include <string>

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
    std::ofstream out(std::string(argv[2]) + ".tmp");
    out << app::RealExecutablePath() << "\n";
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    out.close();
    std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
    return 0;
}
