/*
 * Entry point: process-wide setup first, then the application runs with flags taken from the
 * command line.
 */
#include "app/run.h"

int main(int argc, char** argv) {
  ferrodoc::startProcess();
  ferrodoc::runApplication(ferrodoc::StartFlags::fromArgs(argc, argv));
}
