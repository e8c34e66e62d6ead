/*
 * Defines the search settings and the one Control, through which stop and ponderhit requests reach
 * the running search.
 */
#include "search/control.h"

#include "search/root.h"
#include "search/timecontrol.h"

bool PvHashOn = true;
bool AspirationOn = true;
bool PonderOn = false;
int MultiPv = 1;
bool CpuTimeOn = false;
int MoveOverhead = 0;
bool InfoOutput = true;
bool ConsoleInput = false;

SearchControl Control;

void RequestStop() { Control.stop = true; }

void PonderHit() {
  // Starting from the current flag lets the final write keep a stop already requested.
  bool stop = Control.stop;
  if (RootMoves.Count == 1) stop = true;
  Control.unlimited = false;
  if (CheckTime(LastElapsed, false, Iteration)) stop = true;
  Control.stop = stop;
}
