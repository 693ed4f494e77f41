# Writes fixture_openpyxl.xlsx with python3-openpyxl (run by make_fixtures.sh).
import datetime
import sys

from openpyxl import Workbook
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.table import Table

out = sys.argv[1]
wb = Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["name", "count", "ratio", "when", "ok", "double", "err"])
ws.append(["alpha", 2, 2.5, datetime.datetime(2024, 3, 1, 8, 30), True, "=B2*2", "=NA()"])
# openpyxl 3.0 writes no rich text: the runs' joined text stands in for it.
ws.append(["bold and plain", 3, 0.25, datetime.datetime(2024, 12, 31), False, "=B3*2",
           '=IF(B3>2,"big","small")'])
ws.append(["gamma", -7, -1.5, None, None, "=B4*2", None])
ws["H2"] = "#N/A"  # an error value without formula (openpyxl types it as an error)
for row in (2, 3):
    ws.cell(row=row, column=4).number_format = "yyyy-mm-dd hh:mm:ss"

table_sheet = wb.create_sheet("Table")
table_sheet.append(["id", "label", "score"])
table_sheet.append([1, "a", 0.5])
table_sheet.append([2, "b", 1.5])
table_sheet.add_table(Table(displayName="Inclusions", ref="A1:C3"))

wb.defined_names.append(DefinedName("Total", attr_text="Data!$B$2:$B$4"))
wb.save(out)
