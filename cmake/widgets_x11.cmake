# Control faces used through a real X server (Xvfb, xdotool, ImageMagick)
zun_x11_test(widgets_x11 TIMEOUT 240)
