// The qvd program's entry: the whole run is run_conversion.
#include "programs/qvd/qvd_console.h"

int main(int argc, char* argv[]) {
    return qvd::run_conversion(argc, argv);
}
