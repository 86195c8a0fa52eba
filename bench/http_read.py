import sys
import urllib.request

opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
with opener.open(sys.argv[1]) as reply:
    data = reply.read()
print(len(data), data[0], data[-1])
