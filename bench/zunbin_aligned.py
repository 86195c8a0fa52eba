# The peer of zunbin_aligned.zun: the same pickle run as zunbin.py.
import os
import runpy

runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "zunbin.py"))
