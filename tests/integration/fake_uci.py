#!/usr/bin/env python3
"""A scripted UCI engine for testing the match harness (tools/match.py).

    fake_uci.py "MOVE MOVE ..." [FAULT PLY]

It answers "go" with the move of the script at the current ply (the number
of moves in the last "position ... moves ..."), so both sides of a
game can run the same script. At ply PLY it commits FAULT instead:

    illegal  answers "bestmove e2e5"        null    answers "bestmove 0000"
    hang     never answers                  crash   exits with status 3
    slow     answers after 1.5 s            double  answers twice
    badexit  (any ply) exits with status 1 on "quit"

Its reports are those of a searching engine ("info depth 1 ... pv MOVE"),
except for these faults of the reports:

    blind    searches nothing ("info depth 1", then "info nodes 0 score cp 0")
    pvpast   its PV is the script from this ply on, six moves
    bare     no "info" line at all
"""

import sys
import time


def main():
    script = sys.argv[1].split()
    fault = sys.argv[2] if len(sys.argv) > 2 else None
    fault_ply = int(sys.argv[3]) if len(sys.argv) > 3 else -1
    ply = 0
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = words[0]
        answer = []
        if command == "uci":
            answer = ["id name fake", "uciok"]
        elif command == "isready":
            answer = ["readyok"]
        elif command == "position":
            ply = len(words) - words.index("moves") - 1 if "moves" in words else 0
        elif command == "go":
            move = script[ply] if ply < len(script) else "0000"
            report = [f"info depth 1 seldepth 1 score cp 0 nodes 1 nps 1000 time 1 pv {move}"]
            if ply == fault_ply:
                if fault == "blind":
                    report = ["info depth 1", "info nodes 0 score cp 0"]
                elif fault == "pvpast":
                    report = ["info depth 1 score cp 0 nodes 1 time 1 pv " + " ".join(script[ply:ply + 6])]
                elif fault == "bare":
                    report = []
                if fault == "illegal":
                    move = "e2e5"
                elif fault == "null":
                    move = "0000"
                elif fault == "hang":
                    continue
                elif fault == "crash":
                    sys.exit(3)
                elif fault == "slow":
                    time.sleep(1.5)
                elif fault == "double":
                    answer.append(f"bestmove {move}")
            answer += report + [f"bestmove {move}"]
        elif command == "quit":
            sys.exit(1 if fault == "badexit" else 0)
        for text in answer:
            sys.stdout.write(text + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
