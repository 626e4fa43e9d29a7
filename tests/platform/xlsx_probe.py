#!/usr/bin/python3
# Independent reader for the workbook tests: dumps what openpyxl sees in an .xlsx as JSON.
#   xlsx_probe.py <file.xlsx> structure [cell ...]  sheets, merges, conditional formats, print area,
#                                                   filter, footer; the cells named give their number format
#   xlsx_probe.py <file.xlsx> cells                 every non-empty cell, formulas as written
#   xlsx_probe.py <file.xlsx> cached                every non-empty cell, formulas by their cached result
import json
import sys

import openpyxl


def structure(path, extra):
    sheet = openpyxl.load_workbook(path).worksheets[0]
    area = sheet.print_area
    return {
        "sheets": sheet.parent.sheetnames,
        "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
        "conditional": [
            {"range": str(cf.sqref), "type": rule.type, "operator": rule.operator, "text": rule.text,
             "formula": list(rule.formula or [])}
            for cf in sheet.conditional_formatting for rule in cf.rules
        ],
        "print_area": area if isinstance(area, str) else ",".join(area or []),
        "autofilter": sheet.auto_filter.ref or "",
        "footer_right": sheet.oddFooter.right.text or "",
        "formats": {c: sheet[c].number_format for c in extra},
    }


def cells(path, cached):
    # read-only streaming is several times faster on the large thermal sheet
    sheet = openpyxl.load_workbook(path, read_only=True, data_only=cached).worksheets[0]
    out = {}
    for row in sheet.iter_rows():
        for c in row:
            if c.value is not None:
                out[c.coordinate] = c.value
    return out


path, mode = sys.argv[1], sys.argv[2]
result = structure(path, sys.argv[3:]) if mode == "structure" else cells(path, mode == "cached")
json.dump(result, sys.stdout, ensure_ascii=False, default=str)
