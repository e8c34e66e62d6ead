"""The eval command: its first line is the static evaluation from the side to
move's view, followed by White's view and the entries behind it. The values
are worked out by hand (the rook ending is explained in the unit tests)."""

import time
import unittest

from engine import SLOW, Engine


def evaluate(e, position):
    e.send(f"position {position}")
    e.send("eval")
    first = e.expect("Static eval:", timeout=5 * SLOW)
    white = e.expect("White view:", timeout=5 * SLOW)
    material = e.expect("Material:", timeout=5 * SLOW)
    pawns = e.expect("Pawns:", timeout=5 * SLOW)
    return first, white, material, pawns


class EvalCommandTest(unittest.TestCase):
    def test_lines(self):
        with Engine() as e:
            self.assertEqual(evaluate(e, "startpos")[:2], ("Static eval: 0", "White view: 0"))
            first, white, material, pawns = evaluate(e, "fen 6k1/8/8/8/8/8/8/1K1R4 b - - 0 1")
            self.assertEqual(first, "Static eval: -593")
            self.assertEqual(white, "White view: 593")
            self.assertEqual(material, "Material: score 591 white scale 15 black scale 0 phase 3 "
                                       "lone bishop white 0 black 1")
            self.assertEqual(pawns, "Pawns: score (0, 0) shelter white 148 black 148 "
                                    "draw factor white 36 black 36")
            # Three knights: beyond the material index.
            self.assertEqual(evaluate(e, "fen k6K/8/8/8/8/8/8/1n1n1n2 w - - 0 1")[:3],
                             ("Static eval: -1006", "White view: -1006",
                              "Material: beyond the table (plain material, no scales)"))
            e.send("quit")
            self.assertEqual(e.wait_exit(5 * SLOW), 0)

    def test_refused_while_searching(self):
        # The board and the current record belong to the search meanwhile.
        with Engine() as e:
            e.send("position startpos")
            e.send("go infinite")
            time.sleep(0.2)
            e.send("eval")
            e.expect("info string eval ignored while searching", timeout=5 * SLOW)
            e.send("stop")
            e.expect("bestmove", timeout=10 * SLOW)
            self.assertFalse(any(l.startswith("Static eval") for l in e.lines))
            self.assertEqual(evaluate(e, "startpos")[0], "Static eval: 0")


if __name__ == "__main__":
    unittest.main()
