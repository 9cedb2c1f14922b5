/*
 * Hands the command line to run_conversion, whose result becomes the exit status.
 */
#include "app/conversion_run.h"

int main(int argc, char* argv[]) {
    return qvd::run_conversion(argc, argv);
}
