/*
 * Checks the life of an error value: made from a catalogue id, a code, a string or a block, raised
 * through the stack, then reported, molded, compared and copied. Most tests build an error with
 * made() or make_error_value(), then read its fields or the text of its report. The temporary
 * cells lie on the value stack, and an error's cell refers to its fields through data1, so copies
 * of the cell share them. The trace level, code position and block evaluator are global hooks that
 * the fixture resets after each test.
 */
#include <gtest/gtest.h>

#include "tests/unit/runtime_fixture.hpp"

#include <cstring>
#include <string>

#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"
#include "startup/system_data.hpp"

using namespace zun;
using test_support::error_arg;
using test_support::raised;

namespace {

// Read through the hook set in SetUp whenever a report or a stack list is made, so a test can
// change it between two calls on the same error.
int32_t g_trace_level = 0;
int32_t trace_level() { return g_trace_level; }

// Assigns set-word runs the constant, or the word a lit-word names.
void constant_evaluator(Cell* block) {
    const Cell b = *block;
    for (int32_t i = block::head_index(&b); i < block::length_from_start(&b); i++) {
        // j runs over a row of set-words to the value behind them. In "a: b: 5", i is 0 and j
        // stops at 2, so both words get 5.
        int32_t j = i;
        while (j < block::length_from_start(&b) && block::cell_at(&b, j)->is(TYPE_SET_WORD)) j++;
        // No set-word at i, so this value belongs to none and is passed over.
        if (j == i) continue;
        Cell value = *block::cell_at(&b, j);
        // Stands in for evaluation: 'math gives the word math.
        if (value.is(TYPE_LIT_WORD)) value.set_type(TYPE_WORD);
        for (int32_t k = i; k < j; k++) {
            Cell w = *block::cell_at(&b, k);
            // data1 is the context the set-word is bound to, so the value lands in the object
            // being made.
            context::set_word_value(&w, &value, w.data1, true);
        }
        // Leaves i on the value just used; the loop's own step moves past it.
        i = j;
    }
}

class Error : public test_support::RuntimeTest {
protected:
    // No block evaluator is set here, so a test that makes an error from assignments has to set
    // one first.
    void SetUp() override {
        RuntimeTest::SetUp();
        symbols::init();
        object::init_class_ids();
        system_data::init();
        object::end_startup_classes();
        g_trace_level = 0;
        error::set_trace_level_reader(trace_level);
    }
    void TearDown() override {
        error::set_trace_level_reader(nullptr);
        // The position is a pointer to a cell, which may be a test's local, so it must not outlive
        // the test.
        error::set_code_position(nullptr);
        error::set_source_files_reader(nullptr);
        object::set_block_evaluator(nullptr);
    }

    static Cell* load(const char* text) { return system_data::load(text, std::strlen(text)); }
    static Cell word_of(const char* name, uint32_t type = TYPE_WORD) {
        // The word has a symbol but no place in any context, which is enough for a name in a
        // report.
        return make_cell(type, 0, symbol::make(name), context::NO_INDEX);
    }
    static Cell string_of(const char* text) {
        return *string::load_c_text(text, uint32_t(std::strlen(text)), 0);
    }
    // An error made as fire_error makes it, kept on the stack.
    static Cell made(ErrorId id, const Cell* a1 = nullptr, const Cell* a2 = nullptr,
                     const Cell* a3 = nullptr) {
        // The cell is never popped. The returned copy refers to the same fields, so writing
        // through error::field on it changes this error too.
        Cell* cell = stack::push_cell();
        support::make_error(cell, id, a1, a2, a3);
        return *cell;
    }
    static std::string first_line(const Cell& error) {
        std::string text = error::report(&error);
        return text.substr(0, text.find('\n'));
    }
    static std::string name_in(const Cell& error, error::Field f) {
        // data2 of a word cell is its symbol, so this works only for fields that hold a word.
        return std::string(symbol::name(error::field(&error, f)->data2));
    }
    static Cell make_error_value(const Cell& spec_value) {
        // The wanted type as a datatype value, with TYPE_ERROR in data1.
        Cell type = make_cell(TYPE_DATATYPE, TYPE_ERROR);
        Cell spec = spec_value;
        return *error::make(&type, &spec, TYPE_ERROR);
    }
    static std::string molded(Cell value, bool flat) {
        // The buffer is a temporary on the value stack, popped at the end once its characters have
        // been copied out.
        Cell* buffer = string::make_empty_at(stack::push_cell(), 16);
        actions::mold_direct(&value, buffer, false, false, flat, nullptr, 100000, 0);
        std::string text;
        for (int32_t i = 0; i < string::length_from_start(buffer); i++)
            text += char(string::char_at(buffer, i));
        stack::pop(1);
        return text;
    }
};

// ---------------------------------------------------------------- the report

TEST_F(Error, ReportTextOfCatalogueEntries) {
    Cell x = word_of("x"), a = word_of("a"), append = word_of("append");
    Cell series = word_of("series"), foo = word_of("foo"), bar = word_of("bar");
    Cell integer_type = make_cell(TYPE_DATATYPE, TYPE_INTEGER);
    // There is no path literal here: a block of the two words is retyped as a path, which the
    // report then prints as o/a.
    Cell path = *load("o a");
    path.set_type(TYPE_PATH);
    Cell s1 = string_of("word"), s2 = string_of("x:y"), s3 = string_of("[x:y]");
    Cell abc = string_of("abc"), five = integer_cell(5);
    // A null argument leaves its field none, and the report prints it as such: see the last case.
    struct Case {
        ErrorId id;
        const Cell *a1, *a2, *a3;
        const char* line;
    } cases[] = {
        {ErrorId::math_zero_divide, nullptr, nullptr, nullptr,
         "*** Math Error: attempt to divide by zero"},
        {ErrorId::script_no_value, &x, nullptr, nullptr, "*** Script Error: x has no value"},
        {ErrorId::script_invalid_path, &path, &a, nullptr,
         "*** Script Error: cannot access a in path o/a"},
        {ErrorId::script_expect_arg, &append, &integer_type, &series,
         "*** Script Error: append does not allow integer! for its series argument"},
        // Syntax arguments are formed, all others molded.
        {ErrorId::syntax_invalid, &s1, &s2, &s3, "*** Syntax Error: word invalid x:y at [x:y]"},
        {ErrorId::script_invalid_arg, &abc, nullptr, nullptr,
         "*** Script Error: invalid argument: \"abc\""},
        {ErrorId::internal_deprecated, &foo, &bar, nullptr,
         "*** Internal Error: foo is DEPRECATED, please use bar instead"},
        {ErrorId::note_no_load, &abc, nullptr, nullptr, "*** note: cannot load:  \"abc\""},
        {ErrorId::throw_throw, &five, nullptr, nullptr, "*** Throw Error: no catch for throw: 5"},
        {ErrorId::script_no_value, nullptr, nullptr, nullptr, "*** Script Error: none has no value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(first_line(made(c.id, c.a1, c.a2, c.a3)), c.line);
}

TEST_F(Error, ReportLayoutWithWhereNearStackAndFiles) {
    Cell x = word_of("x");
    Cell error = made(ErrorId::script_no_value, &x);
    // No native frame was pushed and no code position set, so where and near have nothing to show.
    EXPECT_EQ(error::report(&error),
              "*** Script Error: x has no value\n*** Where: ???\n*** Near : none");

    Cell position = *load("print x + 1 print \"a rather long text that goes past the limit\"");
    // data1 is the block's index: 1 skips the first print, so the near text starts at x.
    position.data1 = 1;
    // Must come before the error is made, as near is taken from this position at that moment.
    error::set_code_position(&position);
    Cell* where = stack::push(words::get(words::append));
    Cell near_error = made(ErrorId::script_no_value, &x);
    error::set_where(&near_error, where);
    error::set_where(&near_error, &x);  // the first one stays
    *error::field(&near_error, error::FILES) = *load("%a.zun");
    g_trace_level = 1;
    *error::field(&near_error, error::STACK) = *load("f g");
    // Near is cut at 40 characters: "x + 1 print " is 12, and 28 more run from the quote to "goe".
    EXPECT_EQ(error::report(&near_error),
              "*** Script Error: x has no value\n"
              "*** Where: append\n"
              "*** Near : x + 1 print \"a rather long text that goe\n"
              "*** Stack: f g\n"
              "*** Files: %a.zun");
    // A run of one name shows once with its count
    *error::field(&near_error, error::STACK) = *load("f g g g h g");
    // Only neighbours are merged: the three g in a row become one with a count, while the g after
    // h stands alone.
    EXPECT_NE(error::report(&near_error).find("\n*** Stack: f g (x 3) h g\n"), std::string::npos);
    // At level 0 the line is left out, though the stack field still holds its block.
    g_trace_level = 0;
    EXPECT_EQ(error::report(&near_error).find("Stack"), std::string::npos);
}

TEST_F(Error, ArgumentsAreCutAtEightyCharacters) {
    std::string long_text(100, 'y');
    Cell arg = string_of(long_text.c_str());
    std::string line = first_line(made(ErrorId::script_invalid_arg, &arg));
    const std::string prefix = "*** Script Error: invalid argument: ";
    // The argument is molded first, so the limit counts its opening quote: 1 quote and 79 of the
    // 100 letters, with no closing quote.
    EXPECT_EQ(line.size(), prefix.size() + 80);
    EXPECT_EQ(line.substr(line.size() - 79), std::string(79, 'y'));
}

// A type or id the catalogue lacks reads as internal invalid-error; the
// error's fields stay as they were.
TEST_F(Error, AnUnknownEntryFormsAsInvalidErrorWithoutChangingTheError) {
    Cell x = word_of("x");
    Cell error = made(ErrorId::script_no_value, &x);
    *error::field(&error, error::ID) = word_of("foo");
    // The report names the word that wasn't found in the catalogue.
    EXPECT_EQ(first_line(error), "*** Internal Error: invalid error object field value: foo");
    EXPECT_EQ(name_in(error, error::ID), "foo");
    EXPECT_EQ(name_in(error, error::TYPE), "script");
    // The report puts the bad word in the place of the argument, but only in its text; arg1 still
    // holds x.
    EXPECT_EQ(error::field(&error, error::ARG1)->data2, x.data2);
    *error::field(&error, error::TYPE) = word_of("bogus");
    // The id is still the unknown foo, yet bogus is named: the type is looked up first.
    EXPECT_EQ(first_line(error), "*** Internal Error: invalid error object field value: bogus");
    EXPECT_EQ(name_in(error, error::TYPE), "bogus");
}

TEST_F(Error, UserMessagesPrintTheirText) {
    Cell text = string_of("boom");
    Cell error = make_error_value(text);
    EXPECT_EQ(name_in(error, error::TYPE), "user");
    EXPECT_EQ(name_in(error, error::ID), "message");
    // The error holds the given string itself, not a copy of its text.
    EXPECT_EQ(error::field(&error, error::ARG1)->data2, text.data2);
    EXPECT_EQ(error::field(&error, error::CODE)->as_int(), 800);
    EXPECT_EQ(first_line(error), "*** User Error: boom");
}

// ---------------------------------------------------------------- make

TEST_F(Error, MakeFromACode) {
    // A code names a category and an entry in it, and both words are looked up from it: 400 is the
    // first entry of math.
    struct Case {
        int32_t code;
        const char *type, *id;
    } cases[] = {
        {305, "script", "expect-arg"}, {316, "script", "invalid-data"}, {0, "throw", "break"},
        {400, "math", "zero-divide"},  {904, "internal", "stack-overflow"}, {800, "user", "message"},
    };
    for (const Case& c : cases) {
        Cell error = make_error_value(integer_cell(c.code));
        EXPECT_TRUE(error.is(TYPE_ERROR));
        EXPECT_EQ(error.data2, error::CLASS_ID);
        EXPECT_EQ(error::field(&error, error::CODE)->as_int(), c.code);
        EXPECT_EQ(name_in(error, error::TYPE), c.type);
        EXPECT_EQ(name_in(error, error::ID), c.id);
        // The type word is bound to the catalogue's context, not just spelled like its entry.
        EXPECT_EQ(error::field(&error, error::TYPE)->data1, system_data::catalog_errors()->data1);
        EXPECT_EQ(support::error_id_of(&error), error::id_of(&error));
    }
    // Codes with no entry behind them, both inside the catalogue's range and beyond either end.
    for (int32_t code : {399, 600, 700, -1, 1000}) {
        Cell error;
        EXPECT_EQ(raised([&] { make_error_value(integer_cell(code)); }, &error),
                  ErrorId::script_out_of_range) << code;
        EXPECT_EQ(error_arg(error, 0).as_int(), code);
    }
}

TEST_F(Error, MakeFromABlock) {
    // Only the first two words count; whatever follows them is ignored.
    Cell error = make_error_value(*load("math zero-divide extra"));
    EXPECT_EQ(error::field(&error, error::CODE)->as_int(), 400);
    EXPECT_EQ(support::error_id_of(&error), ErrorId::math_zero_divide);
    // arg is the field at fault, as the raised error names it: type for an unknown category, id
    // for one that is missing or not in the category. Null means it isn't checked.
    struct Case {
        const char* spec;
        ErrorId raised;
        const char* arg;
    } cases[] = {
        {"script", ErrorId::script_invalid_spec_field, "id"},
        {"foo bar", ErrorId::script_invalid_spec_field, "type"},
        {"script no-such", ErrorId::script_invalid_spec_field, "id"},
        {"script type", ErrorId::script_invalid_spec_field, "id"},  // no id of the category
        {"script 1", ErrorId::script_invalid_arg, nullptr},
        {"1", ErrorId::internal_invalid_error, nullptr},
        {"", ErrorId::internal_invalid_error, nullptr},
    };
    for (const Case& c : cases) {
        Cell caught;
        EXPECT_EQ(raised([&] { make_error_value(*load(c.spec)); }, &caught), c.raised) << c.spec;
        if (c.arg) {
            EXPECT_EQ(std::string(symbol::name(error_arg(caught, 0).data2)), c.arg);
        }
    }
    Cell caught;
    EXPECT_EQ(raised([&] { make_error_value(shared_true_cell); }, &caught), ErrorId::script_bad_make_arg);
    // The datatype that was asked for comes back as the first argument.
    EXPECT_EQ(error_arg(caught, 0).data1, uint32_t(TYPE_ERROR));
}

TEST_F(Error, MakeFromAssignmentsComputesTheCode) {
    Cell* spec = load("type: 'math id: 'zero-divide arg1: 5 code: 7");
    // Assignments need the block evaluator; until one is set, making the error raises not-done.
    EXPECT_EQ(raised([&] { make_error_value(*spec); }), ErrorId::internal_not_done);
    object::set_block_evaluator(constant_evaluator);
    Cell error = make_error_value(*load("type: 'math id: 'zero-divide arg1: 5 code: 7"));
    // The 7 in the spec is overwritten by the code worked out from type and id, whereas arg1 is
    // kept as given.
    EXPECT_EQ(error::field(&error, error::CODE)->as_int(), 400);
    EXPECT_EQ(error::field(&error, error::ARG1)->as_int(), 5);
    EXPECT_EQ(raised([&] { make_error_value(*load("type: 'math id: 'nope")); }),
              ErrorId::script_invalid_spec_field);
}

// ---------------------------------------------------------------- raising

TEST_F(Error, FireErrorMakesARealErrorWithWhereAndStack) {
    Cell x = word_of("x");
    Cell error;
    uint32_t depth = 0;
    ErrorId id = raised(
        [&] {
            // The frame's word is what the error's where field takes up.
            stack::push_native_frame(words::get(words::append));
            // Read after the push, so it counts the frame that is in place when the error is
            // fired.
            depth = stack::frame_depth();
            support::fire_error(ErrorId::script_no_value, &x);
        },
        &error);
    EXPECT_EQ(id, ErrorId::script_no_value);
    ASSERT_TRUE(error::real_q(&error));
    EXPECT_EQ(error_arg(error, 0).data2, x.data2);
    EXPECT_EQ(name_in(error, error::WHERE), "append");
    // Firing stores only the frame depth, as an integer; record_stack later turns it into a block
    // of names.
    EXPECT_EQ(error::field(&error, error::STACK)->as_int(), int32_t(depth));

    error::record_stack(&error);  // append is no function: only a level above 1 lists it
    EXPECT_EQ(block::length_from_head(error::field(&error, error::STACK)), 0);
    *error::field(&error, error::STACK) = integer_cell(int32_t(depth));
    // The first call replaced the depth with a block, so the line above puts the depth back for a
    // second run at the higher level.
    g_trace_level = 2;
    error::record_stack(&error);
    EXPECT_EQ(molded(*error::field(&error, error::STACK), true), "[append]");
}

TEST_F(Error, TheMakerSurvivesADamagedCatalogue) {
    Cell math = word_of("math");
    // Replaces the whole math category with none, so neither the maker nor the report can find its
    // entries.
    context::put_value(system_data::catalog_errors()->data1, &math, &shared_none_cell);
    Cell error = made(ErrorId::math_zero_divide);
    // The maker takes the type name from the id, so it is right even without the category; only
    // the report falls back.
    EXPECT_EQ(name_in(error, error::TYPE), "math");
    EXPECT_EQ(first_line(error), "*** Internal Error: invalid error object field value: math");
}

TEST_F(Error, AStackOverflowStillMakesItsError) {
    // The throw needs a frame to land on; without one the error would end the process, as in the
    // next test.
    stack::push_try_frame(nullptr);
    try {
        // Pushes until the stack is full, so the error has to be made when there is no ordinary
        // room left.
        for (;;) stack::push(&shared_none_cell);
    } catch (const Unwind&) {
        // Has to run before the top is read: it brings the stack back in order with the error as
        // its top value.
        stack::adjust_after_error();
        EXPECT_TRUE(error::real_q(stack::top()));
        EXPECT_EQ(support::error_id_of(stack::top()), ErrorId::internal_stack_overflow);
    }
}

TEST_F(Error, AnUncaughtErrorPrintsItsReport) {
    // With no try frame the report is printed and the process exits with 254. EXPECT_EXIT runs
    // this in a child process and matches standard error as a regular expression, hence the
    // escaped stars and question marks.
    EXPECT_EXIT(support::fire_error(ErrorId::math_zero_divide), ::testing::ExitedWithCode(254),
                "Zun NoName App\n\\*\\*\\* Math Error: attempt to divide by zero\n"
                "\\*\\*\\* Where: \\?\\?\\?\n\\*\\*\\* Near : none");
    // The frame is pushed inside the statement, so it exists only in the child process.
    EXPECT_EXIT(
        {
            stack::push_native_frame(words::get(words::append));
            support::fire_error(ErrorId::math_zero_divide);
        },
        ::testing::ExitedWithCode(254), "\\*\\*\\* Where: append\n\\*\\*\\* Near : none");
}

// ---------------------------------------------------------------- other actions

TEST_F(Error, MoldWritesTheTenFields) {
    Cell error = made(ErrorId::math_zero_divide);
    // Type and id are molded as lit-words, so evaluating the text gives the words and doesn't look
    // up their values.
    EXPECT_EQ(molded(error, true),
              "make error! [code: 400 type: 'math id: 'zero-divide arg1: none arg2: none "
              "arg3: none near: none where: none stack: none files: none]");
    std::string indented = molded(error, false);
    // 40 characters: 14 for the first line, 14 for the code line and 12 of the type line, line
    // breaks included.
    EXPECT_EQ(indented.substr(0, 40), "make error! [\n    code: 400\n    type: 'm");
    EXPECT_EQ(indented.substr(indented.size() - 17), "    files: none\n]");
}

TEST_F(Error, CompareAndPathAccessWorkAsForObjects) {
    Cell x = word_of("x"), y = word_of("y");
    Cell e1 = made(ErrorId::script_no_value, &x);
    Cell e2 = made(ErrorId::script_no_value, &x);
    Cell e3 = made(ErrorId::script_no_value, &y);
    // Two errors with separate fields are equal when their contents are.
    EXPECT_EQ(error::compare(&e1, &e2, COMP_EQUAL), 0);
    EXPECT_NE(error::compare(&e1, &e3, COMP_EQUAL), 0);
    EXPECT_TRUE(e2.is(TYPE_ERROR));
    Cell obj = *system_data::standard_error();
    EXPECT_EQ(error::compare(&e1, &obj, COMP_EQUAL), COMPARE_UNCOMPARABLE);

    Cell id = word_of("id");
    // A null value makes the path read the field; the call below passes one and so writes it.
    EXPECT_EQ(error::eval_path(&e1, &id, nullptr, nullptr, nullptr, nullptr, 0, false, false, true, true)->data2,
              error::field(&e1, error::ID)->data2);
    Cell arg1 = word_of("arg1"), seven = integer_cell(7);
    error::eval_path(&e1, &arg1, &seven, nullptr, nullptr, nullptr, 0, false, false, true, true);
    EXPECT_EQ(error_arg(e1, 0).as_int(), 7);

    Cell result = shared_none_cell;
    Cell copy = *actions::handler_of<A_COPY>(&e1)(&e1, &result, nullptr, false, nullptr);
    EXPECT_TRUE(copy.is(TYPE_ERROR));
    EXPECT_EQ(copy.data2, error::CLASS_ID);
    // A new context, so changing a field of the copy leaves the original alone.
    EXPECT_NE(copy.data1, e1.data1);
    EXPECT_EQ(support::error_id_of(&copy), ErrorId::script_no_value);
}

}  // namespace
