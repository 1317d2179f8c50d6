/*
 * Stores the arguments first, because Main takes none and never returns.
 */
#include "app/run_control.hpp"
#include "platform/environment.hpp"

int main(int argc, char** argv) {
  SetArguments(argc, argv);
  Main();
}
