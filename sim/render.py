"""Rendered reports: a real file per format showing the parameters the execution received.

Every document is prefix + filler * count + suffix, so a huge render (the --big-render-mb option) is
produced piece by piece and never held whole.
"""

import datetime
import hashlib
import json
from xml.sax.saxutils import escape, quoteattr

CHUNK = 256 * 1024

_TRANSLIT = dict(zip(
    "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
    ["a", "b", "v", "g", "d", "e", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p", "r", "s", "t", "u", "f",
     "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya",
     "A", "B", "V", "G", "D", "E", "E", "Zh", "Z", "I", "Y", "K", "L", "M", "N", "O", "P", "R", "S", "T", "U", "F",
     "Kh", "Ts", "Ch", "Sh", "Shch", "", "Y", "", "E", "Yu", "Ya"]))


def transliterate(text):
    return "".join(_TRANSLIT.get(ch, ch) if ord(ch) < 0x80 or ch in _TRANSLIT else "?" for ch in text)


class Document:
    def __init__(self, prefix, unit, count, suffix, extension, mime_type, encoding=None):
        self.prefix, self.unit, self.count, self.suffix = prefix, unit, count, suffix
        self.extension, self.mime_type, self.encoding = extension, mime_type, encoding
        self.length = len(prefix) + len(unit) * count + len(suffix)

    def chunks(self):
        yield self.prefix
        if self.count:
            per = max(1, CHUNK // len(self.unit))
            block = self.unit * per
            left = self.count
            while left >= per:
                yield block
                left -= per
            if left:
                yield self.unit * left
        yield self.suffix

    def bytes(self):
        return b"".join(self.chunks())

    def sha256(self):
        h = hashlib.sha256()
        for c in self.chunks():
            h.update(c)
        return h.hexdigest()


def _title(info):
    return info["report"].rsplit("/", 1)[-1]


def _rows(info):
    """(name, value or None) per parameter value, in the order received."""
    return [(p[0] or "", p[1]) for p in info["parameters"]]


def _count(filler_bytes, unit):
    return (filler_bytes + len(unit) - 1) // len(unit) if filler_bytes > 0 else 0


def _csv_field(text):
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def render_csv(info, filler_bytes):
    lines = ["Report,ParameterName,ParameterValue,IsNull"]
    for name, value in _rows(info):
        lines.append(",".join([_csv_field(info["report"]), _csv_field(name), _csv_field(value or ""),
                               "True" if value is None else "False"]))
    prefix = ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-8")
    unit = (_csv_field(info["report"]) + ",Filler," + "x" * 64 + ",False\r\n").encode("utf-8")
    return Document(prefix, unit, _count(filler_bytes, unit), b"", "csv", "text/csv", "Unicode (UTF-8)")


def render_xml(info, filler_bytes):
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n',
             '<Report xmlns="urn:telvarix:report" Name=%s Path=%s ExecutionID=%s Format=%s Language=%s>\n'
             % (quoteattr(_title(info)), quoteattr(info["report"]), quoteattr(info["execution_id"]),
                quoteattr(info["format"]), quoteattr(info["language"] or "")),
             "<Parameters>\n"]
    for name, value in _rows(info):
        if value is None:
            parts.append('<Parameter Name=%s IsNull="true"/>\n' % quoteattr(name))
        else:
            parts.append('<Parameter Name=%s Value=%s/>\n' % (quoteattr(name), quoteattr(value)))
    parts.append("</Parameters>\n<Details>\n")
    unit = ('<Row Text="%s"/>\n' % ("x" * 64)).encode()
    suffix = b"</Details>\n</Report>\n"
    return Document("".join(parts).encode("utf-8"), unit, _count(filler_bytes, unit), suffix, "xml", "text/xml",
                    "Unicode (UTF-8)")


def _html_table(info):
    rows = ["<tr><th>Параметр</th><th>Значение</th></tr>"]
    for name, value in _rows(info):
        shown = '<td class="null">NULL</td>' if value is None else "<td>%s</td>" % escape(value)
        rows.append("<tr><td>%s</td>%s</tr>" % (escape(name), shown))
    return "\n".join(rows)


def _html(info):
    head = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">\n<html><head>'
            '<meta http-equiv="Content-Type" content="text/html; charset=utf-8">'
            "<title>%s</title></head><body>\n<h1>%s</h1>\n<p>Path: %s</p>\n<p>ExecutionID: %s</p>\n"
            '<table id="parameters" border="1">\n%s\n</table>\n<table id="details">\n'
            % (escape(_title(info)), escape(_title(info)), escape(info["report"]), escape(info["execution_id"]),
               _html_table(info)))
    unit = ("<tr><td>%s</td></tr>\n" % ("x" * 64)).encode()
    return head.encode("utf-8"), unit, b"</table>\n</body></html>\n"


def render_html(info, filler_bytes):
    prefix, unit, suffix = _html(info)
    return Document(prefix, unit, _count(filler_bytes, unit), suffix, "html", "text/html", "Unicode (UTF-8)")


def render_mhtml(info, filler_bytes):
    boundary = "----=_NextPart_01D7TELVARIX.SIMULATOR"
    prefix, unit, suffix = _html(info)
    head = ('MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary="%s"; type="text/html"\r\n'
            "X-MimeOLE: Produced By Microsoft MimeOLE\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n"
            "--%s\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n"
            "Content-Location: report.htm\r\n\r\n" % (boundary, boundary)).encode()
    unit = unit.replace(b"\n", b"\r\n")
    tail = suffix.replace(b"\n", b"\r\n") + ("\r\n--%s--\r\n" % boundary).encode()
    return Document(head + prefix.replace(b"\n", b"\r\n"), unit, _count(filler_bytes, unit), tail, "mhtml",
                    "multipart/related", None)


def render_excel(info, filler_bytes):
    def cell(text):
        return '<Cell><Data ss:Type="String">%s</Data></Cell>' % escape(text)
    rows = ["<Row>%s%s%s</Row>" % (cell("ParameterName"), cell("ParameterValue"), cell("IsNull"))]
    for name, value in _rows(info):
        rows.append("<Row>%s%s%s</Row>" % (cell(name), cell(value or ""), cell("True" if value is None else "False")))
    prefix = ('<?xml version="1.0" encoding="UTF-8"?>\n<?mso-application progid="Excel.Sheet"?>\n'
              '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" '
              'xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet" '
              'xmlns:o="urn:schemas-microsoft-com:office:office">\n'
              "<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\"><Title>%s</Title>"
              "<Subject>%s</Subject></DocumentProperties>\n"
              '<Worksheet ss:Name="Report"><Table>\n%s\n'
              % (escape(_title(info)), escape(info["report"]), "\n".join(rows))).encode("utf-8")
    unit = ("<Row>%s</Row>\n" % cell("x" * 64)).encode()
    suffix = b"</Table></Worksheet>\n</Workbook>\n"
    return Document(prefix, unit, _count(filler_bytes, unit), suffix, "xls", "application/vnd.ms-excel", None)


def render_word(info, filler_bytes):
    def para(text, style=None):
        ppr = '<w:pPr><w:pStyle w:val="%s"/></w:pPr>' % style if style else ""
        return "<w:p>%s<w:r><w:t xml:space=\"preserve\">%s</w:t></w:r></w:p>" % (ppr, escape(text))
    body = [para(_title(info), "Heading1"), para("Path: " + info["report"]),
            para("ExecutionID: " + info["execution_id"])]
    for name, value in _rows(info):
        body.append(para("%s = %s" % (name, "NULL" if value is None else '"%s"' % value)))
    prefix = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<?mso-application progid="Word.Document"?>\n'
              '<w:wordDocument xmlns:w="http://schemas.microsoft.com/office/word/2003/wordml">\n<w:body>\n%s\n'
              % "\n".join(body)).encode("utf-8")
    unit = (para("x" * 64) + "\n").encode()
    suffix = b"</w:body>\n</w:wordDocument>\n"
    return Document(prefix, unit, _count(filler_bytes, unit), suffix, "doc", "application/msword", None)


FONT_PATHS = ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",)


class TrueTypeFont:
    """Just enough of a TrueType file to embed it whole and address its glyphs by id."""

    def __init__(self, path):
        import struct
        with open(path, "rb") as f:
            self.data = data = f.read()
        tables = {}
        for i in range(struct.unpack_from(">H", data, 4)[0]):
            tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
            tables[tag.decode("latin-1")] = (offset, length)
        self.units = struct.unpack_from(">H", data, tables["head"][0] + 18)[0]
        n_metrics = struct.unpack_from(">H", data, tables["hhea"][0] + 34)[0]
        hmtx = tables["hmtx"][0]
        self.advances = [struct.unpack_from(">H", data, hmtx + 4 * i)[0] for i in range(n_metrics)]
        cmap = tables["cmap"][0]
        self.segments = None
        for i in range(struct.unpack_from(">H", data, cmap + 2)[0]):
            platform, encoding, offset = struct.unpack_from(">HHI", data, cmap + 4 + 8 * i)
            sub = cmap + offset
            if (platform, encoding) == (3, 1) and struct.unpack_from(">H", data, sub)[0] == 4:
                seg_count = struct.unpack_from(">H", data, sub + 6)[0] // 2
                ends = sub + 14
                starts = ends + 2 * seg_count + 2
                deltas = starts + 2 * seg_count
                ranges = deltas + 2 * seg_count
                self.segments = (seg_count, ends, starts, deltas, ranges)
        if self.segments is None:
            raise ValueError("no Unicode BMP cmap")

    def glyph(self, ch):
        import struct
        code = ord(ch)
        if code > 0xFFFF:
            return 0
        seg_count, ends, starts, deltas, ranges = self.segments
        d = self.data
        for i in range(seg_count):
            if struct.unpack_from(">H", d, ends + 2 * i)[0] >= code:
                start = struct.unpack_from(">H", d, starts + 2 * i)[0]
                if start > code:
                    return 0
                delta = struct.unpack_from(">h", d, deltas + 2 * i)[0]
                range_offset = struct.unpack_from(">H", d, ranges + 2 * i)[0]
                if range_offset == 0:
                    return (code + delta) & 0xFFFF
                gid = struct.unpack_from(">H", d, ranges + 2 * i + range_offset + 2 * (code - start))[0]
                return (gid + delta) & 0xFFFF if gid else 0
        return 0

    def width(self, gid):
        w = self.advances[gid] if gid < len(self.advances) else self.advances[-1]
        return w * 1000 // self.units


_FONT = []


def _font():
    if not _FONT:
        font = None
        for path in FONT_PATHS:
            try:
                font = TrueTypeFont(path)
                break
            except (OSError, ValueError, KeyError):
                continue
        _FONT.append(font)
    return _FONT[0]


def _pdf_literal(s):
    s = transliterate(s)
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def _pdf_utf16(s):
    return "<FEFF" + s.encode("utf-16-be").hex().upper() + ">"


def _stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def _font_objects(font, used, first):
    """Objects of a Type0 font with the whole TrueType file embedded; first = number of the Type0 object."""
    import zlib
    gids = sorted(used)
    widths = " ".join("%d [%d]" % (g, font.width(g)) for g in gids)
    to_unicode = ["/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap",
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
                  "/CMapName /Adobe-Identity-UCS def", "/CMapType 2 def", "1 begincodespacerange",
                  "<0000> <FFFF>", "endcodespacerange"]
    pairs = sorted(used.items())
    for i in range(0, len(pairs), 100):
        block = pairs[i:i + 100]
        to_unicode.append("%d beginbfchar" % len(block))
        for gid, ch in block:
            to_unicode.append("<%04X> <%s>" % (gid, ch.encode("utf-16-be").hex().upper()))
        to_unicode.append("endbfchar")
    to_unicode += ["endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"]
    packed = zlib.compress(font.data, 6)
    return [
        ("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [%d 0 R] "
         "/ToUnicode %d 0 R >>" % (first + 1, first + 4)).encode(),
        ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Identity) /Supplement 0 >> /FontDescriptor %d 0 R /DW 600 /W [%s] /CIDToGIDMap /Identity >>"
         % (first + 2, widths)).encode(),
        ("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 "
         "/Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 %d 0 R >>" % (first + 3)).encode(),
        _stream(b"/Filter /FlateDecode /Length1 %d" % len(font.data), packed),
        _stream(b"", "\n".join(to_unicode).encode("ascii")),
    ]


def render_pdf(info, filler_bytes):
    lines = [_title(info), "Path: " + info["report"], "ExecutionID: " + info["execution_id"], ""]
    for name, value in _rows(info):
        lines.append("%s = %s" % (name, "NULL" if value is None else '"%s"' % value))
    per_page = 60
    pages = [lines[i:i + per_page] for i in range(0, len(lines), per_page)] or [[]]
    subject = "; ".join("%s=%s" % (n, "NULL" if v is None else v) for n, v in _rows(info))
    now = datetime.datetime.now().astimezone()
    font = _font()
    used = {}

    def show(text):
        if font is None:
            return _pdf_literal(text)
        gids = []
        for ch in text:
            gid = font.glyph(ch)
            used.setdefault(gid, ch)
            gids.append(gid)
        return "<" + "".join("%04X" % g for g in gids) + ">"

    streams = []
    for page in pages:
        ops = ["BT", "/F1 11 Tf", "14 TL", "50 800 Td"]
        for line in page:
            ops.append("%s Tj T*" % show(line))
        ops.append("ET")
        streams.append(("\n".join(ops) + "\n").encode("latin-1"))
    n_pages = len(pages)
    # 1 catalog, 2 pages, 3 info, then the font's objects, then per page: page object, content stream
    objs = [None, None,
            ("<< /Title %s /Subject %s /Keywords %s /Producer (Telvarix simulator) /CreationDate (D:%s) >>"
             % (_pdf_utf16(info["report"]), _pdf_utf16(subject), _pdf_utf16(info["execution_id"]),
                now.strftime("%Y%m%d%H%M%S"))).encode()]
    font_first = len(objs) + 1
    if font is None:
        objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    else:
        objs += _font_objects(font, used, font_first)
    first_page = len(objs) + 1
    kids = " ".join("%d 0 R" % (first_page + 2 * i) for i in range(n_pages))
    objs[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[1] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, n_pages)).encode()
    unit = b"% " + b"x" * 61 + b"\n"
    count = _count(filler_bytes, unit)
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objs, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    for i, stream in enumerate(streams):
        page_no = first_page + 2 * i
        offsets.append(len(out))
        out += (b"%d 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 %d 0 R "
                b">> >> /Contents %d 0 R >>\nendobj\n" % (page_no, font_first, page_no + 1))
        offsets.append(len(out))
        last = i == len(streams) - 1
        length = len(stream) + (count * len(unit) if last else 0)
        out += b"%d 0 obj\n<< /Length %d >>\nstream\n" % (page_no + 1, length) + stream
        if not last:
            out += b"\nendstream\nendobj\n"
    prefix = bytes(out)
    tail = bytearray(b"\nendstream\nendobj\n")
    xref_at = len(prefix) + count * len(unit) + len(tail)
    size = len(offsets) + 1
    tail += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for off in offsets:
        tail += b"%010d 00000 n \n" % off
    tail += b"trailer\n<< /Size %d /Root 1 0 R /Info 3 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref_at)
    return Document(prefix, unit, count, bytes(tail), "pdf", "application/pdf", None)


def render_tiff(info, filler_bytes):
    import struct
    width, height = 320, 64
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels.append(255 if (x // 16 + y // 16) % 2 else 200)
    description = json.dumps({"report": info["report"], "execution_id": info["execution_id"],
                              "parameters": [[n, v] for n, v in _rows(info)]}, ensure_ascii=True).encode() + b"\0"
    software = b"Telvarix simulator\0"
    unit = b"\0" * 64
    count = _count(filler_bytes, unit)

    def even(b):
        return b + b"\0" if len(b) % 2 else b
    header_len = 8
    at = header_len + count * len(unit)
    pixels_at = at
    at += len(pixels)
    desc_at = at
    at += len(even(description))
    soft_at = at
    at += len(even(software))
    res_at = at
    at += 8
    ifd_at = at
    entries = [
        (256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
        (270, 2, len(description), desc_at), (273, 4, 1, pixels_at), (277, 3, 1, 1), (278, 3, 1, height),
        (279, 4, 1, len(pixels)), (282, 5, 1, res_at), (283, 5, 1, res_at), (296, 3, 1, 2),
        (305, 2, len(software), soft_at),
    ]
    ifd = struct.pack("<H", len(entries))
    for tag, typ, cnt, value in entries:
        if typ == 3 and cnt == 1:
            ifd += struct.pack("<HHIHH", tag, typ, cnt, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, typ, cnt, value)
    ifd += struct.pack("<I", 0)
    prefix = b"II*\0" + struct.pack("<I", ifd_at)
    suffix = bytes(pixels) + even(description) + even(software) + struct.pack("<II", 96, 1) + ifd
    return Document(prefix, unit, count, suffix, "tif", "image/tiff", None)


RENDERERS = {
    "PDF": render_pdf, "CSV": render_csv, "XML": render_xml, "HTML4.0": render_html, "MHTML": render_mhtml,
    "EXCEL": render_excel, "WORD": render_word, "IMAGE": render_tiff,
}


def render(fmt, info, filler_bytes=0):
    return RENDERERS[fmt](info, filler_bytes)
