// The qvd-probe program's entry: the whole run is run_probe.
#include "programs/qvd-probe/probe_console.h"

int main(int argc, char* argv[]) {
    return qvd::run_probe(argc, argv);
}
