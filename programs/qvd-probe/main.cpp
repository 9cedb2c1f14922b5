// qvd-probe's entry point.
#include <iostream>

#include "programs/qvd-probe/probe_console.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    return qvd::run_probe(qvd::platform::program_arguments(argc, argv), std::cout, std::cerr);
}
