/*
 * Defines the one HostState object that the host's files share.
 */
#include "host/host_state.h"

HostState hostState;
