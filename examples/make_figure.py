#!/usr/bin/env python3
"""Writes figure.obj: a box of 2 x 2 quads a side (26 vertices, 24 faces)
with a few named groups and smoothing groups, for the demo session.

Groups: front, back, sides (left and right), top:cap, bottom.
Smoothing groups: 1 for front, back and sides, 2 for top and bottom.
"""
import sys

N = 2  # quads along each edge of a side

index = {}
lines = []


def vertex(p):
    if p not in index:
        index[p] = len(index) + 1
        lines.append("v %g %g %g" % tuple(c / N - 0.5 for c in p))
    return index[p]


def side(origin, u, v):
    """The quads of one side, corners counter-clockwise seen from outside."""
    faces = []
    for i in range(N):
        for j in range(N):
            corners = []
            for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1)):
                a, b = i + di, j + dj
                corners.append(tuple(origin[k] + a * u[k] + b * v[k] for k in range(3)))
            faces.append([vertex(c) for c in corners])
    return faces


sides = [
    ("front", 1, side((0, 0, N), (1, 0, 0), (0, 1, 0))),
    ("back", 1, side((N, 0, 0), (-1, 0, 0), (0, 1, 0))),
    ("sides", 1, side((0, 0, 0), (0, 0, 1), (0, 1, 0)) + side((N, 0, N), (0, 0, -1), (0, 1, 0))),
    ("top:cap", 2, side((0, N, N), (1, 0, 0), (0, 0, -1))),
    ("bottom", 2, side((0, 0, 0), (1, 0, 0), (0, 0, 1))),
]

out = ["# A box of 2 x 2 quads a side, made by make_figure.py"]
body = []
for name, smooth, faces in sides:
    body.append("g " + name)
    body.append("s %d" % smooth)
    body.extend("f " + " ".join(str(c) for c in f) for f in faces)
out.extend(lines)
out.extend(body)
sys.stdout.write("\n".join(out) + "\n")
