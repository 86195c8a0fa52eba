# Sorting and ordering strings of mixed widths, judged by python3's sorted().
zun_python_test(string_sort_oracle tests/string_sort_oracle.py)
