// What the search reads from the front end: the settings (UCI options) it
// honours, and the flags by which the front end and the search control
// each other. The front end sets them; one copy per process.
#pragma once

// Settings.
extern bool PvHashOn;      // "PV Hash"
extern bool AspirationOn;  // "Aspiration window"
extern bool PonderOn;      // "Ponder"
extern int MultiPv;        // "MultiPV" (not clamped)

// Control state.
extern volatile bool Searching;   // a search runs (commands executed from inside it see this)
extern volatile bool StopSearch;  // the search is to end at its next periodic check
extern bool Unlimited;            // no time limit: the clock never ends the search (infinite, ponder, no clock given)
extern bool InfoOutput;           // the search prints its "info" lines and "bestmove"
extern bool ConsoleInput;         // standard input is a terminal: the shallow iterations are reported too
