# The rich-text dialect and the Didu utilities on Xvfb: styled ranges drawn
# between their caret points, synthetic events sent into a running loop.
# Heavy, as the other X tests.
zun_x11_test(didu_x11)
