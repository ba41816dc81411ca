"""zeep clients built from the published WSDLs, bound to the simulator's reporting server."""

import os

import requests
import zeep
from zeep.transports import Transport

WSDL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wsdl")
NS_2010 = "http://schemas.microsoft.com/sqlserver/reporting/2010/03/01/ReportServer"
NS_2005 = "http://schemas.microsoft.com/sqlserver/2005/06/30/reporting/reportingservices"


def session(sim, auth=None):
    s = requests.Session()
    s.trust_env = False  # the CA bundle variables of the environment would replace ours
    s.verify = sim["ca_cert"]
    s.auth = auth if auth is not None else (sim["rs_login"], sim["rs_password"])
    return s


def catalogue(sim, auth=None):
    client = zeep.Client(os.path.join(WSDL, "ReportService2010.wsdl"), transport=Transport(session=session(sim, auth)))
    return client.create_service("{%s}ReportingService2010Soap" % NS_2010, sim["rs_url"] + "/ReportService2010.asmx")


def execution(sim, auth=None):
    client = zeep.Client(os.path.join(WSDL, "ReportExecution2005.wsdl"),
                         transport=Transport(session=session(sim, auth)))
    return client.create_service("{%s}ReportExecutionServiceSoap" % NS_2005,
                                 sim["rs_url"] + "/ReportExecution2005.asmx")


def execution_header(eid):
    return {"ExecutionHeader": {"ExecutionID": eid}}
