#!/usr/bin/env python3
"""Writes crafted patient cards into DIR for checking the card reader by hand:
huge-size.pak (2 KB, its sheet states 0xFFFFFFF0 bytes), bomb.pak (1.5 MB, the
sheet unpacks to 1.5 GB of blanks) and nodes.pak (32 KB, a 31 MB sheet of empty
cells, just below the reader's cap).
    scripts/make-hostile-cards.py DIR"""
import os
import struct
import sys
import zipfile

NS = "http://schemas.openxmlformats.org"
BASE = {
    "[Content_Types].xml": f'<Types xmlns="{NS}/package/2006/content-types">'
    '<Default Extension="xml" ContentType="application/xml"/></Types>',
    "_rels/.rels": f'<Relationships xmlns="{NS}/package/2006/relationships"><Relationship Id="rId1" '
    f'Type="{NS}/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml": f'<workbook xmlns="{NS}/spreadsheetml/2006/main" '
    f'xmlns:r="{NS}/officeDocument/2006/relationships"><sheets><sheet name="Card" sheetId="1" r:id="rId1"/>'
    "</sheets></workbook>",
    "xl/_rels/workbook.xml.rels": f'<Relationships xmlns="{NS}/package/2006/relationships">'
    f'<Relationship Id="rId1" Type="{NS}/officeDocument/2006/relationships/worksheet" '
    'Target="worksheets/sheet1.xml"/>'
    f'<Relationship Id="rId3" Type="{NS}/officeDocument/2006/relationships/sharedStrings" '
    'Target="sharedStrings.xml"/></Relationships>',
    "xl/sharedStrings.xml": f'<sst xmlns="{NS}/spreadsheetml/2006/main"><si><t>Crafted</t></si></sst>',
}
SHEET = "xl/worksheets/sheet1.xml"
HEAD = f'<worksheet xmlns="{NS}/spreadsheetml/2006/main"><sheetData><row r="2"><c r="A2" t="s"><v>0</v></c></row>'
TAIL = "</sheetData></worksheet>"


def write(path, sheet_writer, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method, compresslevel=9 if method == zipfile.ZIP_DEFLATED else None) as z:
        for name, text in BASE.items():
            z.writestr(name, text)
        with z.open(SHEET, "w", force_zip64=True) as f:
            sheet_writer(f)


def state_size(path, size):
    data = bytearray(open(path, "rb").read())
    name = SHEET.encode()
    for signature, name_at, size_at in ((b"PK\x03\x04", 30, 18), (b"PK\x01\x02", 46, 20)):
        at = data.find(signature)
        while at >= 0:
            if data[at + name_at:at + name_at + len(name)] == name:
                data[at + size_at:at + size_at + 8] = struct.pack("<II", size, size)
            at = data.find(signature, at + 4)
    open(path, "wb").write(data)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else sys.exit(__doc__)
    os.makedirs(folder, exist_ok=True)
    huge = os.path.join(folder, "huge-size.pak")
    write(huge, lambda f: f.write((HEAD + TAIL).encode()), zipfile.ZIP_STORED)
    state_size(huge, 0xFFFFFFF0)

    def blanks(f):
        f.write(HEAD.encode())
        chunk = b" " * (16 << 20)
        for _ in range(96):
            f.write(chunk)
        f.write(TAIL.encode())

    write(os.path.join(folder, "bomb.pak"), blanks)
    write(os.path.join(folder, "nodes.pak"),
          lambda f: f.write((HEAD + '<row r="3">' + "<c/>" * 7_800_000 + "</row>" + TAIL).encode()))


if __name__ == "__main__":
    main()
