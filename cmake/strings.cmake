# Sorting and ordering strings of mixed widths, judged by python3's sorted().
zun_python_test(string_sort_oracle tests/string_sort_oracle.py)
# replace, split and rejoin both ways over a table of texts (past the time
# limit under the collector stress build).
set_property(TEST zun.text_both_ways APPEND PROPERTY LABELS heavy)
