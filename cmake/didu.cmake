# The rich-text dialect and the Didu utilities on Xvfb: styled ranges drawn
# between their caret points, synthetic events sent into a running loop.
# Heavy, as the other X tests.
zun_python_test(didu_x11 tests/didu_x11.py LABELS "x11;heavy")
set_tests_properties(zun.didu_x11 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
