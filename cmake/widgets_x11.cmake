# Control faces used through a real X server (Xvfb, xdotool, ImageMagick)
zun_x11_test(widgets_x11 TIMEOUT 240)
# A scrolled text-list that a script appends to and inserts into keeps its
# rows in view and its selection (Xvfb, xdotool, ImageMagick)
zun_x11_test(lists_x11 TIMEOUT 180)
