// Word wrapping of pango layouts, kept clear of a fault of the pango this
// program runs on.
#pragma once
#include <pango/pango.h>

namespace zun::win {

// Wraps the layout within width (pango units) at words, breaking a word only
// when it cannot fit a line. pango 1.50 aborts the whole program (an
// assertion in its line breaker) when such a box is narrower than even its
// narrowest characters, as with a space and a combining mark after
// right-to-left text: a box under half an em of the largest font wraps at
// characters instead, where hardly a word would fit anyway. largest_points:
// the largest size the layout's attributes give, 0 for none.
void set_word_wrap(PangoLayout* layout, int width, double largest_points = 0);

}  // namespace zun::win
