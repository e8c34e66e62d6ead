#include "search/control.h"

bool PvHashOn = true;
bool AspirationOn = true;
bool PonderOn = false;
int MultiPv = 1;

volatile bool Searching = false;
volatile bool StopSearch = false;
bool Unlimited = true;
bool InfoOutput = true;
bool ConsoleInput = false;
