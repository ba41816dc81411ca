"""The access-control endpoint: valid calls, the requests a WCF service refuses, faults on demand."""

import datetime
import http.client
import socket
import time
import uuid

import pytest
from lxml import etree

import acsclient
from acsclient import ARRAYS, SECEXT, UTILITY, call, fault_code, local_time
from testing import Simulator

NS_REPORT = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.Report"
NS_ENTITY = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity"
NS_EMPLOYEES = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.ACS.Employees"
NS_LOG = "http://schemas.datacontract.org/2004/07/Orvandholding.Telvarix.DAL.Entities.Entity.Log"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
INVALID_SECURITY = (SECEXT, "InvalidSecurity")
FAILED_AUTH = (SECEXT, "FailedAuthentication")
DISPATCHER = "http://schemas.microsoft.com/net/2005/12/windowscommunicationfoundation/dispatcher"
DESERIALIZATION = (DISPATCHER, "DeserializationFailed")
ACTION_NOT_SUPPORTED = ("http://schemas.microsoft.com/ws/2005/05/addressing/none", "ActionNotSupported")


def g(tag):
    return str(uuid.uuid5(uuid.NAMESPACE_URL, "telvarix-fixture:" + tag))


def result_of(doc, sim, operation):
    body = doc.find("{http://schemas.xmlsoap.org/soap/envelope/}Body")
    wrapper = body[0]
    assert etree.QName(wrapper) == etree.QName(sim["namespace"], operation + "Response")
    return wrapper.find("{%s}%sResult" % (sim["namespace"], operation))


def texts(el, ns, name):
    return [c.text for c in el.findall("{%s}%s" % (ns, name))]


def group_ids(groups_el):
    """Depth first, a group before its sub-groups (ID follows EmployeeGroups on the wire)."""
    out = []
    for grp in groups_el.findall("{%s}AcsEmployeeGroup" % NS_EMPLOYEES):
        out.append(grp.findtext("{%s}ID" % NS_EMPLOYEES))
        subs = grp.find("{%s}EmployeeGroups" % NS_EMPLOYEES)
        if subs is not None:
            out += group_ids(subs)
    return out


def check_groups_full(r):
    ids = group_ids(r)
    assert ids == [g("A"), g("A1"), g("A1a"), g("A2"), g("B"), g("G")]
    a2 = [grp for grp in r.iter("{%s}AcsEmployeeGroup" % NS_EMPLOYEES)
          if grp.findtext("{%s}ID" % NS_EMPLOYEES) == g("A2")][0]
    assert a2.find("{%s}EmployeeGroups" % NS_EMPLOYEES).get("{%s}nil" % XSI) == "true"


def check_reports(r):
    items = r.findall("{%s}ReportSlimInfo" % NS_REPORT)
    assert [i.findtext("{%s}Name" % NS_REPORT) for i in items] == ["Все сотрудники", "Бухгалтерия", "Пустой"]
    assert etree.QName(items[0][-1]).localname == "Id" and items[0][-1].text == g("late-all")
    empty = items[2]
    assert empty.find("{%s}Company" % NS_REPORT) is None
    assert empty.find("{%s}Department" % NS_REPORT).get("{%s}nil" % XSI) == "true"


VALID = [
    ("GetVariable", [("name", "Version")],
     lambda r, sim: r.findtext("{%s}Value" % NS_ENTITY) == "3.5.12"),
    ("GetReportingServicesUrl", [],
     lambda r, sim: (r.findtext("{%s}Url" % NS_ENTITY), r.findtext("{%s}Login" % NS_ENTITY),
                     r.findtext("{%s}Password" % NS_ENTITY)) == (sim["rs_url"], sim["rs_login"], sim["rs_password"])),
    ("GetReports", [("reportIdentity", "/Telvarix/Опоздания за месяц")], lambda r, sim: check_reports(r) is None),
    ("GetEmployeesOfReportParameters", [("reportId", g("late-acc")), ("isShowRemoved", False)],
     lambda r, sim: texts(r, ARRAYS, "guid") == [g("e1"), g("e2").upper()]),
    ("GetEmployeeGroupsOfReportParameters", [("reportId", g("ext-removed")), ("isShowRemoved", True)],
     lambda r, sim: texts(r, ARRAYS, "guid") == [g("R")]),
    ("GetWorkZonesOfReportParameters", [("reportId", g("evac-in"))],
     lambda r, sim: texts(r, ARRAYS, "guid") == [g("z1"), g("z2")]),
    ("GetDriversOfReportParameters", [("reportId", g("sys-sel"))],
     lambda r, sim: texts(r, ARRAYS, "guid") == [g("d1"), g("d2")]),
    ("GetLogMessageSubtypesOfReportParameters", [("id", g("sys-sel"))],
     lambda r, sim: texts(r, NS_LOG, "LogMsgSubType") == ["OrionRelayOff", "AccessPointEmegancyExitButton",
                                                         "KeyKeeper_SlotConnected", "AccessPointEntry"]),
    ("GetAcsEmployeeGroupsFull", [("includeRemoved", False)], lambda r, sim: check_groups_full(r) is None),
    ("GetAcsEmployeesGuidsByGroups", [("groupIds", [g("A1a"), g("B")]), ("isShowRemoved", False)],
     lambda r, sim: texts(r, ARRAYS, "guid") == [g("e3"), g("e3"), g("e5"), g("e6")]),
]


@pytest.mark.parametrize("operation,params,check", VALID, ids=[v[0] for v in VALID])
def test_valid_call_per_operation(fresh, operation, params, check):
    status, doc = call(fresh, operation, params)
    assert status == 200, etree.tostring(doc)
    result = result_of(doc, fresh, operation)
    assert result is not None
    assert check(result, fresh)
    entry = fresh.journal("acs")[-1]
    assert entry["operation"] == operation
    assert entry["params"] == [list(p) for p in params]
    assert entry["http_status"] == 200 and entry["fault"] is None
    assert entry["security"]["username"] == fresh["acs_login"]


def test_nil_and_empty_parameters(fresh):
    status, doc = call(fresh, "GetAcsEmployeesGuidsByGroups", [("groupIds", None), ("isShowRemoved", True)])
    assert status == 200
    assert texts(result_of(doc, fresh, "GetAcsEmployeesGuidsByGroups"), ARRAYS, "guid") == []
    status, doc = call(fresh, "GetAcsEmployeesGuidsByGroups", [("groupIds", []), ("isShowRemoved", True)])
    assert status == 200
    status, doc = call(fresh, "GetVariable", [("name", None)])
    assert status == 200
    assert result_of(doc, fresh, "GetVariable").get("{%s}nil" % XSI) == "true"
    params = [e["params"] for e in fresh.journal("acs")[-3:]]
    assert params == [[["groupIds", None], ["isShowRemoved", True]], [["groupIds", []], ["isShowRemoved", True]],
                      [["name", None]]]


def test_removed_groups_and_employees_follow_the_flag(fresh):
    _, doc = call(fresh, "GetAcsEmployeeGroupsFull", [("includeRemoved", True)])
    ids = group_ids(result_of(doc, fresh, "GetAcsEmployeeGroupsFull"))
    assert ids == [g("A"), g("A1"), g("A1a"), g("A2"), g("B"), g("R"), g("R1"), g("G")]
    _, doc = call(fresh, "GetEmployeeGroupsOfReportParameters", [("reportId", g("ext-removed")),
                                                                 ("isShowRemoved", False)])
    assert texts(result_of(doc, fresh, "GetEmployeeGroupsOfReportParameters"), ARRAYS, "guid") == []


# ---- refusals ----

def sec(sim, *, created=None, expires=None, order=("ts", "tok"), sec_attrs="", ts_ns=UTILITY, pwd_attrs="",
        extra_tok="", ts_attrs="", login=None, password=None, sec_ns=SECEXT):
    now = datetime.datetime.now().astimezone()
    created = local_time(now) if created is None else created
    expires = local_time(now + datetime.timedelta(minutes=65)) if expires is None else expires
    ts = ('<Timestamp xmlns="%s"%s><Created xmlns="%s">%s</Created><Expires xmlns="%s">%s</Expires></Timestamp>'
          % (ts_ns, ts_attrs, UTILITY, created, UTILITY, expires))
    tok = ('<UsernameToken xmlns="%s"><Username>%s</Username><Password%s>%s</Password>%s</UsernameToken>'
           % (SECEXT, sim["acs_login"] if login is None else login, pwd_attrs,
              sim["acs_password"] if password is None else password, extra_tok))
    parts = {"ts": ts, "tok": tok}
    return '<Security xmlns="%s"%s>%s</Security>' % (sec_ns, sec_attrs, "".join(parts[p] for p in order))


def _time(delta_minutes=0, fmt=None):
    dt = datetime.datetime.now().astimezone() + datetime.timedelta(minutes=delta_minutes)
    return fmt(dt) if fmt else local_time(dt)


REFUSALS = [
    ("unquoted SOAPAction", dict(soapaction="{ns}/ILDataService/GetVariable"), ACTION_NOT_SUPPORTED),
    ("missing SOAPAction", dict(soapaction=False), ACTION_NOT_SUPPORTED),
    ("contract name in SOAPAction", dict(soapaction='"{ns}/ILNetworkService/GetVariable"'), ACTION_NOT_SUPPORTED),
    ("namespace with trailing slash in SOAPAction", dict(soapaction='"{ns}//ILDataService/GetVariable"'),
     ACTION_NOT_SUPPORTED),
    ("prefix bound to a wrong namespace", dict(namespace="{ns}/"), DESERIALIZATION),
    ("parameter in no namespace", dict(body='<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
                                            '<soap:Header>{sec}</soap:Header><soap:Body><GetVariable xmlns="{ns}">'
                                            '<name xmlns="">Version</name></GetVariable></soap:Body>'
                                            '</soap:Envelope>'), DESERIALIZATION),
    ("wrong content type", dict(content_type="application/soap+xml; charset=utf-8"), ("", "Client")),
    ("content type without charset utf-8", dict(content_type="text/xml; charset=windows-1251"), ("", "Client")),
    ("no security header", dict(header=""), INVALID_SECURITY),
    ("mustUnderstand on Security", dict(sec=dict(sec_attrs=' xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                                                           's:mustUnderstand="1"')), INVALID_SECURITY),
    ("Timestamp in secext", dict(sec=dict(ts_ns=SECEXT)), INVALID_SECURITY),
    ("UsernameToken first", dict(sec=dict(order=("tok", "ts"))), INVALID_SECURITY),
    ("Password with Type", dict(sec=dict(pwd_attrs=' Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-'
                                                   'wss-username-token-profile-1.0#PasswordText"')), INVALID_SECURITY),
    ("Nonce in the token", dict(sec=dict(extra_tok="<Nonce>abc</Nonce>")), INVALID_SECURITY),
    ("Id on Timestamp", dict(sec=dict(ts_attrs=' xmlns:u="%s" u:Id="_0"' % UTILITY)), INVALID_SECURITY),
    ("Security of another namespace", dict(sec=dict(sec_ns=SECEXT.replace("1.0", "1.1"))), INVALID_SECURITY),
    ("Created without milliseconds", dict(sec=dict(created=_time(fmt=lambda d: d.strftime("%Y-%m-%dT%H:%M:%S%z")))),
     INVALID_SECURITY),
    ("Created without zone", dict(sec=dict(created=_time(fmt=lambda d: d.strftime("%Y-%m-%dT%H:%M:%S.000")))),
     INVALID_SECURITY),
    ("UTC written as +00:00", dict(sec=dict(
        created=_time(fmt=lambda d: d.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000+00:00")))),
     INVALID_SECURITY),
    ("stale Created", dict(sec=dict(created=_time(-11))), INVALID_SECURITY),
    ("Created in the future", dict(sec=dict(created=_time(6), expires=_time(70))), INVALID_SECURITY),
    ("Expires before Created", dict(sec=dict(expires=_time(-1))), INVALID_SECURITY),
    ("wrong password", dict(sec=dict(password="wrong")), FAILED_AUTH),
    ("wrong user", dict(sec=dict(login="Admin")), FAILED_AUTH),
    ("empty password", dict(sec=dict(password="")), FAILED_AUTH),
]


@pytest.mark.parametrize("case,change,expected", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refused_requests(fresh, case, change, expected):
    ns = fresh["namespace"]
    kwargs = {}
    header = sec(fresh, **change.get("sec", {}))
    if "header" in change:
        header = change["header"]
    kwargs["header"] = header
    if "soapaction" in change:
        sa = change["soapaction"]
        kwargs["soapaction"] = sa if sa is False else sa.format(ns=ns)
    if "namespace" in change:
        kwargs["namespace"] = change["namespace"].format(ns=ns)
    if "content_type" in change:
        kwargs["content_type"] = change["content_type"]
    if "body" in change:
        kwargs["body"] = change["body"].format(ns=ns, sec=header).encode()
    status, doc = call(fresh, "GetVariable", [("name", "Version")], **kwargs)
    assert status == 500
    code = fault_code(doc)
    if expected[0] == "":
        assert code[1] == expected[1]
    else:
        assert code == expected
    fs = doc.find(".//faultstring")
    assert fs.get("{http://www.w3.org/XML/1998/namespace}lang") in ("en-US", "ru-RU") and fs.text
    entry = fresh.journal("acs")[-1]
    assert entry["http_status"] == 500 and entry["fault"]


SWAPS = [
    ("swapped parameters", "GetEmployeesOfReportParameters", [("isShowRemoved", False), ("reportId", g("late-acc"))]),
    ("missing parameter", "GetEmployeesOfReportParameters", [("reportId", g("late-acc"))]),
    ("extra parameter", "GetWorkZonesOfReportParameters", [("reportId", g("evac-in")), ("isShowRemoved", False)]),
    ("wrong parameter name", "GetLogMessageSubtypesOfReportParameters", [("reportId", g("sys-sel"))]),
    ("not a guid", "GetDriversOfReportParameters", [("reportId", "{%s}" % g("sys-sel"))]),
    ("not a boolean", "GetAcsEmployeeGroupsFull", [("includeRemoved", "True")]),
    ("nil where not nillable", "GetAcsEmployeeGroupsFull", [("includeRemoved", None)]),
]


@pytest.mark.parametrize("case,operation,params", SWAPS, ids=[s[0] for s in SWAPS])
def test_refused_parameters(fresh, case, operation, params):
    status, doc = call(fresh, operation, params)
    assert status == 500
    assert fault_code(doc) == DESERIALIZATION


def test_array_items_must_be_in_the_arrays_namespace(fresh):
    ns = fresh["namespace"]
    body = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Header>%s</s:Header><s:Body>'
            '<GetAcsEmployeesGuidsByGroups xmlns="%s"><groupIds><guid>%s</guid></groupIds>'
            '<isShowRemoved>false</isShowRemoved></GetAcsEmployeesGuidsByGroups></s:Body></s:Envelope>'
            % (sec(fresh), ns, g("A")))
    status, doc = call(fresh, "GetAcsEmployeesGuidsByGroups", [], body=body.encode())
    assert status == 500 and fault_code(doc) == DESERIALIZATION


def test_other_prefixes_are_fine(fresh):
    """Prefixes are the sender's business: only names and namespaces count."""
    ns = fresh["namespace"]
    body = ('<env:Envelope xmlns:env="http://schemas.xmlsoap.org/soap/envelope/" xmlns:x="%s" xmlns:w="%s" '
            'xmlns:u2="%s"><env:Header><w:Security><u2:Timestamp><u2:Created>%s</u2:Created><u2:Expires>%s'
            '</u2:Expires></u2:Timestamp><w:UsernameToken><w:Username>%s</w:Username><w:Password>%s</w:Password>'
            '</w:UsernameToken></w:Security></env:Header><env:Body><x:GetVariable><x:name>Version</x:name>'
            '</x:GetVariable></env:Body></env:Envelope>'
            % (ns, SECEXT, UTILITY, _time(), _time(65), fresh["acs_login"], fresh["acs_password"]))
    status, doc = call(fresh, "GetVariable", [], body=body.encode("utf-8"))
    assert status == 200


def test_password_never_reaches_the_journal(fresh):
    call(fresh, "GetVariable", [("name", "Version")])
    call(fresh, "GetVariable", [("name", "Version")], header=sec(fresh, password="Другой-пароль"))
    with open(fresh["journal"], encoding="utf-8") as f:
        text = f.read()
    assert fresh["acs_password"] not in text and "Другой-пароль" not in text
    assert fresh.journal("acs")[-1]["security"]["password_present"] is True


# ---- faults on demand ----

def test_injected_fault_and_count(fresh):
    fresh.control({"fault": {"operation": "GetReports", "kind": "fault", "count": 1}})
    status, doc = call(fresh, "GetReports", [("reportIdentity", "/Telvarix/Табель Т-13")])
    assert status == 500 and fault_code(doc) == (DISPATCHER, "InternalServiceFault")
    status, _ = call(fresh, "GetReports", [("reportIdentity", "/Telvarix/Табель Т-13")])
    assert status == 200


def test_injected_http500(fresh):
    fresh.control({"fault": {"operation": "GetVariable", "kind": "http500"}})
    status, data, headers = acsclient.post(fresh, "/LNetworkServer/LNetworkService.svc",
                                           acsclient.envelope(fresh["namespace"], "GetVariable", [("name", "V")],
                                                              sec(fresh)),
                                           {"Content-Type": "text/xml; charset=utf-8",
                                            "SOAPAction": acsclient.action(fresh["namespace"], "GetVariable")})
    assert status == 500 and headers["Content-Type"].startswith("text/html")


def test_injected_drop_and_hang(fresh):
    fresh.control({"faults": [{"operation": "GetVariable", "kind": "drop"},
                              {"operation": "GetReports", "kind": "hang", "seconds": 5}]})
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError, http.client.BadStatusLine)):
        call(fresh, "GetVariable", [("name", "Version")])
    host, port = fresh["acs_address"].split(":")
    import ssl
    ctx = ssl.create_default_context(cafile=fresh["ca_cert"])
    conn = http.client.HTTPSConnection(host, int(port), context=ctx, timeout=1)
    body = acsclient.envelope(fresh["namespace"], "GetReports", [("reportIdentity", "x")], sec(fresh))
    conn.request("POST", "/LNetworkServer/LNetworkService.svc", body=body,
                 headers={"Content-Type": "text/xml; charset=utf-8",
                          "SOAPAction": acsclient.action(fresh["namespace"], "GetReports")})
    with pytest.raises(socket.timeout):
        conn.getresponse()
    conn.close()


def test_refused_for_a_while_then_listening_again(fresh):
    host, port = fresh["acs_address"].split(":")
    fresh.control({"refuse": {"server": "acs", "seconds": 2}})
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection((host, int(port)), timeout=5).close()
    time.sleep(3)
    status, _ = call(fresh, "GetVariable", [("name", "Version")])
    assert status == 200


@pytest.mark.parametrize("kind", ["empty", "nil", "absent"])
def test_injected_empty_answers(fresh, kind):
    fresh.control({"fault": {"operation": "GetReports", "kind": kind}})
    status, doc = call(fresh, "GetReports", [("reportIdentity", "/Telvarix/Опоздания за месяц")])
    assert status == 200
    result = result_of(doc, fresh, "GetReports")
    if kind == "absent":
        assert result is None
    elif kind == "nil":
        assert result.get("{%s}nil" % XSI) == "true" and len(result) == 0
    else:
        assert len(result) == 0 and result.get("{%s}nil" % XSI) is None


def test_set_version_and_reset(fresh):
    fresh.control({"set": {"version": "3.x"}})
    _, doc = call(fresh, "GetVariable", [("name", "Version")])
    assert result_of(doc, fresh, "GetVariable").findtext("{%s}Value" % NS_ENTITY) == "3.x"
    fresh.control({"reset": True})
    _, doc = call(fresh, "GetVariable", [("name", "Version")])
    assert result_of(doc, fresh, "GetVariable").findtext("{%s}Value" % NS_ENTITY) == "3.5.12"


def test_wcf_security_header_namespace_option_and_faults_by_option():
    with Simulator(["--wcf-security-header", "--namespace", "urn:telvarix:other", "--fault", "GetReports=fault:1",
                    "--set", "version=3.5"]) as s:
        status, doc = call(s, "GetVariable", [("name", "Version")])
        assert status == 200
        header_sec = doc.find("{http://schemas.xmlsoap.org/soap/envelope/}Header/{%s}Security" % SECEXT)
        assert header_sec.get("{http://schemas.xmlsoap.org/soap/envelope/}mustUnderstand") == "1"
        assert header_sec.find("{%s}Timestamp/{%s}Created" % (UTILITY, UTILITY)).text.endswith("Z")
        assert result_of(doc, s, "GetVariable").findtext("{%s}Value" % NS_ENTITY) == "3.5"
        assert s.journal("acs")[-1]["soapaction"] == '"urn:telvarix:other/ILDataService/GetVariable"'
        status, _ = call(s, "GetReports", [("reportIdentity", "x")])
        assert status == 500
        status, _ = call(s, "GetReports", [("reportIdentity", "x")])
        assert status == 200
