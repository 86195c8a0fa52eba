# csv.DictReader over the 5 MB table 3 times, the peer of csv_records.zun.
import csv
import io
import data

data.main()
text = open(data.CSV_FILE, encoding="utf-8", newline="").read()
for _ in range(3):
    rows = list(csv.DictReader(io.StringIO(text, newline="")))
print(len(rows))
print(rows[-1]["city"])
