"""The reporting server: the five operations through zeep, refusals, logon, and real rendered files."""

import base64
import csv
import email
import io
import json
import subprocess
import tempfile

import pytest
import requests
import zeep.exceptions
from lxml import etree

import acsclient
import rsclient
from rsclient import NS_2005, NS_2010, execution_header
from testing import Simulator

DEVICE_INFO = "<DeviceInfo><Toolbar>False</Toolbar></DeviceInfo>"
SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
RS_ERR = "http://www.microsoft.com/sql/reportingservices"

PARAMS = [("Company", 'ООО "Ромашка" & Co <1>'), ("Department", ""), ("Employees", "0b4f0c1e-aaaa-bbbb-cccc-1234567890ab"),
          ("Employees", "00000000-0000-0000-0000-000000000000"), ("Filter", None), ("Month", "Март")]


def run_report(sim, report, params, fmt):
    ex = rsclient.execution(sim)
    loaded = ex.LoadReport2(Report=report)
    eid = loaded.header.ExecutionHeader.ExecutionID
    assert eid == loaded.body.executionInfo.ExecutionID
    values = [{"Name": n, "Value": v} if v is not None else {"Name": n} for n, v in params]
    ex.SetExecutionParameters2(Parameters={"ParameterValue": values}, ParameterLanguage="ru-RU",
                               _soapheaders=execution_header(eid))
    r = ex.Render2(Format=fmt, DeviceInfo=DEVICE_INFO, PaginationMode="Estimate", _soapheaders=execution_header(eid))
    return eid, r.body


def test_find_items_and_get_properties(fresh):
    cat = rsclient.catalogue(fresh)
    items = cat.FindItems(Folder="/Telvarix", BooleanOperator="Or", SearchConditions={"SearchCondition": [
        {"Condition": "In", "Values": {"Value": ["Folder", "Report"]}, "Name": "Type"}]})
    pairs = [(i.Name, i.TypeName) for i in items.body.Items.CatalogItem]
    assert ("Эвакуационный отчет", "Report") in pairs and ("Архив", "Folder") in pairs
    assert ("Подотчет", "LinkedReport") not in pairs and ("Только на TLX", "Report") not in pairs
    props = cat.GetProperties(ItemPath="/Telvarix", Properties={"Property": [{"Name": "Version"}]})
    assert [(p.Name, p.Value) for p in props.body.Values.Property] == [("Version", "14.5")]
    entries = fresh.journal("rs2010")
    assert entries[-2]["params"] == [["Folder", "/Telvarix"], ["BooleanOperator", "Or"],
                                     ["SearchConditions", [[["Condition", "In"], ["Values", ["Folder", "Report"]],
                                                            ["Name", "Type"]]]]]
    assert entries[-1]["params"] == [["ItemPath", "/Telvarix"], ["Properties", [[["Name", "Version"]]]]]
    assert entries[-1]["auth_user"] == fresh["rs_login"]


def test_no_version_property(fresh):
    fresh.control({"set": {"rs_version": None}})
    props = rsclient.catalogue(fresh).GetProperties(ItemPath="/Telvarix", Properties={"Property": [{"Name": "Version"}]})
    assert props.body.Values is None or not props.body.Values.Property


def test_execution_journal(fresh):
    eid, body = run_report(fresh, "/Telvarix/Опоздания за месяц",
                           [("Company", "A"), ("Employees", "1"), ("Employees", "2"), ("Filter", None)], "CSV")
    load, setp, rend = fresh.journal("rs2005")[-3:]
    assert (load["operation"], setp["operation"], rend["operation"]) == ("LoadReport2", "SetExecutionParameters2",
                                                                         "Render2")
    assert load["params"] == [["Report", "/Telvarix/Опоздания за месяц"]]
    assert setp["params"] == [["Parameters", [["Company", "A"], ["Employees", "1"], ["Employees", "2"],
                                              ["Filter", None]]], ["ParameterLanguage", "ru-RU"]]
    assert rend["params"] == [["Format", "CSV"], ["DeviceInfo", DEVICE_INFO], ["PaginationMode", "Estimate"]]
    assert load["execution_id"] == setp["execution_id"] == rend["execution_id"] == eid
    assert (load["execution_header"], setp["execution_header"], rend["execution_header"]) == (None, eid, eid)


def _pdf_check(data, params):
    import pypdf
    reader = pypdf.PdfReader(io.BytesIO(data), strict=True)
    assert len(reader.pages) >= 1
    subject = reader.metadata.subject
    assert subject == "; ".join("%s=%s" % (n, "NULL" if v is None else v) for n, v in params)
    # The font is embedded with a ToUnicode map, so the text comes back in Russian.
    text = "".join(page.extract_text() for page in reader.pages)
    for n, v in params:
        assert "%s = %s" % (n, "NULL" if v is None else '"%s"' % v) in text


def _csv_check(data, params):
    rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline="")))
    assert rows[0] == ["Report", "ParameterName", "ParameterValue", "IsNull"]
    assert [(r[1], None if r[3] == "True" else r[2]) for r in rows[1:]] == params


def _xml_check(data, params):
    doc = etree.fromstring(data)
    got = [(p.get("Name"), None if p.get("IsNull") == "true" else p.get("Value"))
           for p in doc.iter("{urn:telvarix:report}Parameter")]
    assert got == params


def _html_rows(html_text):
    doc = etree.fromstring(html_text, etree.HTMLParser())
    rows = doc.xpath('//table[@id="parameters"]/tr[td]')
    return [(r[0].text or "", None if r[1].get("class") == "null" else (r[1].text or "")) for r in rows]


def _html_check(data, params):
    assert data.startswith(b"<!DOCTYPE HTML PUBLIC")
    assert _html_rows(data.decode("utf-8")) == params


def _mhtml_check(data, params):
    msg = email.message_from_bytes(data)
    assert msg.get_content_type() == "multipart/related"
    html = [p for p in msg.walk() if p.get_content_type() == "text/html"][0]
    assert _html_rows(html.get_payload(decode=True).decode("utf-8")) == params


def _excel_check(data, params):
    ss = "urn:schemas-microsoft-com:office:spreadsheet"
    doc = etree.fromstring(data)
    rows = [[d.text or "" for d in r.iter("{%s}Data" % ss)] for r in doc.iter("{%s}Row" % ss)]
    assert [(r[0], None if r[2] == "True" else r[1]) for r in rows[1:]] == params


def _word_check(data, params):
    w = "http://schemas.microsoft.com/office/word/2003/wordml"
    doc = etree.fromstring(data)
    paras = ["".join(t.text or "" for t in p.iter("{%s}t" % w)) for p in doc.iter("{%s}p" % w)]
    expected = ["%s = %s" % (n, "NULL" if v is None else '"%s"' % v) for n, v in params]
    assert paras[3:] == expected


def _tiff_check(data, params):
    with tempfile.NamedTemporaryFile(suffix=".tif") as f:
        f.write(data)
        f.flush()
        out = subprocess.run(["tiffinfo", f.name], capture_output=True, text=True)
    assert out.returncode == 0 and "Image Width: 320" in out.stdout, out.stderr
    assert not out.stderr.strip()
    import struct
    ifd = struct.unpack_from("<I", data, 4)[0]
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        tag, typ, count, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
        if tag == 270:
            desc = json.loads(data[value:value + count - 1].decode("ascii"))
    assert [tuple(p) for p in desc["parameters"]] == params


FORMATS = [("PDF", "pdf", "application/pdf", _pdf_check), ("CSV", "csv", "text/csv", _csv_check),
           ("XML", "xml", "text/xml", _xml_check), ("HTML4.0", "html", "text/html", _html_check),
           ("MHTML", "mhtml", "multipart/related", _mhtml_check),
           ("EXCEL", "xls", "application/vnd.ms-excel", _excel_check),
           ("WORD", "doc", "application/msword", _word_check), ("IMAGE", "tif", "image/tiff", _tiff_check)]


@pytest.mark.parametrize("fmt,ext,mime,check", FORMATS, ids=[f[0] for f in FORMATS])
def test_render_per_format(fresh, fmt, ext, mime, check):
    _, body = run_report(fresh, "/Telvarix/Отработанное время за месяц", PARAMS, fmt)
    assert (body.Extension, body.MimeType) == (ext, mime)
    check(body.Result, PARAMS)
    assert fresh.journal("rs2005")[-1]["render"]["size"] == len(body.Result)


def test_big_render_is_streamed():
    with Simulator(["--big-render-mb", "8"]) as s:
        for fmt, check in (("CSV", None), ("PDF", _pdf_check)):
            _, body = run_report(s, "/Telvarix/Табель Т-13", [("Company", "X")], fmt)
            assert len(body.Result) >= 8 * 1024 * 1024
            entry = s.journal("rs2005")[-1]["render"]
            import hashlib
            assert entry["size"] == len(body.Result) and entry["sha256"] == hashlib.sha256(body.Result).hexdigest()
            if check:
                import pypdf
                assert len(pypdf.PdfReader(io.BytesIO(body.Result), strict=True).pages) == 1


# ---- refusals ----

def raw(sim, endpoint, operation, body_inner, headers=None, soapaction=None, auth=True, exec_id=None):
    ns = NS_2010 if endpoint == "ReportService2010.asmx" else NS_2005
    header = ""
    if exec_id is not None:
        header = '<soap:Header><ExecutionHeader xmlns="%s"><ExecutionID>%s</ExecutionID></ExecutionHeader>' \
                 '</soap:Header>' % (NS_2005, exec_id)
    body = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s">%s<soap:Body>%s</soap:Body>'
            "</soap:Envelope>" % (SOAP, header, body_inner.format(ns=ns))).encode("utf-8")
    h = {"Content-Type": "text/xml; charset=utf-8",
         "SOAPAction": soapaction if soapaction is not None else '"%s/%s"' % (ns, operation)}
    h.update(headers or {})
    return acsclient.post(sim, "/ReportServer/" + endpoint, body, h, port_key="rs_url",
                          auth=(sim["rs_login"], sim["rs_password"]) if auth is True else auth)


def error_code(data):
    doc = etree.fromstring(data)
    code = doc.find(".//detail/{%s}ErrorCode" % RS_ERR)
    return doc.findtext(".//{%s}Fault/faultcode" % SOAP), code.text if code is not None else None


FIND = ('<FindItems xmlns="{ns}"><Folder>/Telvarix</Folder><BooleanOperator>Or</BooleanOperator><SearchConditions>'
        "<SearchCondition>%s</SearchCondition></SearchConditions></FindItems>")
GOOD_COND = "<Condition>In</Condition><Values><Value>Folder</Value><Value>Report</Value></Values><Name>Type</Name>"
RENDER = '<Render2 xmlns="{ns}"><Format>PDF</Format><DeviceInfo>&lt;DeviceInfo/&gt;</DeviceInfo>%s</Render2>'

RS_REFUSALS = [
    ("unquoted SOAPAction", "ReportService2010.asmx", "FindItems", FIND % GOOD_COND,
     dict(soapaction=NS_2010 + "/FindItems"), "soap:Client", None),
    ("SOAPAction of the other endpoint", "ReportService2010.asmx", "FindItems", FIND % GOOD_COND,
     dict(soapaction='"%s/FindItems"' % NS_2005), "soap:Client", None),
    ("SearchCondition with Name first", "ReportService2010.asmx", "FindItems",
     FIND % "<Name>Type</Name><Condition>In</Condition><Values><Value>Report</Value></Values>", {}, "soap:Client",
     None),
    ("ReportService2005 form of FindItems", "ReportService2010.asmx", "FindItems",
     '<FindItems xmlns="{ns}"><Folder>/Telvarix</Folder><BooleanOperator>Or</BooleanOperator><Conditions/>'
     "</FindItems>", {}, "soap:Client", None),
    ("BooleanOperator missing", "ReportService2010.asmx", "FindItems",
     '<FindItems xmlns="{ns}"><Folder>/Telvarix</Folder></FindItems>', {}, "soap:Client", None),
    ("body element in no namespace", "ReportService2010.asmx", "GetProperties",
     "<GetProperties><ItemPath>/Telvarix</ItemPath></GetProperties>", {}, "soap:Client", None),
    ("unknown folder", "ReportService2010.asmx", "FindItems",
     FIND.replace("/Telvarix", "/Nowhere") % GOOD_COND, {}, "soap:Client", "rsItemNotFound"),
    ("unknown item", "ReportService2010.asmx", "GetProperties",
     '<GetProperties xmlns="{ns}"><ItemPath>/Telvarix2</ItemPath><Properties><Property><Name>Version</Name>'
     "</Property></Properties></GetProperties>", {}, "soap:Client", "rsItemNotFound"),
    ("unknown report", "ReportExecution2005.asmx", "LoadReport2",
     '<LoadReport2 xmlns="{ns}"><Report>/Telvarix/Нет такого</Report></LoadReport2>', {}, "soap:Client",
     "rsItemNotFound"),
    ("missing ExecutionHeader", "ReportExecution2005.asmx", "Render2", RENDER % "<PaginationMode>Actual</PaginationMode>",
     {}, "soap:Client", "rsExecutionNotFound"),
    ("unknown ExecutionID", "ReportExecution2005.asmx", "Render2", RENDER % "<PaginationMode>Actual</PaginationMode>",
     dict(exec_id="abcdefghijklmnopqrstuvwx"), "soap:Client", "rsExecutionNotFound"),
    ("Render2 without PaginationMode", "ReportExecution2005.asmx", "Render2", RENDER % "", dict(exec_id="x"),
     "soap:Client", None),
    ("DeviceInfo as child elements", "ReportExecution2005.asmx", "Render2",
     '<Render2 xmlns="{ns}"><Format>PDF</Format><DeviceInfo><DeviceInfo><Toolbar>False</Toolbar></DeviceInfo>'
     "</DeviceInfo><PaginationMode>Actual</PaginationMode></Render2>", dict(exec_id="x"), "soap:Client", None),
]


@pytest.mark.parametrize("case,endpoint,operation,inner,opts,faultcode,code", RS_REFUSALS,
                         ids=[r[0] for r in RS_REFUSALS])
def test_rs_refusals(fresh, case, endpoint, operation, inner, opts, faultcode, code):
    status, data, _ = raw(fresh, endpoint, operation, inner, **opts)
    assert status == 500
    assert error_code(data) == (faultcode, code)
    assert fresh.journal()[-1]["http_status"] == 500


def _loaded(sim, report="/Telvarix/Эвакуационный отчет"):
    return rsclient.execution(sim).LoadReport2(Report=report).header.ExecutionHeader.ExecutionID


EXEC_REFUSALS = [
    ("unknown parameter", '<SetExecutionParameters2 xmlns="{ns}"><Parameters><ParameterValue><Name>Bogus</Name>'
     "<Value>1</Value></ParameterValue></Parameters><ParameterLanguage>ru-RU</ParameterLanguage>"
     "</SetExecutionParameters2>", "SetExecutionParameters2", "rsUnknownReportParameter"),
    ("two values for a single-value parameter", '<SetExecutionParameters2 xmlns="{ns}"><Parameters><ParameterValue>'
     "<Name>IsInside</Name><Value>a</Value></ParameterValue><ParameterValue><Name>IsInside</Name><Value>b</Value>"
     "</ParameterValue></Parameters></SetExecutionParameters2>", "SetExecutionParameters2",
     "rsReportParameterTypeMismatch"),
    ("render before parameters", RENDER % "<PaginationMode>Estimate</PaginationMode>", "Render2",
     "rsReportParameterValueNotSet"),
    ("unknown format", (RENDER % "<PaginationMode>Estimate</PaginationMode>").replace("PDF", "DOCX"), "Render2",
     "rsRenderingExtensionNotFound"),
]


@pytest.mark.parametrize("case,inner,operation,code", EXEC_REFUSALS, ids=[r[0] for r in EXEC_REFUSALS])
def test_execution_refusals(fresh, case, inner, operation, code):
    eid = _loaded(fresh)
    status, data, _ = raw(fresh, "ReportExecution2005.asmx", operation, inner, exec_id=eid)
    assert status == 500 and error_code(data) == ("soap:Client", code)


def test_zeep_sees_the_fault_detail(fresh):
    with pytest.raises(zeep.exceptions.Fault) as info:
        rsclient.execution(fresh).Render2(Format="PDF", DeviceInfo=DEVICE_INFO, PaginationMode="Estimate",
                                          _soapheaders=execution_header("nope"))
    assert info.value.detail.find("{%s}ErrorCode" % RS_ERR).text == "rsExecutionNotFound"


def test_logon(fresh):
    status, _, headers = raw(fresh, "ReportService2010.asmx", "FindItems", FIND % GOOD_COND, auth=None)
    assert status == 401 and headers["WWW-Authenticate"].startswith("Basic")
    status, _, _ = raw(fresh, "ReportService2010.asmx", "FindItems", FIND % GOOD_COND,
                       auth=(fresh["rs_login"], "wrong"))
    assert status == 401
    assert fresh.journal("rs2010")[-1]["http_status"] == 401


def test_wrong_password_handed_out(fresh):
    fresh.control({"fault": {"operation": "GetReportingServicesUrl", "kind": "wrong_password"}})
    _, doc = acsclient.call(fresh, "GetReportingServicesUrl", [])
    ns = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity"
    handed = doc.findtext(".//{%s}Password" % ns)
    assert handed != fresh["rs_password"]
    status, _, _ = raw(fresh, "ReportService2010.asmx", "FindItems", FIND % GOOD_COND,
                       auth=(fresh["rs_login"], handed))
    assert status == 401


@pytest.mark.parametrize("kind", ["fault", "http500", "empty"])
def test_injected_render_faults(fresh, kind):
    fresh.control({"fault": {"operation": "Render2", "kind": kind}})
    if kind == "empty":
        _, body = run_report(fresh, "/Telvarix/Табель Т-13", [("Company", "X")], "PDF")
        assert not body.Result
        return
    with pytest.raises((zeep.exceptions.Fault, requests.exceptions.HTTPError, zeep.exceptions.TransportError)):
        run_report(fresh, "/Telvarix/Табель Т-13", [("Company", "X")], "PDF")
    assert fresh.journal("rs2005")[-1]["http_status"] == 500


def test_wrong_content_type(fresh):
    status, _, _ = raw(fresh, "ReportService2010.asmx", "FindItems", FIND % GOOD_COND,
                       headers={"Content-Type": "application/soap+xml; charset=utf-8"})
    assert status == 415
