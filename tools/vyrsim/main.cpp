// vyrsim: the Vyr device simulator as a program (command line in NOTES.md).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/termination_wait.h"
#include "vyrsim.h"

namespace {}  // namespace

// Returns 2 for an unknown option, 1 when the simulator does not start, and 0 after an ordered
// stop.
int main(int argc, char** argv) {
    base::TerminationWait termination;  // before any thread
    vyrsim::Options o;
    // Arguments go in pairs, a name and then its value; the test on i + 1 keeps argv[i + 1] a real
    // argument. With --user u --xml-port 8000, argc is 5 and i takes 1 and 3.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--user")
            o.user = v;
        else if (k == "--password")
            o.password = v;
        else if (k == "--address")
            o.address = v;
        else if (k == "--xml-port")
            o.xml_port = atoi(v.c_str());
        else if (k == "--bin-port")
            o.bin_port = atoi(v.c_str());
        else if (k == "--bin-data-port")
            o.bin_data_port = atoi(v.c_str());
        else if (k == "--talk-port")
            o.xml_talk_port = atoi(v.c_str());
        else if (k == "--upgrade-port")
            o.xml_upg_port = atoi(v.c_str());
        else if (k == "--xml-search-port")
            o.xml_search_port = atoi(v.c_str());
        else if (k == "--bin-search-port")
            o.bin_search_port = atoi(v.c_str());
        else if (k == "--dispatch-port")
            o.dispatch_port = atoi(v.c_str());
        else if (k == "--rtsp")
            o.rtsp_base = v;
        else if (k == "--rtsp-port")
            o.rtsp_port = atoi(v.c_str());
        else if (k == "--mount")
            o.rtsp_mount = v;
        else if (k == "--device-id")
            o.device_id = v;
        else if (k == "--scramble-key")
            o.scramble_key = v;
        else {
            fprintf(stderr, "vyrsim: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    vyrsim::Sim sim;
    if (!sim.Start(o)) {
        fprintf(stderr, "vyrsim: cannot listen on %s\n", o.address.c_str());
        return 1;
    }
    // The ports are read back from the started simulator, not from o, so the line shows the
    // options it holds after Start.
    const vyrsim::Options& b = sim.options();
    printf(
        "XML %d TALK %d UPGRADE %d BIN %d BINDATA %d DISPATCH %d XMLSEARCH %d BINSEARCH %d "
        "RTSP %d\n",
        b.xml_port, b.xml_talk_port, b.xml_upg_port, b.bin_port, b.bin_data_port, b.dispatch_port,
        b.xml_search_port, b.bin_search_port, b.rtsp_port);
    // Stdout is fully buffered when it is a pipe or a file; without the flush a process reading
    // the ports would not get them while the program sits in wait().
    fflush(stdout);
    // Holds the main thread until termination, while the simulator keeps serving.
    termination.wait();
    sim.Stop();
    return 0;
}
