#!/usr/bin/env python3
"""Writes the sample document: sample.pdf (text, business graphics and a
photograph-like picture on A4 pages), sample.png (a photograph-like picture)
and sample.txt (plain text). Only the standard library is used.

usage: make_sample.py OUT_DIR [PDF_PAGES]
PDF_PAGES (default 3) repeats the three kinds of page as often as needed.
"""
import math
import os
import random
import struct
import sys
import zlib

A4 = (595.28, 841.89)


def photo_pixels(width, height, seed=7):
    """A synthetic landscape: sky gradient, sun, hills, a lake, some grain."""
    rnd = random.Random(seed)
    rows = []
    for y in range(height):
        row = bytearray()
        v = y / height
        for x in range(width):
            u = x / width
            # sky
            r, g, b = 70 + 130 * v, 130 + 90 * v, 230 - 10 * v
            # sun
            d = math.hypot(u - 0.72, v - 0.22)
            if d < 0.08:
                r, g, b = 255, 226, 120
            elif d < 0.16:
                k = (0.16 - d) / 0.08
                r, g, b = r + (255 - r) * k * 0.6, g + (220 - g) * k * 0.6, b * (1 - 0.5 * k)
            # hills
            hill = 0.55 + 0.08 * math.sin(u * 7.0) + 0.05 * math.sin(u * 17.0 + 1.3)
            if v > hill:
                k = min(1.0, (v - hill) * 4)
                r, g, b = 60 + 40 * k, 130 - 50 * k, 50 + 10 * k
            # lake
            if v > 0.8:
                k = (v - 0.8) / 0.2
                r, g, b = 40 + 30 * k, 90 + 40 * k, 160 + 40 * k
            n = rnd.randint(-3, 3)
            row += bytes(max(0, min(255, int(c + n))) for c in (r, g, b))
        rows.append(bytes(row))
    return rows


def write_png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def esc(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def text_page():
    ops = ["BT /F2 22 Tf 60 770 Td (Quarterly report) Tj ET",
           "BT /F1 11 Tf 60 745 Td (Sales, service and outlook of the third quarter) Tj ET",
           "0.1 0.3 0.6 RG 2 w 60 735 m 535 735 l S"]
    paragraph = ("The third quarter closed with revenue above plan in every region. Service contracts "
                 "grew fastest, while hardware sales held steady. The outlook for the fourth quarter "
                 "remains positive, with two large orders already confirmed and the new product line "
                 "shipping from October onwards.")
    words = paragraph.split()
    y = 710
    for block in range(4):
        line = ""
        for w in words:
            if len(line) + len(w) + 1 > 88:
                ops.append("BT /F1 10 Tf 60 %d Td (%s) Tj ET" % (y, esc(line)))
                y -= 14
                line = w
            else:
                line = (line + " " + w).strip()
        ops.append("BT /F1 10 Tf 60 %d Td (%s) Tj ET" % (y, esc(line)))
        y -= 26
        if block == 1:
            ops.append("BT /F2 14 Tf 60 %d Td (Highlights) Tj ET" % y)
            y -= 22
    for i, item in enumerate(["Revenue up 12 % on the year", "Two new regional offices",
                              "Customer satisfaction at 94 %", "Delivery times halved"]):
        ops.append("0.8 0.1 0.1 rg 66 %d 5 5 re f" % (y - 2 - 18 * i))
        ops.append("0 0 0 rg BT /F1 11 Tf 80 %d Td (%s) Tj ET" % (y - 18 * i, esc(item)))
    ops.append("0.3 0.3 0.3 rg BT /F3 9 Tf 60 60 Td (Page generated for the printer demonstration.) Tj ET")
    return "\n".join(ops)


def graphics_page():
    ops = ["BT /F2 18 Tf 60 780 Td (Business graphics) Tj ET"]
    # bar chart
    ops.append("0 0 0 RG 1 w 80 500 m 80 740 l S 80 500 m 330 500 l S")
    colours = [(0.85, 0.2, 0.2), (0.2, 0.6, 0.25), (0.2, 0.35, 0.8), (0.95, 0.7, 0.1), (0.55, 0.25, 0.65)]
    values = [120, 180, 90, 210, 150]
    for i, (v, c) in enumerate(zip(values, colours)):
        ops.append("%.2f %.2f %.2f rg %d 500 36 %d re f" % (c + (95 + 46 * i, v)))
        ops.append("0 0 0 rg BT /F1 9 Tf %d 488 Td (Q%d) Tj ET" % (105 + 46 * i, i + 1))
    # pie chart with Bezier arcs
    cx, cy, r = 450, 620, 90
    start = 0.0
    for v, c in zip(values, colours):
        sweep = 2 * math.pi * v / sum(values)
        ops.append("%.2f %.2f %.2f rg %.2f %.2f m" % (c + (cx, cy)))
        ops.append("%.2f %.2f l" % (cx + r * math.cos(start), cy + r * math.sin(start)))
        steps = max(1, int(sweep / (math.pi / 2)) + 1)
        for s in range(steps):
            a0 = start + sweep * s / steps
            a1 = start + sweep * (s + 1) / steps
            k = 4 / 3 * math.tan((a1 - a0) / 4)
            p1 = (cx + r * (math.cos(a0) - k * math.sin(a0)), cy + r * (math.sin(a0) + k * math.cos(a0)))
            p2 = (cx + r * (math.cos(a1) + k * math.sin(a1)), cy + r * (math.sin(a1) - k * math.cos(a1)))
            p3 = (cx + r * math.cos(a1), cy + r * math.sin(a1))
            ops.append("%.2f %.2f %.2f %.2f %.2f %.2f c" % (p1 + p2 + p3))
        ops.append("h f")
        start += sweep
    # table
    top = 440
    ops.append("0.85 0.9 0.97 rg 60 %d 475 20 re f" % (top - 20))
    ops.append("0 0 0 RG 0 0 0 rg 0.5 w")
    for row in range(7):
        ops.append("60 %d m 535 %d l S" % (top - 20 * row, top - 20 * row))
    for col in (60, 200, 310, 420, 535):
        ops.append("%d %d m %d %d l S" % (col, top, col, top - 120))
    header = ["Region", "Q3 sales", "Q2 sales", "Change"]
    data = [["North", "1 240", "1 105", "+12 %"], ["South", "980", "1 010", "-3 %"],
            ["East", "1 530", "1 320", "+16 %"], ["West", "870", "790", "+10 %"], ["Total", "4 620", "4 225", "+9 %"]]
    for i, cell in enumerate(header):
        ops.append("BT /F2 10 Tf %d %d Td (%s) Tj ET" % ((66, 206, 316, 426)[i], top - 14, esc(cell)))
    for r_, row in enumerate(data):
        for i, cell in enumerate(row):
            ops.append("BT /F1 10 Tf %d %d Td (%s) Tj ET" % ((66, 206, 316, 426)[i], top - 34 - 20 * r_, esc(cell)))
    # coloured shapes: a line chart and overlapping shapes
    ops.append("0.1 0.4 0.8 RG 2.5 w 70 120 m")
    for i in range(1, 12):
        ops.append("%.1f %.1f l" % (70 + 22 * i, 120 + 60 * math.sin(i / 2.0) + 40))
    ops.append("S")
    ops.append("1 0 0 rg 360 100 80 80 re f 0 1 0 rg 400 140 80 80 re f 0 0 1 rg 440 180 80 80 re f")
    ops.append("0 0 0 rg 360 280 m 420 280 l 390 330 l h f")
    return "\n".join(ops)


def photo_page():
    return "\n".join(["BT /F2 18 Tf 60 780 Td (Photograph) Tj ET",
                      "q 475 0 0 317 60 430 cm /Im1 Do Q",
                      "BT /F3 10 Tf 60 410 Td (A landscape at dusk, 480 x 320 pixels.) Tj ET"])


def write_pdf(path, pages, photo):
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_obj = add(None)
    f1 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    f2 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>")
    f3 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>")
    w, h, rows = photo
    data = zlib.compress(b"".join(rows), 9)
    image = add(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (w, h, len(data)) +
                data + b"\nendstream")
    kinds = [text_page, graphics_page, photo_page]
    kids = []
    for n in range(pages):
        content = kinds[n % 3]().encode("latin-1")
        stream = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        page = add(("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %.2f %.2f] /Contents %d 0 R "
                    "/Resources << /Font << /F1 %d 0 R /F2 %d 0 R /F3 %d 0 R >> /XObject << /Im1 %d 0 R >> >> >>" %
                    (pages_obj, A4[0], A4[1], stream, f1, f2, f3, image)).encode())
        kids.append(page)
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages_obj
    objects[pages_obj - 1] = ("<< /Type /Pages /Count %d /Kids [%s] >>" %
                              (len(kids), " ".join("%d 0 R" % k for k in kids))).encode()
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    with open(path, "wb") as f:
        f.write(out)


TEXT = """Qz7362 sample document
======================

This plain text file is printed in a monospace font. Black text goes to the
printer's black text plane in the colour modes that have one, so it stays
sharp over colour.

Columns\tare\tset\tevery\teight\tcharacters:
1\t22\t333\t4444\t55555\t666666

Long lines are wrapped at the right edge of the printable area: Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.

Accented letters: \u00e0 \u00e9 \u00ee \u00f5 \u00fc \u00e7 \u00df \u00c5 \u00d8
\fThe second page starts after a form feed.
"""


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    os.makedirs(out, exist_ok=True)
    photo = (480, 320, photo_pixels(480, 320))
    write_pdf(os.path.join(out, "sample.pdf"), pages, photo)
    if pages == 3:
        write_png(os.path.join(out, "sample.png"), 480, 320, photo[2])
        with open(os.path.join(out, "sample.txt"), "w", encoding="utf-8") as f:
            f.write(TEXT)


if __name__ == "__main__":
    main()
