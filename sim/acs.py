"""The access-control server's SOAP endpoint, as strict as the WCF service it stands in for."""

import datetime
import re
import time
import uuid

from lxml import etree

from common import (SOAP_ENV, XSI, XML_NS, BaseSoapHandler, SoapError, content_type_ok, element_children,
                    is_nil, parse_envelope, parse_soapaction, parse_xsd_datetime, qname)

SECEXT = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
UTILITY = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
NS_ENTITY = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity"
NS_REPORT = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.Report"
NS_LOG = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.Log"
NS_EMPLOYEES = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.ACS.Employees"
NS_SER = "http://schemas.microsoft.com/2003/10/Serialization/"
NS_ARRAYS = "http://schemas.microsoft.com/2003/10/Serialization/Arrays"
NS_DISPATCHER = "http://schemas.microsoft.com/net/2005/12/windowscommunicationfoundation/dispatcher"
NS_ADDRESSING_NONE = "http://schemas.microsoft.com/ws/2005/05/addressing/none"

ENDPOINT_PATH = "/LNetworkServer/LNetworkService.svc"

# operation -> (contract name used in the SOAPAction, [(parameter, type, nillable)])
OPERATIONS = {
    "GetVariable": ("ILDataService", [("name", "string", True)]),
    "GetReportingServicesUrl": ("ILNetworkConfigurationService", []),
    "GetReports": ("ILDataService", [("reportIdentity", "string", True)]),
    "GetEmployeesOfReportParameters": ("ILDataService", [("reportId", "guid", False),
                                                         ("isShowRemoved", "boolean", False)]),
    "GetEmployeeGroupsOfReportParameters": ("ILDataService", [("reportId", "guid", False),
                                                              ("isShowRemoved", "boolean", False)]),
    "GetWorkZonesOfReportParameters": ("ILDataService", [("reportId", "guid", False)]),
    "GetDriversOfReportParameters": ("ILDataService", [("reportId", "guid", False)]),
    "GetLogMessageSubtypesOfReportParameters": ("ILDataService", [("id", "guid", False)]),
    "GetAcsEmployeeGroupsFull": ("ILDataService", [("includeRemoved", "boolean", False)]),
    "GetAcsEmployeesGuidsByGroups": ("ILDataService", [("groupIds", "guids", True),
                                                       ("isShowRemoved", "boolean", False)]),
}

REPORT_FIELDS = [
    ("AdditionalField1", "string"), ("AdditionalField2", "string"), ("AdditionalField3", "string"),
    ("Company", "string"), ("Department", "string"), ("Description", "string"), ("Filter", "int"),
    ("Identity", "string"), ("IsShowAllDevices", "boolean"), ("IsShowAllEmployees", "boolean"),
    ("IsShowAllEvents", "boolean"), ("IsShowAllVehicle", "boolean"), ("IsShowAllVehicleTypes", "boolean"),
    ("IsShowAllWorkZones", "boolean"), ("IsShowEventsWithRelatedData", "boolean"),
    ("IsShowRemovedEmployees", "boolean"), ("Name", "string"), ("Id", "guid"),
]

GROUP_FIELDS = ["Comment", "CreationDateTime", "EmployeeGroups", "FavoriteName", "FavoritePath", "GroupCode",
                "GroupType", "ID", "IsGuestGroup", "IsRemoved", "ModificationDateTime", "Name"]

GUID_RE = re.compile(r"^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$")
# The one date-time form the client writes: milliseconds and an explicit zone.
HEADER_TIME_RE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2})$")

MAX_CLOCK_SKEW = datetime.timedelta(minutes=5)
REPLAY_WINDOW = datetime.timedelta(minutes=5)

INVALID_SECURITY = "An error occurred when verifying security for the message."
FAILED_AUTHENTICATION = "At least one security token in the message could not be validated."


def action_for(namespace, operation):
    return "%s/%s/%s" % (namespace, OPERATIONS[operation][0], operation)


def _security_error(why):
    err = SoapError("a:InvalidSecurity", INVALID_SECURITY, code_ns=SECEXT, code_prefix="a")
    err.reason = why
    return err


def _only_text(el, what):
    if len(el.attrib):
        raise _security_error("%s carries attributes %s" % (what, dict(el.attrib)))
    if element_children(el):
        raise _security_error("%s has child elements" % what)
    return el.text or ""


def check_security(header, state, info):
    """Checks the WS-Security header, noting in info what the journal records about it."""
    if header is None:
        raise _security_error("no SOAP Header")
    found = [h for h in element_children(header) if qname(h) == (SECEXT, "Security")]
    for h in element_children(header):
        if qname(h) != (SECEXT, "Security") and h.get("{%s}mustUnderstand" % SOAP_ENV) in ("1", "true"):
            raise SoapError("s:MustUnderstand", "The header '%s' from the namespace '%s' was not understood by the "
                            "recipient of this message, causing the message to not be processed."
                            % (etree.QName(h).localname, etree.QName(h).namespace))
    if len(found) != 1:
        raise _security_error("expected one Security header, found %d" % len(found))
    sec = found[0]
    kids = element_children(sec)
    if len(sec.attrib):
        raise _security_error("Security carries attributes %s" % dict(sec.attrib))
    if [qname(k) for k in kids] != [(UTILITY, "Timestamp"), (SECEXT, "UsernameToken")]:
        raise _security_error("Security children %s" % [qname(k) for k in kids])
    ts, token = kids
    if len(ts.attrib):
        raise _security_error("Timestamp carries attributes")
    ts_kids = element_children(ts)
    if [qname(k) for k in ts_kids] != [(UTILITY, "Created"), (UTILITY, "Expires")]:
        raise _security_error("Timestamp children %s" % [qname(k) for k in ts_kids])
    created_text = _only_text(ts_kids[0], "Created")
    expires_text = _only_text(ts_kids[1], "Expires")
    info["created"], info["expires"] = created_text, expires_text
    if len(token.attrib):
        raise _security_error("UsernameToken carries attributes")
    tok_kids = element_children(token)
    if [qname(k) for k in tok_kids] != [(SECEXT, "Username"), (SECEXT, "Password")]:
        raise _security_error("UsernameToken children %s" % [qname(k) for k in tok_kids])
    username = _only_text(tok_kids[0], "Username")
    password = _only_text(tok_kids[1], "Password")
    info["username"] = username
    info["password_present"] = True

    for text, what in ((created_text, "Created"), (expires_text, "Expires")):
        if not HEADER_TIME_RE.match(text) or text.endswith("+00:00") or text.endswith("-00:00"):
            raise _security_error("%s has the form %r" % (what, text))
    try:
        created = parse_xsd_datetime(created_text)
        expires = parse_xsd_datetime(expires_text)
    except ValueError as e:
        raise _security_error(str(e))
    now = datetime.datetime.now(datetime.timezone.utc)
    if created >= expires:
        raise _security_error("Created is not before Expires")
    if expires <= now - MAX_CLOCK_SKEW:
        raise _security_error("the message has expired")
    if created >= now + MAX_CLOCK_SKEW:
        raise _security_error("Created lies in the future")
    if created <= now - (REPLAY_WINDOW + MAX_CLOCK_SKEW):
        raise _security_error("Created is stale")
    info["expires_minus_created_ms"] = int((expires - created).total_seconds() * 1000)

    acs = state.fixture.get("acs", {})
    expected_password = state.setting("acs_password", acs.get("password", ""))
    if username != acs.get("login", "") or password != expected_password:
        err = SoapError("a:FailedAuthentication", FAILED_AUTHENTICATION, code_ns=SECEXT, code_prefix="a")
        err.reason = "unknown user name or wrong password"
        raise err
    return info


def _deserialization_error(namespace, param, inner):
    err = SoapError(
        "a:DeserializationFailed",
        "The formatter threw an exception while trying to deserialize the message: There was an error while "
        "trying to deserialize parameter %s:%s. The InnerException message was '%s'.  Please see InnerException "
        "for more details." % (namespace, param, inner),
        code_ns=NS_DISPATCHER, code_prefix="a")
    err.reason = inner
    return err


def read_parameters(op_el, operation, namespace):
    """Reads the wrapper's children strictly: every parameter, in order, in the service namespace."""
    expected = OPERATIONS[operation][1]
    kids = element_children(op_el)
    params = []
    for i, (name, kind, nillable) in enumerate(expected):
        if i >= len(kids):
            raise _deserialization_error(namespace, name, "Expected element '%s' from namespace '%s'; "
                                         "the message ends before it." % (name, namespace))
        el = kids[i]
        if qname(el) != (namespace, name):
            ns, local = qname(el)
            raise _deserialization_error(namespace, name, "Expecting element '%s' from namespace '%s'.. "
                                         "Encountered 'Element'  with name '%s', namespace '%s'. "
                                         % (name, namespace, local, ns))
        if is_nil(el):
            if not nillable:
                raise _deserialization_error(namespace, name, "The value of '%s' cannot be null." % name)
            if el.text or element_children(el):
                raise _deserialization_error(namespace, name, "A nil element has content.")
            params.append([name, None])
            continue
        if kind == "guids":
            items = []
            for item in el:
                if not isinstance(item.tag, str):
                    continue
                if qname(item) != (NS_ARRAYS, "guid"):
                    ns, local = qname(item)
                    raise _deserialization_error(namespace, name, "Expecting element 'guid' from namespace "
                                                 "'%s'.. Encountered 'Element'  with name '%s', namespace '%s'. "
                                                 % (NS_ARRAYS, local, ns))
                text = (item.text or "").strip()
                if not GUID_RE.match(text):
                    raise _deserialization_error(namespace, name, "The string '%s' is not a valid Guid." % text)
                items.append(text)
            if (el.text or "").strip():
                raise _deserialization_error(namespace, name, "Text is not allowed in an array.")
            params.append([name, items])
            continue
        if element_children(el):
            raise _deserialization_error(namespace, name, "Element '%s' holds child elements." % name)
        text = el.text or ""
        if kind == "guid":
            if not GUID_RE.match(text.strip()):
                raise _deserialization_error(namespace, name, "The string '%s' is not a valid Guid." % text)
            params.append([name, text.strip()])
        elif kind == "boolean":
            value = text.strip()
            if value not in ("true", "false", "1", "0"):
                raise _deserialization_error(namespace, name, "The value '%s' cannot be parsed as the type "
                                             "'Boolean'." % text)
            params.append([name, value in ("true", "1")])
        else:
            params.append([name, text])
    if len(kids) > len(expected):
        extra = kids[len(expected)]
        ns, local = qname(extra)
        raise _deserialization_error(namespace, local, "Unexpected element '%s' from namespace '%s' after the "
                                     "last parameter." % (local, ns))
    return params


# ---- answers ----

def _sub(parent, ns, name, text=None, nil=False):
    el = etree.SubElement(parent, "{%s}%s" % (ns, name))
    if nil:
        el.set("{%s}nil" % XSI, "true")
    elif text is not None:
        el.text = text
    return el


def _value_text(kind, value):
    if kind == "boolean":
        return "true" if value else "false"
    return str(value)


def _write_record_fields(parent, ns, fields, record):
    for name, kind in fields:
        if name not in record:
            continue  # an omitted optional element
        value = record[name]
        if value is None:
            _sub(parent, ns, name, nil=True)
        else:
            _sub(parent, ns, name, _value_text(kind, value))


def _write_group(parent, group, include_removed):
    el = _sub(parent, NS_EMPLOYEES, "AcsEmployeeGroup")
    defaults = {
        "Comment": None, "CreationDateTime": "2023-01-10T08:00:00", "FavoriteName": None, "FavoritePath": None,
        "GroupCode": None, "GroupType": "None", "IsGuestGroup": False, "IsRemoved": False,
        "ModificationDateTime": "2024-02-01T12:30:00", "Name": None,
    }
    omitted = set(group.get("_omit", []))
    for field in GROUP_FIELDS:
        if field in omitted:
            continue
        if field == "EmployeeGroups":
            if "EmployeeGroups" not in group:
                continue
            subs = group["EmployeeGroups"]
            if subs is None:
                _sub(el, NS_EMPLOYEES, "EmployeeGroups", nil=True)
                continue
            holder = _sub(el, NS_EMPLOYEES, "EmployeeGroups")
            for sub in subs:
                if include_removed or not sub.get("IsRemoved"):
                    _write_group(holder, sub, include_removed)
            continue
        value = group.get(field, defaults.get(field))
        if field == "ID" and value is None:
            continue
        if value is None:
            _sub(el, NS_EMPLOYEES, field, nil=True)
        elif isinstance(value, bool):
            _sub(el, NS_EMPLOYEES, field, "true" if value else "false")
        else:
            _sub(el, NS_EMPLOYEES, field, str(value))
    return el


class AcsLogic:
    """What the server answers, from the fixture."""

    def __init__(self, state, rs_url):
        self.state = state
        self.rs_url = rs_url

    def _presets(self):
        for report in self.state.fixture.get("reports", []):
            for preset in report.get("presets", []):
                yield report, preset

    def _preset(self, preset_id):
        for _, preset in self._presets():
            if str(preset.get("Id", "")).lower() == preset_id.lower():
                return preset
        return None

    def _employees(self):
        return self.state.fixture.get("employees", [])

    def _removed_employee(self, emp_id):
        for e in self._employees():
            if e["id"].lower() == emp_id.lower():
                return bool(e.get("removed"))
        return False

    def _all_groups(self):
        out = []

        def walk(groups):
            for g in groups or []:
                out.append(g)
                walk(g.get("EmployeeGroups"))
        walk(self.state.fixture.get("groups", []))
        return out

    def _removed_group(self, group_id):
        for g in self._all_groups():
            if str(g.get("ID", "")).lower() == group_id.lower():
                return bool(g.get("IsRemoved"))
        return False

    def answer(self, operation, params, result):
        """Fills the result element; gives False when the result is to be nil."""
        p = dict(params)
        s = self.state
        if operation == "GetVariable":
            name = p["name"]
            if name == "Version":
                value = s.setting("version")
            else:
                value = s.fixture.get("variables", {}).get(name)
                if value is None:
                    return False
            _sub(result, NS_ENTITY, "Name", name)
            if value is None:
                _sub(result, NS_ENTITY, "Value", nil=True)
            else:
                _sub(result, NS_ENTITY, "Value", str(value))
            return True
        if operation == "GetReportingServicesUrl":
            rs = s.fixture.get("rs", {})
            login = s.setting("rs_login_handed", rs.get("login"))
            password = s.setting("rs_password_handed", rs.get("password"))
            url = s.setting("rs_url_handed", rs.get("url") or self.rs_url)
            for name, value in (("Login", login), ("Password", password), ("Url", url)):
                if value is None:
                    _sub(result, NS_ENTITY, name, nil=True)
                else:
                    _sub(result, NS_ENTITY, name, value)
            return True
        if operation == "GetReports":
            identity = p["reportIdentity"]
            for report in s.fixture.get("reports", []):
                if identity is not None and "/Telvarix/" + report["name"] == identity:
                    for preset in report.get("presets", []):
                        item = _sub(result, NS_REPORT, "ReportSlimInfo")
                        record = {k: v for k, v in preset.items() if not k.startswith("_")}
                        _write_record_fields(item, NS_REPORT, REPORT_FIELDS, record)
            return True
        if operation in ("GetEmployeesOfReportParameters", "GetEmployeeGroupsOfReportParameters",
                         "GetWorkZonesOfReportParameters", "GetDriversOfReportParameters"):
            preset = self._preset(p.get("reportId") or "")
            key = {"GetEmployeesOfReportParameters": "_employees",
                   "GetEmployeeGroupsOfReportParameters": "_groups",
                   "GetWorkZonesOfReportParameters": "_work_zones",
                   "GetDriversOfReportParameters": "_drivers"}[operation]
            ids = list(preset.get(key, [])) if preset else []
            if operation == "GetEmployeesOfReportParameters" and not p["isShowRemoved"]:
                ids = [i for i in ids if not self._removed_employee(i)]
            if operation == "GetEmployeeGroupsOfReportParameters" and not p["isShowRemoved"]:
                ids = [i for i in ids if not self._removed_group(i)]
            for i in ids:
                _sub(result, NS_ARRAYS, "guid", i)
            return True
        if operation == "GetLogMessageSubtypesOfReportParameters":
            preset = self._preset(p["id"])
            for name in (preset.get("_subtypes", []) if preset else []):
                _sub(result, NS_LOG, "LogMsgSubType", name)
            return True
        if operation == "GetAcsEmployeeGroupsFull":
            include = p["includeRemoved"]
            for group in s.fixture.get("groups", []):
                if include or not group.get("IsRemoved"):
                    _write_group(result, group, include)
            return True
        if operation == "GetAcsEmployeesGuidsByGroups":
            groups = p["groupIds"] or []
            for gid in groups:
                for e in self._employees():
                    if any(g.lower() == gid.lower() for g in e.get("groups", [])):
                        if p["isShowRemoved"] or not e.get("removed"):
                            _sub(result, NS_ARRAYS, "guid", e["id"])
            return True
        raise AssertionError(operation)


RESULT_NAMESPACES = {
    "GetVariable": {"a": NS_ENTITY},
    "GetReportingServicesUrl": {"a": NS_ENTITY},
    "GetReports": {"a": NS_REPORT},
    "GetEmployeesOfReportParameters": {"a": NS_ARRAYS},
    "GetEmployeeGroupsOfReportParameters": {"a": NS_ARRAYS},
    "GetWorkZonesOfReportParameters": {"a": NS_ARRAYS},
    "GetDriversOfReportParameters": {"a": NS_ARRAYS},
    "GetLogMessageSubtypesOfReportParameters": {"a": NS_LOG},
    "GetAcsEmployeeGroupsFull": {"a": NS_EMPLOYEES},
    "GetAcsEmployeesGuidsByGroups": {"a": NS_ARRAYS},
}


def _wcf_time(dt):
    return dt.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (dt.microsecond // 1000)


def build_response(namespace, operation, fill, security_header, empty_kind=None):
    """fill(result_element) -> bool (False: nil). empty_kind: None, 'empty', 'nil' or 'absent'."""
    nsmap = {"s": SOAP_ENV}
    if security_header:
        nsmap["u"] = UTILITY
    env = etree.Element("{%s}Envelope" % SOAP_ENV, nsmap=nsmap)
    if security_header:
        header = etree.SubElement(env, "{%s}Header" % SOAP_ENV)
        sec = etree.SubElement(header, "{%s}Security" % SECEXT, nsmap={"o": SECEXT})
        sec.set("{%s}mustUnderstand" % SOAP_ENV, "1")
        ts = etree.SubElement(sec, "{%s}Timestamp" % UTILITY)
        ts.set("{%s}Id" % UTILITY, "_0")
        now = datetime.datetime.now(datetime.timezone.utc)
        etree.SubElement(ts, "{%s}Created" % UTILITY).text = _wcf_time(now)
        etree.SubElement(ts, "{%s}Expires" % UTILITY).text = _wcf_time(now + datetime.timedelta(minutes=5))
    body = etree.SubElement(env, "{%s}Body" % SOAP_ENV)
    wrapper = etree.SubElement(body, "{%s}%sResponse" % (namespace, operation), nsmap={None: namespace})
    if empty_kind != "absent":
        result_nsmap = dict(RESULT_NAMESPACES[operation])
        result_nsmap["i"] = XSI
        result = etree.SubElement(wrapper, "{%s}%sResult" % (namespace, operation), nsmap=result_nsmap)
        if empty_kind == "nil" or (empty_kind is None and not fill(result)):
            for c in list(result):
                result.remove(c)
            result.set("{%s}nil" % XSI, "true")
    return etree.tostring(env, xml_declaration=False, encoding="utf-8")


def build_fault(err):
    env = etree.Element("{%s}Envelope" % SOAP_ENV, nsmap={"s": SOAP_ENV})
    body = etree.SubElement(env, "{%s}Body" % SOAP_ENV)
    fault = etree.SubElement(body, "{%s}Fault" % SOAP_ENV)
    code_nsmap = {err.code_prefix: err.code_ns} if err.code_ns else None
    code = etree.SubElement(fault, "faultcode", nsmap=code_nsmap)
    code.text = err.faultcode
    text = etree.SubElement(fault, "faultstring")
    text.set("{%s}lang" % XML_NS, err.lang)
    text.text = err.faultstring
    return etree.tostring(env, encoding="utf-8")


class AcsHandler(BaseSoapHandler):
    logic: AcsLogic = None

    def do_GET(self):
        self.send_bytes(405, b"", content_type="text/plain")

    def do_POST(self):
        state = self.state
        entry = {
            "service": "acs", "time": time.time(), "path": self.path, "operation": None, "params": None,
            "soapaction": self.headers.get("SOAPAction"), "content_type": self.headers.get("Content-Type"),
            "user_agent": self.headers.get("User-Agent"), "http_status": None, "fault": None, "security": None,
            "execution_id": None, "client_port": self.client_address[1],
        }
        try:
            self._serve(entry)
        finally:
            state.journal.write(entry)
            if getattr(self, "holding", False):
                self.holding = False
                self.state.hold_end()

    def _serve(self, entry):
        state = self.state
        body = self.read_body()
        if self.path.split("?")[0] != ENDPOINT_PATH:
            entry["http_status"] = 404
            self.send_bytes(404, b"", content_type="text/html")
            return
        namespace = state.namespace
        operation = None
        try:
            if not content_type_ok(self.headers.get("Content-Type")):
                err = SoapError("s:Client", "Cannot process the message because the content type '%s' was not the "
                                "expected type 'text/xml; charset=utf-8'." % self.headers.get("Content-Type"))
                err.reason = "content type"
                raise err
            header, body_el = parse_envelope(body)
            # Name the operation for the journal from the body even when the request is refused later.
            kids = element_children(body_el)
            if kids:
                ns, local = qname(kids[0])
                if local in OPERATIONS:
                    entry["operation"] = local
            entry["security"] = {"username": None, "password_present": False, "created": None, "expires": None}
            check_security(header, state, entry["security"])
            action, quoted = parse_soapaction(self.headers.get("SOAPAction"))
            operation = None
            if quoted:
                for op in OPERATIONS:
                    if action == action_for(namespace, op):
                        operation = op
                        break
            if operation is None:
                shown = self.headers.get("SOAPAction") if not quoted else action
                err = SoapError(
                    "a:ActionNotSupported",
                    "The message with Action '%s' cannot be processed at the receiver, due to a ContractFilter "
                    "mismatch at the EndpointDispatcher. This may be because of either a contract mismatch "
                    "(mismatched Actions between sender and receiver) or a binding/security mismatch between the "
                    "sender and the receiver.  Check that sender and receiver have the same contract and same "
                    "binding (including security, both Message, Transport, None)." % (shown or ""),
                    code_ns=NS_ADDRESSING_NONE, code_prefix="a")
                err.reason = "SOAPAction"
                raise err
            entry["operation"] = operation
            if len(kids) != 1 or qname(kids[0]) != (namespace, operation):
                found = qname(kids[0]) if kids else (None, None)
                err = SoapError(
                    "a:DeserializationFailed",
                    "OperationFormatter encountered an invalid Message body. Expected to find node type 'Element' "
                    "with name '%s' and namespace '%s'. Found node type 'Element' with name '%s' and namespace "
                    "'%s'" % (operation, namespace, found[1], found[0]),
                    code_ns=NS_DISPATCHER, code_prefix="a")
                err.reason = "body element"
                raise err
            params = read_parameters(kids[0], operation, namespace)
            entry["params"] = params
        except SoapError as err:
            self._send_fault(entry, err)
            return
        self._answer(entry, operation, params)

    def _send_fault(self, entry, err):
        entry["fault"] = err.faultcode + ": " + getattr(err, "reason", err.faultstring)
        entry["http_status"] = err.http_status
        self.send_bytes(err.http_status, build_fault(err))

    def _answer(self, entry, operation, params):
        state = self.state
        fault = state.take_fault(operation)
        kind = fault["kind"] if fault else None
        entry["injected"] = kind
        if kind == "fault":
            err = SoapError("a:InternalServiceFault",
                            "The server was unable to process the request due to an internal error.  For more "
                            "information about the error, either turn on IncludeExceptionDetailInFaults (either from "
                            "ServiceBehaviorAttribute or from the <serviceDebug> configuration behavior) on the server "
                            "in order to send the exception information back to the client, or turn on tracing as per "
                            "the Microsoft .NET Framework SDK documentation and inspect the server trace logs.",
                            code_ns=NS_DISPATCHER, code_prefix="a")
            err.reason = "injected fault"
            self._send_fault(entry, err)
            return
        if kind == "http500":
            entry["http_status"] = 500
            self.send_bytes(500, b"<html><body><h1>500 Internal Server Error</h1></body></html>",
                            content_type="text/html")
            return
        if kind == "hang":
            entry["http_status"] = None
            self.hang(fault.get("seconds"))
            return
        if kind == "drop":
            entry["http_status"] = None
            self.drop_connection()
            return
        if kind == "wrong_password" and operation == "GetReportingServicesUrl":
            state.set({"rs_password_handed": "wrong-" + uuid.uuid4().hex[:8]})
            kind = None
        empty_kind = kind if kind in ("empty", "nil", "absent") else None
        with state.lock:
            payload = build_response(state.namespace, operation,
                                     lambda result: self.logic.answer(operation, params, result),
                                     state.setting("wcf_security_header"), empty_kind)
        entry["http_status"] = 200
        self.send_bytes(200, payload)

