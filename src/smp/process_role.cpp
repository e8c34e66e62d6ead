/*
 * Defines the process's role, which reads as master, with no pid yet, until start-up sets it.
 */
#include "smp/process_role.h"

bool IsChild = false;
int MasterPid = 0;
int ProcessIndex = 0;
