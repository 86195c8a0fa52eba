#include "startup/script.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory.hpp"
#include "core/runtime.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/logic.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/lexer.hpp"
#include "startup/boot_texts.hpp"
#include "interpreter/stack.hpp"
#include "startup/console_terminal.hpp"
#include "startup/gui_console.hpp"
#include "startup/library.hpp"
#include "startup/system_object.hpp"

namespace zun::startup {

namespace {

bool library_loaded = false;

bool read_file(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A script may start with its header: the word Zun and a block.
void skip_header(Cell* code) {
    memory::SeriesBuffer* b = memory::buffer_of(code->data2);
    uint32_t count = b->used() / sizeof(Cell);
    Cell* cells = b->head_cell() + code->data1;
    if (count - code->data1 < 2 || !cells[0].is(TYPE_WORD) || !cells[1].is(TYPE_BLOCK)) return;
    std::string_view name = symbol::name(cells[0].data2);
    if (name == "Zun" || name == "zun" || name == "ZUN") code->data1 += 2;
}

// An error no try caught: on standard error, and in the error box while a
// window of the program is shown.
void report(const Cell* error) {
    std::vector<char> text(1 << 16);
    support::form_error(error, text.data(), text.size());
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.data());
    std::fflush(stderr);
    runtime::show_error_box(runtime::k_error_caption, text.data());
}

// Evaluates a line of Zun source in the global context; its value stays on
// the stack.
Cell* eval_text(const char* source) {
    Cell* code = stack::push_cell();
    boot_texts::load(code, source, std::strlen(source));
    // Start-up's own calls into the library are library code: their frames
    // stay out of the user's error reports.
    memory::buffer_of(code->data2)->flags |= memory::LIBRARY_FLAG;
    if (Flow flow = interpreter::eval_block(code, true); flow != Flow::normal)
        interpreter::raise_pending(flow);
    return stack::top();
}

// Where the console runs. The graphical console starts only when no script is
// named on the command line, a display is there, and either --gui asks for it
// or standard input is no terminal, pipe or file (a program started from a
// desktop menu reads /dev/null). --cli keeps the terminal console, as does
// everything else: scripts then print to standard output and the console
// reads standard input.
enum class ConsoleChoice { terminal, gui_if_display, gui_asked };

bool input_is_terminal_pipe_or_file() {
    struct stat st;
    if (fstat(0, &st) != 0) return false;
    return isatty(0) || S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode);
}

// The arguments as the console engine reads them: switches ("--" and more)
// come first; the first other argument, or the one after a lone "--", is
// the script.
ConsoleChoice choose_console(int argc, char** argv) {
    bool gui = false, cli = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::strncmp(a, "--", 2) != 0 || (i > 1 && std::strcmp(argv[i - 1], "--") == 0))
            return ConsoleChoice::terminal;
        gui = gui || std::strcmp(a, "--gui") == 0;
        cli = cli || std::strcmp(a, "--cli") == 0;
    }
    if (cli) return ConsoleChoice::terminal;
    if (gui) return ConsoleChoice::gui_asked;
    return input_is_terminal_pipe_or_file() ? ConsoleChoice::terminal : ConsoleChoice::gui_if_display;
}

constexpr const char* LAUNCH = "system/console/launch";
constexpr const char* HAS_DISPLAY = "_gui-console/display?";
constexpr const char* LAUNCH_GUI = "_gui-console/start";
constexpr const char* HAS_LAUNCH =
    "all [value? 'system object! = type? :system in system 'console "
    "object! = type? get in system 'console "
    "function! = type? get in system/console 'launch]";

}  // namespace

int run_script(const char* path) {
    std::string source;
    if (!read_file(path, source)) {
        std::fprintf(stderr, "*** cannot read script: %s\n", path);
        return 2;
    }
    stack::push_try_frame(nullptr);
    try {
        if (!library_loaded) library::load_all();
        library_loaded = true;
        system_object::apply_command_line(path);
        Cell* code = stack::push_cell();
        *code = Cell{TYPE_NONE, 0, 0, 0};
        uint32_t consumed = 0;
        lexer::Options options;
        lexer::transcode(code, reinterpret_cast<const uint8_t*>(source.data()),
                         uint32_t(source.size()), options, &consumed);
        skip_header(code);
        Flow flow = interpreter::eval_block(code, true);
        (void)flow;  // exits with no target were turned into errors at their raise
    } catch (const Unwind& u) {
        if (u.code != Flow::error) return 1;
        stack::adjust_after_error();
        report(stack::top());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

namespace {
// The consoles' routines, then the library, which takes them.
void install_and_load() {
    console_terminal::install();
    gui_console::install();
    library::load_all();
}
}  // namespace

void read_startup_texts() {
    install_and_load();
    stack::StackScope scope;
    for (const char* line : {HAS_LAUNCH, LAUNCH, HAS_DISPLAY, LAUNCH_GUI})
        boot_texts::load(stack::push_cell(), line, std::strlen(line));
    // Last in the stream: decoding a text decodes the ones before it.
    library::read_on_demand_texts();
}

int run_console(int argc, char** argv) {
    stack::push_try_frame(nullptr);
    try {
        install_and_load();
        library_loaded = true;
        stack::StackScope scope;
        if (logic::false_value(eval_text(HAS_LAUNCH))) {
            if (argc > 1) return run_script(argv[1]);
            std::fprintf(stderr, "*** the console engine is missing from the library\n");
            return 2;
        }
        const ConsoleChoice choice = choose_console(argc, argv);
        bool window = false;
        if (choice != ConsoleChoice::terminal) {
            library::load_on_demand(gui_console::MODULE);
            window = !logic::false_value(eval_text(HAS_DISPLAY));
        }
        if (window) {
            eval_text(LAUNCH_GUI);
        } else {
            if (choice == ConsoleChoice::gui_asked)
                std::fprintf(stderr, "zun: --gui: no display is available, the console runs in the terminal\n");
            eval_text(LAUNCH);
        }
    } catch (const Unwind& u) {
        if (u.code != Flow::error) return 1;
        stack::adjust_after_error();
        report(stack::top());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace zun::startup
