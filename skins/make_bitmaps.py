#!/usr/bin/env python3
"""Writes the skin's SVG pictures into bitmaps/. Run it after changing a
drawing here; the SVG files it writes are kept in the repository."""
import pathlib

OUT = pathlib.Path(__file__).resolve().parent / "bitmaps"

# Electrode positions on the chest drawing (viewBox 0 0 400 400): V3R on the
# patient's right (viewer's left), V2 left of the sternum, V6 mid-axillary.
LEADS = {"V3R": (158, 214), "V2": (224, 184), "V6": (322, 232)}

TORSO = """
  <rect width="400" height="400" fill="#ffffff" fill-opacity="0"/>
  <path d="M170 40 C170 62 164 70 150 76 L92 96 C70 104 58 124 56 150 L50 250
           C48 300 56 350 64 392 L336 392 C344 350 352 300 350 250 L344 150
           C342 124 330 104 308 96 L250 76 C236 70 230 62 230 40 Z"
        fill="#f6e7dc" stroke="#7a8a99" stroke-width="4" stroke-linejoin="round"/>
  <path d="M150 76 C170 92 230 92 250 76" fill="none" stroke="#9aa8b5" stroke-width="3"/>
  <line x1="200" y1="94" x2="200" y2="262" stroke="#b8a79a" stroke-width="6" stroke-linecap="round"/>
  <g fill="none" stroke="#d9c2b2" stroke-width="3">
    <path d="M194 128 C160 122 118 132 92 156"/><path d="M206 128 C240 122 282 132 308 156"/>
    <path d="M194 160 C158 154 112 166 86 192"/><path d="M206 160 C242 154 288 166 314 192"/>
    <path d="M194 194 C156 190 108 202 82 230"/><path d="M206 194 C244 190 292 202 318 230"/>
    <path d="M194 230 C160 228 114 240 84 268"/><path d="M206 230 C240 228 286 240 316 268"/>
  </g>
"""


def electrode(name, x, y, active):
    if active:
        return (f'  <circle cx="{x}" cy="{y}" r="22" fill="#e8452c" fill-opacity="0.25"/>\n'
                f'  <circle cx="{x}" cy="{y}" r="12" fill="#e8452c" stroke="#8c1d0f" stroke-width="3"/>\n'
                f'  <text x="{x}" y="{y - 28}" font-family="DejaVu Sans, sans-serif" font-size="26" '
                f'font-weight="bold" text-anchor="middle" fill="#8c1d0f">{name}</text>\n')
    return (f'  <circle cx="{x}" cy="{y}" r="8" fill="#ffffff" stroke="#5d7388" stroke-width="3"/>\n'
            f'  <text x="{x}" y="{y - 16}" font-family="DejaVu Sans, sans-serif" font-size="18" '
            f'text-anchor="middle" fill="#5d7388">{name}</text>\n')


def chest(active):
    body = TORSO + "".join(electrode(n, x, y, n == active) for n, (x, y) in LEADS.items())
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400" viewBox="0 0 400 400">'
            + body + "</svg>\n")


def badge(name):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96" viewBox="0 0 96 96">\n'
            '  <circle cx="48" cy="48" r="44" fill="#3c7fb1" stroke="#ffffff" stroke-width="4"/>\n'
            f'  <text x="48" y="58" font-family="DejaVu Sans, sans-serif" font-size="{30 if len(name) < 3 else 26}" '
            f'font-weight="bold" text-anchor="middle" fill="#ffffff">{name}</text>\n</svg>\n')


CORNER = """<svg xmlns="http://www.w3.org/2000/svg" width="96" height="64" viewBox="0 0 96 64">
  <path d="M48 58 C20 40 6 28 6 16 C6 8 12 3 20 3 C30 3 40 10 48 20 C56 10 66 3 76 3 C84 3 90 8 90 16 C90 28 76 40 48 58 Z"
        fill="#e8452c" fill-opacity="0.85"/>
  <polyline points="8,32 30,32 36,22 42,42 50,10 56,50 62,32 88,32" fill="none" stroke="#ffffff" stroke-width="4"
            stroke-linejoin="round" stroke-linecap="round"/>
</svg>
"""

LOGO = """<svg xmlns="http://www.w3.org/2000/svg" width="480" height="160" viewBox="0 0 480 160">
  <rect x="4" y="4" width="472" height="152" rx="20" fill="#ffffff" stroke="#3c7fb1" stroke-width="6"/>
  <polyline points="24,92 70,92 82,70 94,112 110,30 126,130 138,92 170,92" fill="none" stroke="#e8452c"
            stroke-width="8" stroke-linejoin="round" stroke-linecap="round"/>
  <text x="190" y="104" font-family="DejaVu Sans, sans-serif" font-size="64" font-weight="bold" fill="#3c7fb1">Helvor</text>
</svg>
"""


def main():
    OUT.mkdir(exist_ok=True)
    files = {
        "971.svg": chest(None),
        "935.svg": chest("V3R"),
        "933.svg": chest("V2"),
        "937.svg": chest("V6"),
        "974.svg": badge("V3R"),
        "973.svg": badge("V2"),
        "975.svg": badge("V6"),
        "972.svg": CORNER,
        "961.svg": LOGO,
    }
    for name, text in files.items():
        (OUT / name).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
