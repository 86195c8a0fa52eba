// Child processes: the service (pipes, files, exit codes, the shell) and the
// call native; then the environment natives, os-info and apply.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "services/os_info.hpp"
#include "services/process.hpp"
#include "tests/unit/eval_fixture.hpp"

using namespace zun;

namespace {

// A file that cannot be opened reads as empty, which the polling loop in BrowseRunsTheOpener
// relies on.
std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The redirects are passed by reference because a MEMORY output is filled in by the call. One left
// at its defaults means no redirection.
process::Result run(const std::string& command, bool wait, process::Redirect& in,
                    process::Redirect& out, process::Redirect& err) {
    process::Options options;
    options.wait = wait;
    return process::run(command, options, in, out, err);
}

process::Redirect memory_input(const std::string& text) {
    process::Redirect r;
    r.kind = process::Redirect::MEMORY;
    r.bytes.assign(text.begin(), text.end());
    return r;
}
process::Redirect memory_output() {
    process::Redirect r;
    r.kind = process::Redirect::MEMORY;
    return r;
}

}  // namespace

// The child writes megabytes to both outputs before and while it reads its
// input: a call that served the pipes one after another would hang here.
TEST(Process, LargeInputAndOutputsWithoutDeadlock) {
    // Six megabytes of a repeating alphabet: far more than a pipe holds, and patterned so that
    // lost or reordered bytes show up in the comparison.
    std::string input(6 << 20, '\0');
    for (size_t i = 0; i < input.size(); i++) input[i] = char('a' + i % 26);
    process::Redirect in = memory_input(input), out = memory_output(), err = memory_output();
    // The two writes to the error output add up to 5,000,000 bytes, one before and one after cat
    // copies the input. Although wait is false, the exit code comes back because the streams are
    // redirected.
    const auto r = run("head -c 3000000 /dev/zero >&2; cat; head -c 2000000 /dev/zero >&2",
                       false, in, out, err);
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(r.shell);
    // A plain truth test keeps megabytes of text out of the failure message.
    EXPECT_TRUE(as_text(out.bytes) == input);
    EXPECT_EQ(err.bytes.size(), 5000000u);
}

// A child that reads nothing: the input is dropped, not a broken call.
TEST(Process, ChildIgnoringItsInput) {
    // Four megabytes cannot fit in the pipe, so the parent is still writing when the child exits
    // and the read end closes.
    process::Redirect in = memory_input(std::string(4 << 20, 'x')), out = memory_output(), err;
    const auto r = run("echo done", true, in, out, err);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(as_text(out.bytes), "done\n");
}

TEST(Process, ExitCodesAndStarting) {
    process::Redirect in, out, err;
    struct Case {
        const char* command;
        int32_t value;
        bool shell;
    };
    // Quotes need a shell, so those commands report shell as true. A death by signal 9 appears as
    // 128 + 9 = 137. A program that cannot be found gives -1 with shell false, even though the
    // shell was there to look for built-ins.
    const Case cases[] = {
        {"true", 0, false},
        {"false", 1, false},
        {"sh -c 'exit 7'", 7, true},
        {"exit 3", 3, true},  // a shell built-in: found through the shell
        {"sh -c 'kill -9 $$'", 128 + 9, true},
        {"/nonexistent/program", -1, false},
        {"no-such-program-here arg", -1, false},
    };
    for (const Case& c : cases) {
        const auto r = run(c.command, true, in, out, err);
        EXPECT_EQ(r.value, c.value) << c.command;
        EXPECT_EQ(r.shell, c.shell) << c.command;
    }
    // Without waiting and without redirection the value is no longer an exit code.
    const auto started = run("sleep 0", false, in, out, err);
    EXPECT_GT(started.value, 0);  // a process id, answered at once
    EXPECT_EQ(run("", true, in, out, err).value, 0);
}

TEST(Process, FilesForInputAndOutput) {
    // The process id keeps parallel runs apart. This is a prefix for file names, not a directory
    // of its own.
    const std::string dir = ::testing::TempDir() + std::to_string(getpid());
    const std::string in_path = dir + "process_in.txt", out_path = dir + "process_out.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the child reads it.
    std::ofstream(in_path) << "line one\nline two\n";
    std::ofstream(out_path) << "kept\n";
    process::Redirect in, out, err;
    in.kind = process::Redirect::FILE;
    in.path = in_path;
    out.kind = process::Redirect::FILE;
    out.path = out_path;
    // Redirections make the call wait: the exit code comes back.
    EXPECT_EQ(run("wc -l", false, in, out, err).value, 0);
    // wc counts two newlines and prints no name, since it reads standard input. The earlier line
    // survives because output files are opened for appending.
    EXPECT_EQ(read_all(out_path), "kept\n2\n");  // appended
    in.path = dir + "missing-input";
    const auto r = run("cat", true, in, out, err);
    EXPECT_EQ(r.value, -1);
    // The value -1 alone could also mean a program that did not start; this flag tells the two
    // apart.
    EXPECT_TRUE(r.input_failed);
    // An output file that cannot be opened leaves the child without it.
    process::Redirect none_in, bad_out;
    bad_out.kind = process::Redirect::FILE;
    bad_out.path = "/nonexistent/dir/out";
    EXPECT_EQ(run("echo lost", true, none_in, bad_out, err).value, 0);
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
}

TEST(Process, ArgumentsKeepTheirBlanks) {
    process::Redirect in, out = memory_output(), err;
    // The arguments go to the program as separate strings. printf repeats its format for each one,
    // so the brackets show where each begins and ends.
    const auto r = process::run_argv({"printf", "[%s]", "two words", "it's"}, {}, in, out, err);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(as_text(out.bytes), "[two words][it's]");
    // A quote cannot be escaped inside single quotes, so the quoting ends, adds an escaped quote
    // and starts again.
    EXPECT_EQ(process::shell_quote("it's"), "'it'\\''s'");
    EXPECT_FALSE(process::shell_syntax_q("ls -l /tmp"));
    EXPECT_TRUE(process::shell_syntax_q("ls | wc"));
}

namespace {

class CallNative : public eval_test::EvalTest {};

}  // namespace

TEST_F(CallNative, ExitCodesAndErrors) {
    // run answers the molded value of the last expression, so exit codes are compared as text.
    EXPECT_EQ(run("call/wait \"sh -c 'exit 5'\""), "5");
    EXPECT_EQ(run("call/wait/shell \"exit 9\""), "9");
    EXPECT_EQ(run("call \"\""), "0");
    EXPECT_EQ(run("call/wait %/bin/true"), "0");
    EXPECT_EQ(fails("call/console \"true\""), ErrorId::internal_not_done);
    // a program that cannot be started, an input file that cannot be read: -1
    EXPECT_EQ(run("call/wait \"/no/such/program\""), "-1");
    EXPECT_EQ(run("call/input \"cat\" %/no/such/input"), "-1");
}

TEST_F(CallNative, OutputIntoStringsAndBinaries) {
    // Text: CR LF becomes LF, UTF-8 is decoded, malformed bytes become U+FFFD;
    // the text is appended.
    EXPECT_EQ(run("s: copy \"<\" call/output \"printf 'a\\r\\nb \\303\\251 \\377'\" s "
                  "s = \"<a^/b é ^(FFFD)\""),
              "true");
    // Binary: the bytes go in at the binary's position.
    EXPECT_EQ(run("b: #{0102} call/output \"printf '\\377\\000'\" next b head b"),
              "#{01FF0002}");
    // The number that call returns is dropped; the second e makes the filled string the result.
    EXPECT_EQ(run("e: copy \"\" call/error \"sh -c 'echo oops >&2'\" e e"), "\"oops^/\"");
    // tr maps only the ASCII letters, so é passes through unchanged.
    EXPECT_EQ(run("o: copy \"\" call/input/output \"tr a-z A-Z\" \"héllo\" o o = \"HéLLO\""),
              "true");
}

// Megabytes out while the input is still being written.
TEST_F(CallNative, LargeOutputWithInput) {
    // Each line of yes is 8 bytes, so 4,000,000 bytes end exactly on a newline. The 7 bytes of
    // input make 4,000,007, and skipping 3,999,997 leaves the last ten characters: "xx", the
    // newline and "the end".
    EXPECT_EQ(run("o: copy \"\" "
                  "call/input/output {sh -c 'yes xxxxxxx | head -c 4000000; cat'} "
                  "\"the end\" o "
                  "reduce [length? o  skip o 3999997]"),
              "[4000007 \"xx^/the end\"]");
}

TEST_F(CallNative, Environment) {
    // Names with blanks, values with '=', UTF-8, the empty value.
    EXPECT_EQ(run("set-env \"ZUN TEST VAR\" \"a=b c\" get-env \"ZUN TEST VAR\""), "\"a=b c\"");
    EXPECT_EQ(run("set-env 'zun-test-word \"ünï ✓\" \"ünï ✓\" = get-env 'zun-test-word"), "true");
    // Read through the C library, this shows that set-env changes the real process environment and
    // stores UTF-8.
    EXPECT_STREQ(std::getenv("zun-test-word"), "ünï ✓");
    EXPECT_EQ(run("set-env \"ZUN_EMPTY\" \"\" get-env \"ZUN_EMPTY\""), "\"\"");
    // Setting none removes the variable, while the empty string above keeps it present.
    EXPECT_EQ(run("set-env \"ZUN_EMPTY\" none get-env \"ZUN_EMPTY\""), "none");
    EXPECT_EQ(run("get-env \"ZUN_NEVER_SET_ANYWHERE\""), "none");
    // Asking for an impossible name just finds nothing; setting one, as in the next lines, is an
    // error.
    EXPECT_EQ(run("get-env \"A=B\""), "none");
    EXPECT_EQ(fails("set-env \"A=B\" \"x\""), ErrorId::script_invalid_arg);
    EXPECT_EQ(fails("set-env \"\" \"x\""), ErrorId::script_invalid_arg);
    // The name is fine here, but the value contains a NUL, which would end a C string early.
    EXPECT_EQ(fails("set-env \"ZUN_NUL\" \"a^@b\""), ErrorId::script_invalid_arg);
    // The child sees what set-env set.
    EXPECT_EQ(run("set-env \"ZUN_CHILD\" \"from parent\" o: copy \"\" "
                  "call/output {sh -c 'printf %s \"$ZUN_CHILD\"'} o o"),
              "\"from parent\"");
    // The entry reads "ZUN LISTED=x=1", so only the first equals sign separates the name from the
    // value.
    EXPECT_EQ(run("set-env \"ZUN LISTED\" \"x=1\" select list-env \"ZUN LISTED\""), "\"x=1\"");
    EXPECT_EQ(run("type? list-env"), "map!");
    // The environment outlives the test, so its variables are removed by hand.
    unsetenv("ZUN TEST VAR");
    unsetenv("zun-test-word");
    unsetenv("ZUN_CHILD");
    unsetenv("ZUN LISTED");
}

TEST_F(CallNative, BrowseRunsTheOpener) {
    const std::string dir = ::testing::TempDir() + "zun-browse-" + std::to_string(getpid());
    const std::string log = dir + "/opened";
    std::system(("mkdir -p " + dir).c_str());
    std::ofstream(dir + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > " + log + "\n";
    std::system(("chmod +x " + dir + "/xdg-open").c_str());
    // Copied into a string, because the pointer from getenv may not survive the setenv below.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Put first in PATH so that this script is found before a real xdg-open.
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    EXPECT_EQ(run("browse http://example.com/a?b=c"), "unset");
    // browse does not wait for the opener, so the log is polled for up to 200 times 10 ms, about
    // two seconds. Waiting for content rather than for the file avoids reading it between creation
    // and writing.
    for (int i = 0; i < 200 && read_all(log).empty(); i++) usleep(10000);
    EXPECT_EQ(read_all(log), "http://example.com/a?b=c");
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(fails("browse %index.html"), ErrorId::access_cannot_open);
    // Restored before the cleanup, since the shell needs PATH to find rm.
    setenv("PATH", old_path.c_str(), 1);
    std::system(("rm -rf " + dir).c_str());
}

TEST_F(CallNative, Wait) {
    EXPECT_EQ(run("wait 0"), "none");
    EXPECT_EQ(run("wait 0.001"), "none");
    EXPECT_EQ(fails("wait [1]"), ErrorId::script_invalid_arg);
    EXPECT_EQ(fails("wait none"), ErrorId::script_invalid_arg);
}

TEST_F(CallNative, Apply) {
    // The function returns its arguments in declared order, so each result shows how apply filled
    // a, b, r, c and s.
    run("f: func [a b /r c /s][reduce [a b r c s]]");
    struct Case {
        const char* code;
        const char* result;
    };
    // Plain apply evaluates the block and takes refinements by name: in /r false 3 the 3 is
    // consumed, but c stays none. With /all the values go purely by position, and those left out
    // become false or none. A path such as 'f/s switches its refinement on beforehand.
    const Case cases[] = {
        {"apply 'f [1 1 + 1]", "[1 2 false none false]"},
        {"apply 'f [1 2 /r true 3]", "[1 2 true 3 false]"},
        {"apply 'f [1 2 /r false 3 /s 1 = 1]", "[1 2 false none true]"},
        {"apply/all 'f [1 2 true 3 true]", "[1 2 true 3 true]"},
        {"apply/all 'f [1 2]", "[1 2 false none false]"},
        {"apply 'f/s [1 2]", "[1 2 false none true]"},
        {"apply :f [1 2]", "[1 2 false none false]"},
        {"apply/safer 'f [1 2 /r false 3]", "[1 2 false none false]"},
        {"apply :add [2 3]", "5"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.result) << c.code;
    EXPECT_EQ(fails("x: 1 apply 'x [1]"), ErrorId::script_invalid_arg);
    EXPECT_EQ(fails("apply 'f [1 2 /t true]"), ErrorId::script_no_refine);
}

TEST(OsInfo, CommandLineAndUname) {
    const char* argv[] = {"zun", "script.zun", "two words", "x"};
    os_info::set_command_line(4, argv);
    // The program name is left out, and an argument with a blank is quoted so that the joined text
    // can still be split correctly.
    EXPECT_EQ(os_info::joined_arguments(), "script.zun \"two words\" x");
    EXPECT_EQ(os_info::arguments().size(), 3u);
    const os_info::Info info = os_info::query();
    EXPECT_EQ(info.name.rfind("Linux ", 0), 0u);
    EXPECT_NE(info.arch, "");
    EXPECT_GT(info.version[0], 0);
    // The literals are split because b is a hex digit and would otherwise extend the \xFF escape.
    // The text has five bytes; FF is replaced by the three bytes of U+FFFD, while the valid é is
    // kept.
    EXPECT_EQ(os_info::valid_utf8("a\xFF" "b\xC3\xA9", 5), "a\xEF\xBF\xBD" "b\xC3\xA9");
    // The command line is global state, so it is cut back to the program name for later tests.
    os_info::set_command_line(1, argv);
}

TEST_F(CallNative, OsInfoValues) {
    const char* argv[] = {"zun", "a b", "c"};
    os_info::set_command_line(3, argv);
    // Three views of the same arguments: a block of separate strings without the program name, the
    // joined text without it, and the joined text with it.
    Cell* args = os_info::push_options_args();
    EXPECT_EQ(eval_test::mold(*args), "[\"a b\" \"c\"]");
    EXPECT_EQ(test_support::bytes_of(os_info::push_script_args()), "\"a b\" c");
    EXPECT_EQ(test_support::bytes_of(os_info::push_command_line()), "zun \"a b\" c");
    const Cell number = integer_cell(1);
    // A matching type passes silently; only the mismatch below raises.
    os_info::expect_type(&number, TYPE_INTEGER);
    EXPECT_EQ(test_support::raised([&] { os_info::expect_type(&number, TYPE_STRING); }),
              ErrorId::script_invalid_arg);
    Cell* info = os_info::push_os_info();
    ASSERT_TRUE(info->is(TYPE_OBJECT));
    ASSERT_EQ(object::field_count(info), 4u);
    // The fields are read by position, so their order in the object is part of what is checked.
    const Cell* values = object::values_base(info);
    EXPECT_EQ(test_support::bytes_of(&values[0]).rfind("Linux ", 0), 0u);
    EXPECT_TRUE(values[1].is(TYPE_WORD));
    EXPECT_TRUE(values[2].is(TYPE_TUPLE));
    EXPECT_TRUE(values[3].is(TYPE_INTEGER));
    os_info::set_command_line(1, argv);
}
