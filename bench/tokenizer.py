# A tokenizer written with re: words, keywords, numbers, strings and
# operators of a made-up source text, counted and summed; the peer of
# tokenizer.zun.
import re
from zun_form import zform

a = 1


def next_pick(items):
    global a
    a = a * 171 % 30269
    return items[a % len(items)]


names = ["x", "total", "count_2", "buffer", "i", "node", "value", "tmp_9"]
ops = ["+", "-", "*", "/", "==", "<=", "!=", "&&"]
parts = []
for _ in range(30000):
    line = [next_pick(["let ", "if ", "while ", "return "]), next_pick(names), " = ",
            next_pick(names), " ", next_pick(ops), " ", str(a % 1000), " "]
    line += [next_pick(ops), " "]
    line += [next_pick(names), "(", str(a % 97), ", ", '"s', str(a % 13), '"', ", ",
             str(a % 50), ".", str(a % 10), ");\n"]
    parts.append("".join(line))
source = "".join(parts)

TOKEN = re.compile(r'(?P<blank>[ \t\n]+)|(?P<word>[A-Za-z_][A-Za-z_0-9]*)'
                   r'|(?P<float>[0-9]+\.[0-9]+)|(?P<integer>[0-9]+)|"(?P<string>[^"]*)"'
                   r'|(?P<operator>==|<=|>=|!=|&&|\|\||[=+\-*/<>])|(?P<punctuation>[(),;])')
keywords = {"let", "if", "while", "return"}
counts = {}
integers = 0
floats = 0.0
longest = ""


def count(kind):
    counts[kind] = counts.get(kind, 0) + 1


def tokenize(text):
    global integers, floats, longest
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            return False
        pos = m.end()
        kind = m.lastgroup
        token = m.group(kind)
        if kind == "word":
            if token in keywords:
                count("keyword")
            else:
                count("word")
                if len(token) > len(longest):
                    longest = token
        elif kind == "float":
            count("float")
            floats = floats + float(token)
        elif kind == "integer":
            count("integer")
            integers = integers + int(token)
        elif kind != "blank":
            count(kind)
    return True


print(len(source))
print("true" if tokenize(source) else "false")
for kind in ["keyword", "word", "integer", "float", "string", "operator", "punctuation"]:
    print(kind, counts.get(kind, "none"))
print(integers, zform(floats), longest)
