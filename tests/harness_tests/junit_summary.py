"""Parses a JUnit XML report strictly and prints its content as JSON.

Exits non-zero, with the parser's message, when the file is not well-formed
XML.
"""
import json
import sys
import xml.etree.ElementTree as ElementTree


def element_text(element):
    return None if element is None else (element.text or "")


def failed_try(element):
    return {
        "message": element.get("message"),
        "type": element.get("type"),
        "text": element_text(element.find("stackTrace")),
        "system_out": element_text(element.find("system-out")),
    }


def testcase(element):
    failure = element.find("failure")
    error = element.find("error")
    skipped = element.find("skipped")
    return {
        "attributes": element.attrib,
        "failure": None if failure is None else {
            "message": failure.get("message"),
            "type": failure.get("type"),
            "text": element_text(failure),
        },
        "error": None if error is None else {
            "message": error.get("message"),
            "type": error.get("type"),
        },
        "flaky_failures": [failed_try(e) for e in element.findall("flakyFailure")],
        "rerun_failures": [failed_try(e) for e in element.findall("rerunFailure")],
        "system_out": element_text(element.find("system-out")),
        "skipped": None if skipped is None else skipped.attrib,
        "properties": {
            prop.get("name"): prop.get("value")
            for prop in element.findall("properties/property")
        },
    }


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    print(json.dumps({
        "tag": root.tag,
        "attributes": root.attrib,
        "suites": [{
            "attributes": suite.attrib,
            "cases": [testcase(case) for case in suite.findall("testcase")],
        } for suite in root.findall("testsuite")],
    }))


if __name__ == "__main__":
    main()
