#!/usr/bin/env python3
"""Makes one self-contained HTML page of the user manual from its text source.

    make_manual.py SOURCE IMAGE_DIR OUTPUT

The source starts with "title:" and "lang:" lines; then "# " headings,
paragraphs separated by empty lines, "![caption](file.png)" pictures (read from
IMAGE_DIR and embedded), **bold** and `code`. The page is written to a
temporary name and renamed into place.
"""
import base64
import html
import os
import re
import sys

STYLE = """
body { font-family: sans-serif; max-width: 52em; margin: 2em auto; padding: 0 1em;
       line-height: 1.5; color: #222; }
h1 { border-bottom: 2px solid #1f5fa8; padding-bottom: .3em; }
h2 { color: #1f5fa8; margin-top: 1.6em; }
figure { margin: 1em 0; text-align: center; }
figure img { max-width: 100%; border: 1px solid #bbb; }
figcaption { font-size: .9em; color: #555; }
code { background: #eef; padding: 0 .2em; }
nav li { margin: .1em 0; }
"""


def inline(text):
    out = html.escape(text, quote=False)
    out = re.sub(r"\*\*(.+?)\*\*", r"<b>\1</b>", out)
    return re.sub(r"`(.+?)`", r"<code>\1</code>", out)


def picture(line, image_dir):
    m = re.fullmatch(r"!\[(.*)\]\(([A-Za-z0-9_.-]+\.png)\)", line)
    if not m:
        return None
    path = os.path.join(image_dir, m.group(2))
    with open(path, "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    caption = html.escape(m.group(1))
    return ('<figure><img src="data:image/png;base64,%s" alt="%s">'
            "<figcaption>%s</figcaption></figure>" % (data, caption, caption))


def build(source, image_dir):
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    meta = {}
    while lines and re.match(r"^(title|lang):", lines[0]):
        key, value = lines.pop(0).split(":", 1)
        meta[key] = value.strip()
    if "title" not in meta or "lang" not in meta:
        raise SystemExit("%s: the title and lang lines are missing" % source)
    blocks, paragraph = [], []
    for line in lines + [""]:
        if line.strip():
            paragraph.append(line.strip())
            continue
        if paragraph:
            blocks.append(" ".join(paragraph))
            paragraph = []
    body, toc = [], []
    for n, block in enumerate(blocks):
        if block.startswith("# "):
            title = block[2:]
            toc.append('<li><a href="#s%d">%s</a></li>' % (n, inline(title)))
            body.append('<h2 id="s%d">%s</h2>' % (n, inline(title)))
        elif block.startswith("!["):
            fig = picture(block, image_dir)
            if fig is None:
                raise SystemExit("%s: not a picture line: %s" % (source, block))
            body.append(fig)
        else:
            body.append("<p>%s</p>" % inline(block))
    return ('<!DOCTYPE html>\n<html lang="%s"><head><meta charset="utf-8">'
            "<title>%s</title><style>%s</style></head><body>\n<h1>%s</h1>\n"
            "<nav><ul>%s</ul></nav>\n%s\n</body></html>\n"
            % (html.escape(meta["lang"]), html.escape(meta["title"]), STYLE,
               html.escape(meta["title"]), "".join(toc), "\n".join(body)))


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    source, image_dir, output = sys.argv[1:]
    page = build(source, image_dir)
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
