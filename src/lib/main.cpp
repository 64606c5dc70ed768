/*
 * Entry point of the process: it hands all control to program_entry.
 */
#include "lib/run.h"

int main() {
  orvanel::program_entry();
  return 0;
}
