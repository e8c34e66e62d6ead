"""Positions for checking what an engine says about a game: moves in UCI text
applied to a FEN, the repetition key of each position and the halfmove
clock. It does not test legality (a referee does that); it is enough to tell
where a game would end along a principal variation.

    pos = Position.from_fen(START_FEN).play("e2e4")
    pos.key        # board, side, castling, en passant (when a pawn can take)
    pos.halfmove   # plies since the last capture or pawn move

Chess960 positions are read too: the castling field as KQkq (the outermost
rooks) or as rook files ("HAha", "GBgb"), and castling written as the king
taking its own rook ("b1a1") as well as the king's two-square move of
standard chess ("e1g1").
"""

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

FILES = "abcdefgh"


def square(text):
    return FILES.index(text[0]) + 8 * (int(text[1]) - 1)


def square_name(s):
    return FILES[s % 8] + str(s // 8 + 1)


class Position:
    def __init__(self, board, white, castling, ep, halfmove):
        self.board = board          # 64 entries, a1 = 0; piece letters or None
        self.white = white          # White to move
        self.castling = castling    # frozenset of the squares of rooks that may castle
        self.ep = ep                # en-passant square index or None
        self.halfmove = halfmove

    @classmethod
    def from_fen(cls, fen):
        fields = fen.split()
        board = [None] * 64
        for rank_index, rank in enumerate(fields[0].split("/")):
            f = 0
            for c in rank:
                if c.isdigit():
                    f += int(c)
                else:
                    board[8 * (7 - rank_index) + f] = c
                    f += 1
        white = len(fields) < 2 or fields[1] == "w"
        castling = frozenset(_castling_rooks(board, fields[2] if len(fields) > 2 else "-"))
        ep = None if len(fields) < 4 or fields[3] == "-" else square(fields[3])
        halfmove = int(fields[4]) if len(fields) > 4 else 0
        pos = cls(board, white, castling, None, halfmove)
        if ep is not None and pos._pawn_can_take(ep):
            pos.ep = ep
        return pos

    def _pawn_can_take(self, ep):
        """A pawn of the side to move stands next to the pawn that just
        made the double step onto ep's file."""
        pawn, rank = ("P", 4) if self.white else ("p", 3)
        f = ep % 8
        return any(0 <= f + d < 8 and self.board[8 * rank + f + d] == pawn for d in (-1, 1))

    @property
    def key(self):
        return ("".join(p or "." for p in self.board), self.white, self.castling, self.ep)

    def mover_owns(self, move):
        """The move starts from a man of the side to move."""
        piece = self.board[square(move[0:2])]
        return piece is not None and piece.isupper() == self.white

    def play(self, move):
        """The position after the UCI move (assumed legal)."""
        board = list(self.board)
        frm, to = square(move[0:2]), square(move[2:4])
        piece = board[frm]
        kind = piece.lower()
        capture = board[to] is not None
        if kind == "p" and frm % 8 != to % 8 and board[to] is None:
            board[to + (-8 if self.white else 8)] = None   # en passant
            capture = True
        rook = "R" if self.white else "r"
        castle_rook = None
        if kind == "k" and board[to] == rook:
            castle_rook = to                                    # the king takes its own rook
        elif kind == "k" and abs(to - frm) == 2:
            castle_rook = frm + 3 if to > frm else frm - 4      # the standard form
        board[to] = piece
        board[frm] = None
        if len(move) > 4:
            board[to] = move[4].upper() if self.white else move[4].lower()
        if castle_rook is not None:
            king_side = castle_rook > frm
            back = frm - frm % 8
            board[frm] = board[to] = board[castle_rook] = None
            board[back + (6 if king_side else 2)] = piece
            board[back + (5 if king_side else 3)] = rook
        own_back = range(0, 8) if self.white else range(56, 64)
        castling = frozenset(r for r in self.castling
                             if r not in (frm, to) and not (kind == "k" and r in own_back))
        halfmove = 0 if capture or kind == "p" else self.halfmove + 1
        after = Position(board, not self.white, castling, None, halfmove)
        if kind == "p" and abs(to - frm) == 16 and after._pawn_can_take((frm + to) // 2):
            after.ep = (frm + to) // 2
        return after


def _castling_rooks(board, field):
    """The squares of the castling rooks a FEN's castling field names."""
    rooks = []
    for c in "" if field == "-" else field:
        white = c.isupper()
        back = 0 if white else 56
        rook = "R" if white else "r"
        kings = [f for f in range(8) if board[back + f] == ("K" if white else "k")]
        if not kings:
            continue
        king = kings[0]
        if c in "KkQq":
            files = range(7, king, -1) if c in "Kk" else range(0, king)
            found = [f for f in files if board[back + f] == rook]
            if found:
                rooks.append(back + found[0])
        elif board[back + FILES.index(c.lower())] == rook:
            rooks.append(back + FILES.index(c.lower()))
    return rooks


def line_overrun(history, position, pv):
    """Where a principal variation goes on after the game would have ended.

    history: the keys of the game's positions before `position` (any
    order); position: the position the line starts from; pv: UCI moves.
    Returns None when the line stops in time, else (index, reason): pv[index]
    is played although the position before it repeats an earlier one or the
    fifty-move rule has been reached. A move that does not start from a man
    of the side to move gives (index, "no such man")."""
    seen = set(history)
    seen.add(position.key)
    for i, move in enumerate(pv):
        if i > 0:
            if position.halfmove >= 100:
                return i, "after the fifty-move rule"
            if position.key in seen:
                return i, "after a repetition"
            seen.add(position.key)
        if len(move) < 4 or not position.mover_owns(move):
            return i, "no such man"
        position = position.play(move)
    return None
