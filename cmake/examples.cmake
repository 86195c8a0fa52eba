# The README's example programs (examples/*.zun), each run as a user would and
# its output checked, so the README stays true.
foreach(example count_words json_field shapes compress_file window)
  zun_python_test(example_${example} tests/examples_test.py ARGS ${example})
endforeach()
# The README's console sessions and command lines, run as they stand.
zun_python_test(readme tests/readme_test.py)
