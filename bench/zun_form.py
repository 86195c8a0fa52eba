"""Float text as zun's print and form write it (%.16g, a shorter retry on a
noisy tail, no '+' or leading zeros in the exponent, '.0' on whole numbers),
so that the python peers print what the zun programs print."""
import math


def _noisy(text):
    e = text.find("e")
    if e >= 0:
        end = e
        if end <= 16:
            return False
    else:
        digits = text[1:] if text.startswith("-") else text
        if len(text) <= (17 if digits.startswith("0") else 16):
            return False
        end = len(text)
    return text[end - 2:end] in ("01", "99")


def zform(x):
    if math.isnan(x):
        return "1.#NaN"
    if math.isinf(x):
        return "1.#INF" if x > 0 else "-1.#INF"
    if abs(x) < 2.220446049250313e-16:
        return "0.0"
    text = "%.16g" % x
    if _noisy(text):
        text = "%.14g" % x
    mantissa, _, exponent = text.partition("e")
    if "." not in mantissa:
        mantissa += ".0"
    if exponent:
        sign = "-" if exponent[0] == "-" else ""
        mantissa += "e" + sign + exponent.lstrip("+-").lstrip("0")
    return mantissa
