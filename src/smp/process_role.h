// This process's place in the pool of search processes, set once at
// start-up from the command line (platform::ParseRole) and fixed after.
#pragma once

extern bool IsChild;      // started by a master as one of its helpers
extern int MasterPid;     // the master's process id (its own, in the master); names the shared objects
extern int ProcessIndex;  // 0 for the master, 1 .. 15 for a child
