# Menus on a real X server (Xvfb and xdotool; skipped without them unless CI=true).
zun_x11_test(menus_x11 TIMEOUT 120)
