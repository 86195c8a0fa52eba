# csv.reader over the 20 MB table, the peer of csv_big.zun.
import csv
import io
import data

data.main()
text = open(data.CSV_BIG_FILE, encoding="utf-8", newline="").read()
rows = list(csv.reader(io.StringIO(text, newline="")))
print(len(rows))
print(len(rows[-1]))
