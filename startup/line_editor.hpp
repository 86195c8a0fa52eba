// Line editing for the terminal console when standard input and output are
// a terminal: cursor keys, Home/End, backspace and delete, history with
// Up/Down, and Tab completion through the library's completion module.
// Piped input does not come here: it keeps the plain line reader.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zun::line_editor {

// What Tab gives: the line rewritten with the caret's new place (in
// characters), and the candidates to list when there are several.
struct Completion {
    std::string line;
    size_t caret = 0;
    std::vector<std::string> candidates;
};

struct Hooks {
    // Entry n of the history (0: the newest), none past its end.
    std::function<std::optional<std::string>(size_t n)> history_entry;
    std::function<std::optional<Completion>(const std::string& line, size_t caret)> complete;
    std::function<bool()> cancelled;   // a Ctrl-C came in
};

// quit_key: a Ctrl-D on an empty line; ended: the input itself ended.
enum class Outcome { line, cancelled, quit_key, ended };

// Standard input and output are both a terminal that can take cursor moves.
bool usable();

// Writes the prompt and edits one line after it. The line comes back
// without its line end.
Outcome read_line(const std::string& prompt, std::string& line, const Hooks& hooks);

// Waits until standard input has something to read; false when a Ctrl-C came
// (cancelled says so). SIGINT is held from the look at cancelled until the
// wait begins, so one landing between the two cannot be slept through.
bool wait_for_input(const std::function<bool()>& cancelled);

// The console's hooks: the entries of system/console/history and completion
// by zun-complete-ctx/complete-input.
Hooks console_hooks(std::function<bool()> cancelled);

}  // namespace zun::line_editor
