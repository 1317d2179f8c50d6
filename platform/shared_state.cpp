/*
 * Defines the shared globals once; the header only declares them extern.
 */
#include "platform/shared_state.hpp"

Text255 ScratchLine;
bool OpenOk = false;
