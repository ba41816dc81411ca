"""Builds access-control requests the way the program sends them, and variants that break one rule."""

import datetime
import http.client
import ssl

from lxml import etree

SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
SECEXT = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
UTILITY = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
ARRAYS = "http://schemas.microsoft.com/2003/10/Serialization/Arrays"
XSI = "http://www.w3.org/2001/XMLSchema-instance"


def local_time(dt):
    """The client's form: milliseconds and the local offset, Z at UTC."""
    dt = dt.astimezone()
    off = dt.utcoffset()
    minutes = int(off.total_seconds() // 60)
    zone = "Z" if minutes == 0 else "%s%02d:%02d" % ("+" if minutes > 0 else "-", abs(minutes) // 60,
                                                     abs(minutes) % 60)
    return dt.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (dt.microsecond // 1000) + zone


def security_header(login, password, created=None, expires=None):
    now = datetime.datetime.now().astimezone()
    created = created if created is not None else local_time(now)
    expires = expires if expires is not None else local_time(now + datetime.timedelta(minutes=65))
    return ('<Security xmlns="%s"><Timestamp xmlns="%s"><Created>%s</Created><Expires>%s</Expires></Timestamp>'
            "<UsernameToken><Username>%s</Username><Password>%s</Password></UsernameToken></Security>"
            % (SECEXT, UTILITY, created, expires, _esc(login), _esc(password)))


def _esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def param_xml(name, value):
    if value is None:
        return '<ns:%s xmlns:xsi="%s" xsi:nil="true"/>' % (name, XSI)
    if isinstance(value, bool):
        return "<ns:%s>%s</ns:%s>" % (name, "true" if value else "false", name)
    if isinstance(value, list):
        items = "".join("<arr:guid>%s</arr:guid>" % v for v in value)
        return '<ns:%s xmlns:arr="%s">%s</ns:%s>' % (name, ARRAYS, items, name)
    return "<ns:%s>%s</ns:%s>" % (name, _esc(value), name)


def envelope(namespace, operation, params, header):
    body = "".join(param_xml(n, v) for n, v in params)
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s"><soap:Header>%s</soap:Header>'
            '<soap:Body><ns:%s xmlns:ns="%s">%s</ns:%s></soap:Body></soap:Envelope>'
            % (SOAP, header, operation, namespace, body, operation)).encode("utf-8")


def action(namespace, operation):
    contract = "ILNetworkConfigurationService" if operation == "GetReportingServicesUrl" else "ILDataService"
    return '"%s/%s/%s"' % (namespace, contract, operation)


def post(sim, path, body, headers, port_key="acs_url", auth=None):
    """Gives (status, body bytes, headers)."""
    url = sim.ready[port_key] if port_key else None
    host_port = url.split("/")[2]
    host, port = host_port.split(":")
    conn = http.client.HTTPSConnection(host, int(port), context=ssl.create_default_context(cafile=sim["ca_cert"]),
                                       timeout=30)
    try:
        h = dict(headers)
        if auth:
            import base64
            h["Authorization"] = "Basic " + base64.b64encode(("%s:%s" % auth).encode("utf-8")).decode()
        conn.request("POST", path, body=body, headers=h)
        resp = conn.getresponse()
        return resp.status, resp.read(), dict(resp.getheaders())
    finally:
        conn.close()


def call(sim, operation, params, *, header=None, soapaction=None, content_type="text/xml; charset=utf-8",
         body=None, namespace=None):
    ns = namespace or sim["namespace"]
    if header is None:
        header = security_header(sim["acs_login"], sim["acs_password"])
    if body is None:
        body = envelope(ns, operation, params, header)
    headers = {"Content-Type": content_type}
    sa = action(sim["namespace"], operation) if soapaction is None else soapaction
    if sa is not False:
        headers["SOAPAction"] = sa
    status, data, _ = post(sim, "/LNetworkServer/LNetworkService.svc", body, headers)
    return status, etree.fromstring(data) if data else None


def fault_code(doc):
    code = doc.find(".//{%s}Fault/faultcode" % SOAP)
    if code is None:
        return None
    prefix, _, local = code.text.partition(":")
    return code.nsmap.get(prefix), local
