"""The Reporting Services endpoints: the catalogue (ReportService2010) and execution (ReportExecution2005)."""

import base64
import datetime
import os
import random
import string
import time

from lxml import etree

import render
from common import (SOAP_ENV, XSI, BaseSoapHandler, SoapError, content_type_ok, element_children, hardened_parser,
                    is_nil, parse_envelope, parse_soapaction, qname)

NS_2010 = "http://schemas.microsoft.com/sqlserver/reporting/2010/03/01/ReportServer"
NS_2005 = "http://schemas.microsoft.com/sqlserver/2005/06/30/reporting/reportingservices"
NS_RS_ERR = "http://www.microsoft.com/sql/reportingservices"
XSD = "http://www.w3.org/2001/XMLSchema"

BASE_PATH = "/ReportServer"
ENDPOINTS = {
    "ReportService2010.asmx": ("rs2010", NS_2010, ("FindItems", "GetProperties")),
    "ReportExecution2005.asmx": ("rs2005", NS_2005, ("LoadReport2", "SetExecutionParameters2", "Render2")),
}
FORMATS = ("PDF", "XML", "CSV", "HTML4.0", "MHTML", "EXCEL", "IMAGE", "WORD")
SERVER_VERSION = "2014.0120.6024.00"
WSDL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wsdl")


def _load_schema(wsdl_name):
    doc = etree.parse(os.path.join(WSDL_DIR, wsdl_name), hardened_parser())
    schema_el = doc.find(".//{%s}schema" % XSD)
    nsmap = dict(doc.getroot().nsmap)
    nsmap.update(schema_el.nsmap)
    standalone = etree.Element(schema_el.tag, nsmap=nsmap, attrib=dict(schema_el.attrib))
    for child in schema_el:
        standalone.append(child)
    return etree.XMLSchema(standalone), doc


def _operations(doc):
    """Every operation of the SOAP 1.1 binding with its SOAPAction."""
    wsdl = "http://schemas.xmlsoap.org/wsdl/"
    soap = "http://schemas.xmlsoap.org/wsdl/soap/"
    out = {}
    for binding in doc.getroot().findall("{%s}binding" % wsdl):
        if binding.find("{%s}binding" % soap) is None:
            continue
        for op in binding.findall("{%s}operation" % wsdl):
            action = op.find("{%s}operation" % soap).get("soapAction")
            out[action] = op.get("name")
    return out


SCHEMAS = {}


def schemas():
    if not SCHEMAS:
        for name, wsdl in (("rs2010", "ReportService2010.wsdl"), ("rs2005", "ReportExecution2005.wsdl")):
            schema, doc = _load_schema(wsdl)
            SCHEMAS[name] = (schema, _operations(doc))
    return SCHEMAS


def rs_error(code, message, faultcode="soap:Client", http_status=400):
    err = SoapError(faultcode, "%s (%s)" % (message, code), error_code=code)
    err.rs_message = message
    err.rs_http = http_status
    err.reason = code
    return err


def build_fault(err, actor):
    env = etree.Element("{%s}Envelope" % SOAP_ENV, nsmap={"soap": SOAP_ENV, "xsi": XSI, "xsd": XSD})
    body = etree.SubElement(env, "{%s}Body" % SOAP_ENV)
    fault = etree.SubElement(body, "{%s}Fault" % SOAP_ENV)
    etree.SubElement(fault, "faultcode").text = err.faultcode
    etree.SubElement(fault, "faultstring").text = err.faultstring
    etree.SubElement(fault, "faultactor").text = actor
    detail = etree.SubElement(fault, "detail")
    if err.error_code:
        def d(name, text):
            el = etree.SubElement(detail, "{%s}%s" % (NS_RS_ERR, name), nsmap={None: NS_RS_ERR})
            el.text = text
            return el
        d("ErrorCode", err.error_code)
        d("HttpStatus", str(getattr(err, "rs_http", 400)))
        d("Message", getattr(err, "rs_message", err.faultstring))
        d("HelpLink", "https://go.microsoft.com/fwlink/?LinkId=20476&EvtSrc=Microsoft.ReportingServices."
                      "Diagnostics.Utilities.ErrorStrings&EvtID=%s&ProdName=Microsoft%%20SQL%%20Server%%20Reporting"
                      "%%20Services&ProdVer=12.0.6024.0" % err.error_code)
        d("ProductName", "Microsoft SQL Server Reporting Services")
        d("ProductVersion", "12.0.6024.0")
        d("ProductLocaleId", "127")
        d("OperatingSystem", "OsIndependent")
        d("CountryLocaleId", "1033")
        more = d("MoreInformation", None)
        etree.SubElement(more, "{%s}Source" % NS_RS_ERR).text = "ReportingServicesLibrary"
        msg = etree.SubElement(more, "{%s}Message" % NS_RS_ERR)
        msg.set("{%s}ErrorCode" % NS_RS_ERR, err.error_code)
        msg.set("{%s}HelpLink" % NS_RS_ERR, "https://go.microsoft.com/fwlink/?LinkId=20476")
        msg.text = getattr(err, "rs_message", err.faultstring)
        d("Warnings", None)
    return etree.tostring(env, xml_declaration=True, encoding="utf-8")


def _text(el):
    if el is None or is_nil(el):
        return None
    return el.text or ""


def _child(el, ns, name):
    for c in element_children(el):
        if qname(c) == (ns, name):
            return c
    return None


def _new_execution_id():
    return "".join(random.choice(string.ascii_lowercase + string.digits) for _ in range(24))


def _iso(dt):
    return dt.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (dt.microsecond // 1000) + dt.strftime("%z")[:3] + ":" + \
        dt.strftime("%z")[3:]


class RsLogic:
    def __init__(self, state):
        self.state = state

    # ---- catalogue ----
    def _items(self):
        items = [{"path": "/Telvarix", "name": "Telvarix", "type": "Folder"}]
        for report in self.state.fixture.get("reports", []):
            if report.get("on_server", True):
                items.append({"path": "/Telvarix/" + report["name"], "name": report["name"],
                              "type": report.get("type", "Report")})
        for extra in self.state.fixture.get("catalog_extra", []):
            items.append(dict(extra))
        return items

    def _item(self, path):
        for item in self._items():
            if item["path"] == path:
                return item
        return None

    def _report(self, path):
        for report in self.state.fixture.get("reports", []):
            if "/Telvarix/" + report["name"] == path and report.get("on_server", True):
                return report
        return None

    def find_items(self, req):
        folder = _text(_child(req, NS_2010, "Folder"))
        operator = _text(_child(req, NS_2010, "BooleanOperator"))
        conditions = []
        conds_el = _child(req, NS_2010, "SearchConditions")
        params = [["Folder", folder], ["BooleanOperator", operator]]
        if conds_el is not None:
            listed = []
            for c in element_children(conds_el):
                cond = _text(_child(c, NS_2010, "Condition"))
                values_el = _child(c, NS_2010, "Values")
                values = [_text(v) for v in element_children(values_el)] if values_el is not None else None
                name = _text(_child(c, NS_2010, "Name"))
                conditions.append((name, cond, values))
                listed.append([["Condition", cond], ["Values", values], ["Name", name]])
            params.append(["SearchConditions", listed])
        if folder is None or folder == "":
            folder = "/"
        if folder != "/" and (self._item(folder) is None or self._item(folder)["type"] != "Folder"):
            raise rs_error("rsItemNotFound", "The item '%s' cannot be found." % folder, http_status=404)
        prefix = folder.rstrip("/") + "/"
        found = []
        for item in self._items():
            if not item["path"].startswith(prefix) or item["path"] == folder:
                continue
            results = []
            for name, cond, values in conditions:
                prop = {"Type": item["type"], "Name": item["name"]}.get(name or "")
                if prop is None:
                    raise rs_error("rsInvalidParameter", "The value of parameter 'SearchConditions' is not valid.")
                values = values or []
                if cond == "In":
                    results.append(prop in values)
                elif cond == "Equals":
                    results.append(bool(values) and prop == values[0])
                elif cond == "Contains":
                    results.append(bool(values) and values[0].lower() in prop.lower())
                else:
                    results.append(False)
            if not results or (all(results) if operator == "And" else any(results)):
                found.append(item)
        return params, found

    def get_properties(self, req):
        path = _text(_child(req, NS_2010, "ItemPath"))
        props_el = _child(req, NS_2010, "Properties")
        names = []
        if props_el is not None:
            for p in element_children(props_el):
                names.append(_text(_child(p, NS_2010, "Name")))
        params = [["ItemPath", path], ["Properties", [[["Name", n]] for n in names]]]
        item = self._item(path or "")
        if item is None:
            raise rs_error("rsItemNotFound", "The item '%s' cannot be found." % path, http_status=404)
        values = []
        for n in names:
            if n == "Version" and item["path"] == "/Telvarix":
                v = self.state.setting("rs_version")
                if v is not None:
                    values.append(("Version", v))
            elif n == "Name":
                values.append(("Name", item["name"]))
            elif n == "Type":
                values.append(("Type", item["type"]))
        return params, values


def _execution_info(parent, ns, ex):
    info = etree.SubElement(parent, "{%s}executionInfo" % ns)

    def e(name, text):
        el = etree.SubElement(info, "{%s}%s" % (ns, name))
        if text is not None:
            el.text = text
        return el
    e("HasSnapshot", "false")
    e("NeedsProcessing", "true")
    e("AllowQueryExecution", "true")
    e("CredentialsRequired", "false")
    e("ParametersRequired", "false" if ex["parameters"] is not None else "true")
    e("ExpirationDateTime", _iso(ex["expires"]))
    e("ExecutionDateTime", _iso(ex["created"]))
    e("NumPages", "0")
    defs = ex["report"].get("parameters")
    if defs:
        params = e("Parameters", None)
        for d in defs:
            rp = etree.SubElement(params, "{%s}ReportParameter" % ns)
            for name, text in (("Name", d["name"]), ("Type", d.get("type", "String")),
                               ("Nullable", "true"), ("AllowBlank", "true"),
                               ("MultiValue", "true" if d.get("multi") else "false"),
                               ("QueryParameter", "false"), ("Prompt", d["name"]), ("PromptUser", "true"),
                               ("State", "HasValidValue" if ex["parameters"] is not None else "MissingValidValue")):
                etree.SubElement(rp, "{%s}%s" % (ns, name)).text = text
    e("HasDocumentMap", "false")
    e("ExecutionID", ex["id"])
    e("ReportPath", ex["path"])
    e("AutoRefreshInterval", "0")
    e("PageCountMode", "Estimate")


# What one render carries with the fault kind "big".
BIG_FAULT_MB = 8


class RsHandler(BaseSoapHandler):
    logic: RsLogic = None

    def _authorized(self, entry):
        rs = self.state.fixture.get("rs", {})
        expected = (rs.get("login", ""), self.state.setting("rs_password_accepted", rs.get("password", "")))
        raw = self.headers.get("Authorization")
        entry["auth_scheme"] = raw.split(" ", 1)[0] if raw else None
        if raw and raw.split(" ", 1)[0].lower() == "basic" and " " in raw:
            try:
                user, _, password = base64.b64decode(raw.split(" ", 1)[1].strip()).decode("utf-8").partition(":")
            except (ValueError, UnicodeDecodeError):
                return False
            entry["auth_user"] = user
            return (user, password) == expected
        return False

    def do_GET(self):
        self.send_bytes(405, b"", content_type="text/plain")

    def do_POST(self):
        entry = {"service": None, "time": time.time(), "path": self.path, "operation": None, "params": None,
                 "soapaction": self.headers.get("SOAPAction"), "content_type": self.headers.get("Content-Type"),
                 "user_agent": self.headers.get("User-Agent"), "http_status": None, "fault": None,
                 "security": None, "execution_id": None, "execution_header": None, "auth_user": None,
                 "client_port": self.client_address[1]}
        try:
            self._serve(entry)
        finally:
            self.state.journal.write(entry)
            if getattr(self, "holding", False):
                self.holding = False
                self.state.hold_end()

    def _serve(self, entry):
        body = self.read_body()
        path = self.path.split("?")[0]
        endpoint = None
        if path.startswith(BASE_PATH + "/"):
            endpoint = ENDPOINTS.get(path[len(BASE_PATH) + 1:])
        if endpoint is None:
            entry["service"] = "rs"
            entry["http_status"] = 404
            self.send_bytes(404, b"<html><body>Not found</body></html>", content_type="text/html")
            return
        service, ns, supported = endpoint
        entry["service"] = service
        schema, actions = schemas()[service]
        action, quoted = parse_soapaction(self.headers.get("SOAPAction"))
        if action is not None and quoted and action in actions:
            entry["operation"] = actions[action]
        if not self._authorized(entry):
            entry["http_status"] = 401
            entry["fault"] = "HTTP 401"
            challenges = self.state.options.get("rs_auth_schemes") or ['Basic realm="127.0.0.1"']
            self.send_bytes(401, b"<html><head><title>401 - Unauthorized</title></head><body>"
                                 b"<h1>HTTP 401 Error: Access Denied</h1></body></html>",
                            content_type="text/html",
                            extra_headers=[("WWW-Authenticate", c) for c in challenges])
            return
        if not content_type_ok(self.headers.get("Content-Type")):
            entry["http_status"] = 415
            entry["fault"] = "HTTP 415"
            self.send_bytes(415, b"Unsupported Media Type", content_type="text/plain")
            return
        actor = "https://%s:%d%s" % (self.server.server_address[0], self.server.server_address[1], path)
        try:
            if not quoted or action not in actions:
                err = SoapError("soap:Client", "System.Web.Services.Protocols.SoapException: Server did not "
                                "recognize the value of HTTP Header SOAPAction: %s." % (self.headers.get("SOAPAction")
                                                                                        or ""))
                err.reason = "SOAPAction"
                raise err
            operation = actions[action]
            entry["operation"] = operation
            header, body_el = parse_envelope(body)
            kids = element_children(body_el)
            if len(kids) != 1 or qname(kids[0]) != (ns, operation):
                found = qname(kids[0]) if kids else ("", "")
                err = SoapError("soap:Client", "System.Web.Services.Protocols.SoapException: Server was unable to "
                                "read request. ---> System.InvalidOperationException: There is an error in XML "
                                "document. ---> System.InvalidOperationException: <%s xmlns='%s'> was not expected."
                                % (found[1], found[0]))
                err.reason = "body element"
                raise err
            request = kids[0]
            self._validate(schema, request, "request")
            exec_header = None
            if header is not None:
                for h in element_children(header):
                    if qname(h) == (ns, "ExecutionHeader"):
                        self._validate(schema, h, "ExecutionHeader")
                        exec_header = h
                        entry["execution_header"] = _text(_child(h, ns, "ExecutionID"))
            if operation not in supported:
                raise rs_error("rsOperationNotSupported", "The operation '%s' is not supported by this server."
                               % operation, faultcode="soap:Server")
            fault = self.state.take_fault(operation)
            kind = fault["kind"] if fault else None
            entry["injected"] = kind
            if kind == "fault":
                raise rs_error("rsInternalError", "An internal error occurred on the report server. See the error "
                               "log for more details.", faultcode="soap:Server", http_status=500)
            if kind == "http500":
                entry["http_status"] = 500
                self.send_bytes(500, b"<html><body><h1>500 Internal Server Error</h1></body></html>",
                                content_type="text/html")
                return
            if kind == "hang":
                self.hang(fault.get("seconds"))
                return
            if kind == "drop":
                self.drop_connection()
                return
            getattr(self, "_op_" + operation)(entry, request, exec_header, ns, kind)
        except SoapError as err:
            entry["fault"] = err.faultcode + ": " + getattr(err, "reason", err.faultstring)
            entry["http_status"] = err.http_status
            self.send_bytes(err.http_status, build_fault(err, actor))

    def _validate(self, schema, el, what):
        doc = etree.fromstring(etree.tostring(el), hardened_parser())
        if not schema.validate(doc):
            first = schema.error_log.filter_from_errors()[0] if schema.error_log.filter_from_errors() else None
            message = first.message if first else "invalid"
            err = SoapError("soap:Client", "System.Web.Services.Protocols.SoapException: Server was unable to read "
                            "request. ---> System.InvalidOperationException: There is an error in XML document. "
                            "---> %s" % message)
            err.reason = "schema: %s: %s" % (what, message)
            raise err

    # ---- answers ----
    def _envelope(self, ns, operation, headers=()):
        env = etree.Element("{%s}Envelope" % SOAP_ENV, nsmap={"soap": SOAP_ENV, "xsi": XSI, "xsd": XSD})
        header = etree.SubElement(env, "{%s}Header" % SOAP_ENV)
        for h in headers:
            header.append(h)
        info = etree.SubElement(header, "{%s}ServerInfoHeader" % ns, nsmap={None: ns})
        etree.SubElement(info, "{%s}ReportServerVersionNumber" % ns).text = SERVER_VERSION
        etree.SubElement(info, "{%s}ReportServerEdition" % ns).text = "Standard"
        etree.SubElement(info, "{%s}ReportServerVersion" % ns).text = "Microsoft SQL Server Reporting Services " \
            "Version " + SERVER_VERSION
        etree.SubElement(info, "{%s}ReportServerDateTime" % ns).text = _iso(datetime.datetime.now().astimezone())
        body = etree.SubElement(env, "{%s}Body" % SOAP_ENV)
        wrapper = etree.SubElement(body, "{%s}%sResponse" % (ns, operation), nsmap={None: ns})
        return env, wrapper

    def _send_envelope(self, entry, env):
        entry["http_status"] = 200
        self.send_bytes(200, etree.tostring(env, xml_declaration=True, encoding="utf-8"))

    def _op_FindItems(self, entry, req, exec_header, ns, kind):
        params, found = self.logic.find_items(req)
        entry["params"] = params
        env, wrapper = self._envelope(ns, "FindItems")
        if kind == "nil":
            pass
        else:
            items = etree.SubElement(wrapper, "{%s}Items" % ns)
            if kind != "empty":
                for item in found:
                    ci = etree.SubElement(items, "{%s}CatalogItem" % ns)
                    for name, text in (("ID", item.get("id") or _stable_guid(item["path"])), ("Name", item["name"]),
                                       ("Path", item["path"]), ("TypeName", item["type"]),
                                       ("Size", str(item.get("size", 4096))), ("Hidden", "false"),
                                       ("CreationDate", "2023-05-11T10:20:30.123+03:00"),
                                       ("ModifiedDate", "2024-01-15T09:00:00.5+03:00"),
                                       ("CreatedBy", "TLX\\Administrator"), ("ModifiedBy", "TLX\\Administrator")):
                        if item["type"] == "Folder" and name == "Size":
                            continue
                        etree.SubElement(ci, "{%s}%s" % (ns, name)).text = text
        self._send_envelope(entry, env)

    def _op_GetProperties(self, entry, req, exec_header, ns, kind):
        params, values = self.logic.get_properties(req)
        entry["params"] = params
        env, wrapper = self._envelope(ns, "GetProperties")
        if kind != "nil":
            holder = etree.SubElement(wrapper, "{%s}Values" % ns)
            if kind != "empty":
                for name, value in values:
                    p = etree.SubElement(holder, "{%s}Property" % ns)
                    etree.SubElement(p, "{%s}Name" % ns).text = name
                    etree.SubElement(p, "{%s}Value" % ns).text = value
        self._send_envelope(entry, env)

    def _execution(self, entry, exec_header):
        if exec_header is None:
            raise rs_error("rsExecutionNotFound", "Execution '' cannot be found", http_status=400)
        eid = _text(_child(exec_header, NS_2005, "ExecutionID")) or ""
        entry["execution_id"] = eid
        with self.state.lock:
            ex = self.state.executions.get(eid)
        if ex is None or ex["user"] != entry.get("auth_user"):
            raise rs_error("rsExecutionNotFound", "Execution '%s' cannot be found" % eid, http_status=400)
        return ex

    def _op_LoadReport2(self, entry, req, exec_header, ns, kind):
        path = _text(_child(req, ns, "Report"))
        history = _child(req, ns, "HistoryID")
        entry["params"] = [["Report", path]] + ([["HistoryID", _text(history)]] if history is not None else [])
        report = self.logic._report(path or "")
        if report is None or report.get("type", "Report") != "Report":
            raise rs_error("rsItemNotFound", "The item '%s' cannot be found." % path, http_status=404)
        if history is not None and _text(history):
            raise rs_error("rsReportSnapshotNotFound", "The selected report history snapshot '%s' cannot be found."
                           % _text(history))
        now = datetime.datetime.now().astimezone()
        ex = {"id": _new_execution_id(), "path": path, "report": report, "user": entry.get("auth_user"),
              "created": now, "expires": now + datetime.timedelta(minutes=20), "parameters": None,
              "language": None}
        with self.state.lock:
            self.state.executions[ex["id"]] = ex
        entry["execution_id"] = ex["id"]
        out_header = etree.Element("{%s}ExecutionHeader" % ns, nsmap={None: ns})
        if kind != "empty":
            etree.SubElement(out_header, "{%s}ExecutionID" % ns).text = ex["id"]
        env, wrapper = self._envelope(ns, "LoadReport2", [out_header])
        if kind != "nil":
            _execution_info(wrapper, ns, ex)
            if kind == "empty":
                for el in wrapper.iter("{%s}ExecutionID" % ns):
                    el.getparent().remove(el)
        self._send_envelope(entry, env)

    def _op_SetExecutionParameters2(self, entry, req, exec_header, ns, kind):
        values = []
        params_el = _child(req, ns, "Parameters")
        if params_el is not None:
            for pv in element_children(params_el):
                if is_nil(pv):
                    values.append([None, None])
                    continue
                name_el = _child(pv, ns, "Name")
                value_el = _child(pv, ns, "Value")
                item = [_text(name_el), _text(value_el)]
                label_el = _child(pv, ns, "Label")
                if label_el is not None:
                    item.append(_text(label_el))
                values.append(item)
        lang_el = _child(req, ns, "ParameterLanguage")
        language = _text(lang_el)
        entry["params"] = [["Parameters", values if params_el is not None else None], ["ParameterLanguage", language]]
        ex = self._execution(entry, exec_header)
        defs = ex["report"].get("parameters")
        if defs is not None:
            known = {d["name"]: d for d in defs}
            seen = {}
            for name, *_ in values:
                if name not in known:
                    raise rs_error("rsUnknownReportParameter", "The report parameter '%s' is not defined in the "
                                   "report." % name)
                seen[name] = seen.get(name, 0) + 1
                if seen[name] > 1 and not known[name].get("multi"):
                    raise rs_error("rsReportParameterTypeMismatch", "The value provided for the report parameter "
                                   "'%s' is not valid for its type." % name)
        with self.state.lock:
            ex["parameters"] = values
            ex["language"] = language
        env, wrapper = self._envelope(ns, "SetExecutionParameters2")
        _execution_info(wrapper, ns, ex)
        self._send_envelope(entry, env)

    def _op_Render2(self, entry, req, exec_header, ns, kind):
        fmt = _text(_child(req, ns, "Format"))
        device_info = _text(_child(req, ns, "DeviceInfo"))
        pagination = _text(_child(req, ns, "PaginationMode"))
        entry["params"] = [["Format", fmt], ["DeviceInfo", device_info], ["PaginationMode", pagination]]
        ex = self._execution(entry, exec_header)
        if fmt not in FORMATS:
            raise rs_error("rsRenderingExtensionNotFound", "The rendering extension '%s' is not valid or not "
                           "installed." % fmt)
        if device_info:
            try:
                di = etree.fromstring(device_info.encode("utf-8"), hardened_parser())
                if etree.QName(di).localname != "DeviceInfo":
                    raise ValueError("root")
            except (etree.XMLSyntaxError, ValueError):
                raise rs_error("rsInvalidDeviceInfo", "The device info is not valid. Device info must be "
                               "well-formed XML with the root element DeviceInfo.") from None
        if ex["parameters"] is None and ex["report"].get("parameters"):
            raise rs_error("rsReportParameterValueNotSet", "One or more parameters required to run the report "
                           "have not been specified.")
        info = {"report": ex["path"], "execution_id": ex["id"], "format": fmt, "language": ex["language"],
                "parameters": ex["parameters"] or [], "device_info": device_info}
        big_mb = self.state.setting("big_render_mb") or 0
        if kind == "big":
            big_mb = max(float(big_mb), BIG_FAULT_MB)
        doc = render.render(fmt, info, filler_bytes=int(float(big_mb) * 1024 * 1024))
        if kind in ("empty", "nil"):
            doc = None
        entry["render"] = {"format": fmt, "size": doc.length if doc else 0,
                           "sha256": doc.sha256() if doc and doc.length <= 64 * 1024 * 1024 else None}
        env, wrapper = self._envelope(ns, "Render2")
        marker = "RESULT-PLACEHOLDER-7f3a"
        if kind != "nil":
            etree.SubElement(wrapper, "{%s}Result" % ns).text = marker if doc else ""
        if doc:
            etree.SubElement(wrapper, "{%s}Extension" % ns).text = doc.extension
            etree.SubElement(wrapper, "{%s}MimeType" % ns).text = doc.mime_type
            if doc.encoding:
                etree.SubElement(wrapper, "{%s}Encoding" % ns).text = doc.encoding
        etree.SubElement(wrapper, "{%s}StreamIds" % ns)
        text = etree.tostring(env, xml_declaration=True, encoding="utf-8")
        if not doc:
            self._send_envelope(entry, env)
            return
        head, _, tail = text.partition(marker.encode())
        b64_len = 4 * ((doc.length + 2) // 3)
        entry["http_status"] = 200
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(head) + b64_len + len(tail)))
        self.end_headers()
        self.wfile.write(head)
        # Encoded piece by piece: a huge render never sits in memory whole.
        pending = b""
        for chunk in doc.chunks():
            pending += chunk
            cut = len(pending) - len(pending) % 3
            if cut:
                self.wfile.write(base64.b64encode(pending[:cut]))
                pending = pending[cut:]
        if pending:
            self.wfile.write(base64.b64encode(pending))
        self.wfile.write(tail)


def _stable_guid(text):
    import uuid
    return str(uuid.uuid5(uuid.NAMESPACE_URL, "telvarix-sim:" + text))
