"""Searches as a client drives them: limits, stop and ponderhit, commands
during a search, multi-PV, searchmoves, the one-bestmove rule, the EPD run."""

import os
import re
import tempfile
import time
import unittest

from engine import SLOW, Engine, info_fields, timing

TIMEOUT = 10.0 * SLOW
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8"


def ready(e, timeout=TIMEOUT):
    e.send("isready")
    e.expect("readyok", timeout)


def depths(lines):
    return [int(m.group(1)) for l in lines if (m := re.match(r"info depth (\d+) seldepth", l))]


class LimitTest(unittest.TestCase):
    def test_depth_limit_ends_after_that_iteration(self):
        with Engine() as e:
            e.send(f"position fen {MIDDLEGAME}")
            e.send("go depth 5")
            lines = e.lines_until("bestmove", TIMEOUT * 3)
            starts = [int(l.split()[2]) for l in lines if re.fullmatch(r"info depth \d+ time \d+", l)]
            self.assertEqual(max(starts), 5, lines[-5:])
            self.assertRegex(lines[-1], r"^bestmove [a-h][1-8][a-h][1-8][qrbn]?( ponder [a-h][1-8][a-h][1-8][qrbn]?)?$")
            self.assertTrue(lines[-2].startswith("info nodes "), lines[-2])

    def test_report_lines_and_the_best_move_with_its_reply(self):
        with Engine() as e:
            e.send(f"position fen {MIDDLEGAME}")
            e.send("go depth 8")
            lines = e.lines_until("bestmove", TIMEOUT * 3)
            # The lines of the iterations, before the final report and bestmove.
            reports = [info_fields(l) for l in lines[:-2] if re.match(r"info depth \d+ ", l) and " score " in l]
            self.assertTrue(reports, lines[-5:])
            for fields in reports:
                names = [n for n, _ in fields]
                self.assertEqual([n for n in names if n in ("depth", "seldepth", "score", "nodes", "nps", "pv")],
                                 ["depth", "seldepth", "score", "nodes", "nps", "pv"], fields)
            last = dict(reports[-1])
            self.assertEqual(last["depth"], "8")
            self.assertRegex(last["score"], r"^cp -?\d+( lowerbound)?$")
            pv = last["pv"].split()
            final = dict(info_fields(lines[-2]))
            self.assertGreaterEqual(int(final["nodes"]), int(last["nodes"]))
            self.assertEqual(final["score"], " ".join(last["score"].split()[:2]), "the score of the last line")
            self.assertEqual(lines[-1], f"bestmove {pv[0]} ponder {pv[1]}")

    def test_movetime_is_kept(self):
        with Engine() as e:
            ready(e)
            e.send(f"position fen {MIDDLEGAME}")
            start = time.monotonic()
            e.send("go movetime 1000")
            e.expect("bestmove", TIMEOUT)
            elapsed = time.monotonic() - start
            self.assertGreater(elapsed, 0.9)
            timing("go movetime 1000", [elapsed], 1.0 + 0.2 * SLOW)
            self.assertLess(elapsed, 1.0 + 0.6 * SLOW, f"{elapsed:.3f} s")

    def test_clock_time_is_respected(self):
        with Engine() as e:
            e.send(f"position fen {MIDDLEGAME}")
            start = time.monotonic()
            e.send("go wtime 3000 btime 3000")  # hard limit (3000 - 1000) / 3 = 666 ms
            e.expect("bestmove", TIMEOUT)
            elapsed = time.monotonic() - start
            timing("go wtime 3000", [elapsed], 0.67 + 0.2 * SLOW)
            self.assertLess(elapsed, 0.67 + 0.6 * SLOW)

    def test_nodes_limit(self):
        # The default Threads, and a pool of four whose helpers search a good
        # part of a limit this large: every process's nodes count, so the
        # search ends soon after the limit, and what the helpers searched
        # (their own counters) is part of the reported total.
        for threads, limit in [(None, 20000), (4, 2000000)]:
            with self.subTest(threads=threads), Engine() as e:
                if threads:
                    e.send(f"setoption name Threads value {threads}")
                    ready(e)
                e.send(f"position fen {MIDDLEGAME}")
                e.send(f"go nodes {limit}")
                lines = e.lines_until("bestmove", TIMEOUT)
                nodes = int(re.match(r"info nodes (\d+)", lines[-2]).group(1))
                e.send("pool")
                e.send("isready")
                counters = "\n".join(e.lines_until("readyok", TIMEOUT))
                helpers = sum(int(j) + int(s) for j, s in re.findall(
                    r"pool process [1-9]\d* .*joinednodes (\d+) stoppednodes (\d+)", counters))
                print(f"\n[ measure ] go nodes {limit}, Threads {threads or 'default'}: {nodes} nodes, "
                      f"{helpers} of them the helpers'")
                self.assertGreaterEqual(nodes, limit)
                self.assertLess(nodes, limit * 3 // 2)
                self.assertLess(helpers, nodes)
                if threads:
                    self.assertGreater(helpers, limit // 10)

    def test_single_legal_move_under_a_node_limit(self):
        # With one legal move and a clock the engine searches that move 4
        # plies for its reply; the node limit ends even that search early,
        # and the move must still be played (it once ended the engine).
        cases = [
            ("7k/8/8/8/8/8/r7/7K w - - 0 1", "go wtime 3000 btime 3000 nodes 1", "h1g1"),
            ("k7/8/8/8/8/8/8/1R5K b - - 0 1", "go wtime 3000 btime 3000 nodes 2", "a8a7"),
            ("7k/8/8/8/8/8/6q1/7K w - - 0 1", "go movetime 5000 nodes 1", "h1g2"),  # the only evasion
        ]
        for fen, go, move in cases:
            with self.subTest(fen=fen), Engine() as e:
                e.send(f"position fen {fen}")
                e.send(go)
                lines = e.lines_until("bestmove", TIMEOUT)
                self.assertEqual(lines[-1].split()[:2], ["bestmove", move], lines)
                self.assertTrue(lines[-2].startswith("info nodes "), lines[-2])
                ready(e)
                e.send("go depth 2")
                self.assertEqual(e.expect("bestmove", TIMEOUT).split()[:2], ["bestmove", move])

    def test_root_moves_after_perft_in_a_position_searched_before(self):
        # perft fills the attack summaries of the records it walks; setting
        # up a position a record had evaluated before must not take those
        # summaries for its own (the king once walked into the queen's rank).
        with Engine() as e:
            e.send("position fen 7k/P7/8/8/8/8/8/K7 w - - 0 1")
            e.send("go nodes 16")
            e.expect("bestmove", TIMEOUT)
            e.send("setoption name MultiPV value 2")
            e.send("perft 2")
            e.send("position fen 7k/P7/8/8/8/8/8/K7 w - - 0 1 moves a7a8q")
            e.send("go depth 3")
            lines = e.lines_until("bestmove", TIMEOUT)
            pvs = {l.split(" pv ")[1].split()[0] for l in lines if " pv " in l}
            self.assertTrue(pvs, lines)
            self.assertLessEqual(pvs, {"h8g7", "h8h7"}, lines)
            self.assertIn(lines[-1].split()[1], {"h8g7", "h8h7"})

    def test_no_legal_move(self):
        for fen, score in [("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "mate 0"), ("7k/8/6QK/8/8/8/8/8 b - - 0 1", "cp 0")]:
            with Engine() as e:
                e.send(f"position fen {fen}")
                e.send("go depth 3")
                lines = e.lines_until("bestmove", TIMEOUT)
                self.assertRegex(lines[-2], rf"^info depth 0 score {score} time \d+$")
                self.assertEqual(lines[-1], "bestmove 0000")
                e.send("position startpos")
                e.send("go depth 2")
                e.expect("bestmove", TIMEOUT)


class StopTest(unittest.TestCase):
    def test_infinite_answers_only_after_stop_and_isready_meanwhile(self):
        with Engine() as e:
            e.send(f"position fen {MIDDLEGAME}")
            e.send("go infinite")
            time.sleep(0.5)
            answers = []
            for _ in range(5):
                sent = time.monotonic()
                e.send("isready")
                e.expect("readyok", TIMEOUT)
                answers.append(time.monotonic() - sent)
            median = timing("readyok during a search", answers, 0.05 * SLOW)
            self.assertLess(median, 0.25 * SLOW)
            self.assertFalse(any(l.startswith("bestmove") for l in e.lines))
            e.send("go depth 1")        # ignored while searching
            e.send("position startpos")  # ignored too
            e.send("stop")
            e.expect("bestmove", TIMEOUT)
            ready(e)
            e.send("stop")  # nothing pending: no second bestmove
            ready(e)
            self.assertEqual(sum(l.startswith("bestmove") for l in e.lines), 1)
            # the root position survived the search
            e.send("d")
            self.assertTrue(e.expect("Fen:", TIMEOUT).startswith("Fen: " + MIDDLEGAME.split(" 0 ")[0]))

    def test_finished_infinite_search_answers_the_stop(self):
        with Engine() as e:
            e.send("position fen 8/8/8/8/8/5k2/8/4K2q w - - 0 1")  # few moves: finishes fast
            e.send("go infinite")
            time.sleep(1.0 * SLOW)
            ready(e)
            self.assertFalse(any(l.startswith("bestmove") for l in e.lines))
            e.send("stop")
            e.expect("bestmove", TIMEOUT)
            e.send("stop")
            e.send("ponderhit")
            ready(e)
            self.assertEqual(sum(l.startswith("bestmove") for l in e.lines), 1)

    def test_ponderhit_turns_the_ponder_search_into_a_timed_one(self):
        with Engine() as e:
            e.send("setoption name Ponder value true")
            e.send(f"position fen {MIDDLEGAME}")
            e.send("go ponder wtime 4000 btime 4000")
            time.sleep(0.3)
            self.assertFalse(any(l.startswith("bestmove") for l in e.lines))
            e.send("ponderhit")
            e.expect("bestmove", 3.0 * SLOW)

    def test_ponderhit_with_a_single_legal_reply_answers_at_once(self):
        # Black's only move is g7g6; the clock would allow minutes for it.
        with Engine() as e:
            e.send("setoption name Ponder value true")
            e.send("position startpos moves e2e4 f7f6 d1h5")
            e.send("perft 1")
            self.assertEqual(e.lines_until("Nodes searched", TIMEOUT)[-2:], ["g7g6: 1", "Nodes searched: 1"])
            e.send("go ponder wtime 9000000 btime 9000000")
            time.sleep(0.5)
            self.assertFalse(any(l.startswith("bestmove") for l in e.lines))
            sent = time.monotonic()
            e.send("ponderhit")
            best = e.expect("bestmove", TIMEOUT)
            latency = timing("bestmove after ponderhit with one legal move", [time.monotonic() - sent], 0.05 * SLOW)
            self.assertTrue(best.startswith("bestmove g7g6"), best)
            self.assertLess(latency, 2.0 * SLOW)

    def test_stop_when_idle_prints_nothing(self):
        with Engine() as e:
            e.send("position startpos")
            e.send("go depth 3")
            e.expect("bestmove", TIMEOUT)
            e.send("stop")
            e.send("ponderhit")
            ready(e)
            self.assertEqual(sum(l.startswith("bestmove") for l in e.lines), 1)

    def test_resets_during_a_search_keep_the_search_position(self):
        for command, word in [("ucinewgame", "ucinewgame"), ("setoption name Clear Hash", "Clear Hash"),
                              ("epd 100", "epd"), ("bench 3", "bench")]:
            with Engine() as e:
                e.send(f"position fen {MIDDLEGAME}")
                e.send("go infinite")
                time.sleep(0.3)
                e.send(command)
                e.expect(lambda l: l.startswith("info string") and word in l, TIMEOUT)
                e.send("stop")
                e.expect("bestmove", TIMEOUT)
                e.send("d")
                self.assertTrue(e.expect("Fen:", TIMEOUT).startswith("Fen: " + MIDDLEGAME.split(" 0 ")[0]),
                                command)
                self.assertEqual(sum(l.startswith("bestmove") for l in e.lines), 1, command)


    def test_option_rebuild_during_a_search_answers_first(self):
        with Engine() as e:
            e.send(f"position fen {MIDDLEGAME}")
            e.send("go infinite")
            time.sleep(0.3)
            e.send("setoption name Threads value 3")
            e.expect("bestmove", TIMEOUT)
            ready(e)
            e.send("position startpos moves e2e4")
            e.send("go depth 3")
            e.expect("bestmove", TIMEOUT)
            self.assertEqual(sum(l.startswith("bestmove") for l in e.lines), 2)


class AnalysisTest(unittest.TestCase):
    def test_multipv_prints_three_lines_per_depth(self):
        with Engine() as e:
            e.send("setoption name MultiPV value 3")
            e.send(f"position fen {MIDDLEGAME}")
            e.send("go depth 4")
            lines = e.lines_until("bestmove", TIMEOUT * 3)
            # Each iteration prints all three lines after each new one: the
            # lines not yet searched in it still show the previous depth.
            # The first iteration has no previous one: a line comes once
            # its move has been searched.
            iterations = {}
            for line in lines:
                if m := re.fullmatch(r"info depth (\d+)( time \d+)?", line):
                    batches = iterations.setdefault(int(m.group(1)), [])
                elif line.startswith("info multipv"):
                    fields = dict(info_fields(line))
                    if fields["multipv"] == "1":
                        batches.append([])
                    batches[-1].append((int(fields["multipv"]), int(fields["depth"])))
            self.assertEqual(sorted(iterations), [1, 2, 3, 4])
            for depth, batches in iterations.items():
                self.assertGreaterEqual(len(batches), 3, depth)
                for searched, batch in enumerate(batches, 1):
                    shown = [(i, depth if i <= searched else depth - 1) for i in (1, 2, 3)
                             if depth > 1 or i <= searched]
                    self.assertEqual(batch, shown, (depth, searched))

    def test_searchmoves_restricts_the_root(self):
        with Engine() as e:
            e.send("position startpos")
            e.send("go depth 4 searchmoves a2a3 h2h3")
            best = e.expect("bestmove", TIMEOUT).split()[1]
            self.assertIn(best, {"a2a3", "h2h3"})


class EpdTest(unittest.TestCase):
    def test_epd_run_prints_one_line_per_position(self):
        fens = [MIDDLEGAME, "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - bm Rxf4;",
                "7k/8/6QK/8/8/8/8/8 b - - id stalemate;",
                "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"]
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "op.epd"), "w") as f:
                f.write("\n".join(fens) + "\n")
            with Engine(cwd=d) as e:
                e.send("epd 300")
                lines = e.lines_until("Position 4", TIMEOUT * 2)
                positions = [l for l in lines if l.startswith("Position")]
                self.assertEqual([p.split(":")[0] for p in positions], ["Position 1", "Position 2", "Position 4"])
                for p in positions:
                    self.assertRegex(p, r"^Position \d+: \d+ \[\d+\.\d+, \d+\]$")
        with tempfile.TemporaryDirectory() as d:
            with Engine(cwd=d) as e:
                e.send("epd 100")
                e.expect("File not found", TIMEOUT)


if __name__ == "__main__":
    unittest.main()
