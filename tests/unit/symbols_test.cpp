/*
 * Checks how names are interned as symbols and how words, refinements and call frames refer to
 * them. The fixture builds the symbol tables anew for every test, and the tests then compare ids,
 * aliases and table counts, or read the cells behind them. Later tests follow a symbol id into the
 * global context, where a word carries the context in data1, the symbol in data2 and its slot
 * index in data3. The last tests cover where word cells are stored and which word names the
 * routine now running, judged from the stack frames pushed so far.
 */
#include <gtest/gtest.h>

#include "tests/unit/runtime_fixture.hpp"

#include <string>

#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"

using namespace zun;

namespace {

class Symbol : public test_support::RuntimeTest {
protected:
    // The base set-up has to come first: the symbol table is itself a series in runtime memory.
    void SetUp() override {
        RuntimeTest::SetUp();
        symbols::init();
    }
};

// Indexes are absolute within the series, so the loop starts at the head in data1 and ends at the
// length counted from the start. A head at or past the tail gives empty text.
std::u32string chars_of(const Cell* str) {
    std::u32string out;
    for (int32_t i = int32_t(str->data1); i < string::length_from_start(str); i++)
        out += char32_t(string::char_at(str, i));
    return out;
}

std::string name_of(uint32_t id) { return std::string(symbol::name(id)); }

TEST_F(Symbol, CaseVariantsGetTheirOwnSymbolAliasingTheFirst) {
    uint32_t count = symbols::count();
    uint32_t foo = symbol::make("foo-sym");
    uint32_t Foo = symbol::make("Foo-sym");
    EXPECT_EQ(symbol::make("foo-sym"), foo);
    uint32_t FOO = symbol::make("FOO-SYM");
    // Four make() calls add three symbols, because the repeated "foo-sym" returns the id it
    // already has.
    EXPECT_EQ(symbols::count(), count + 3);
    EXPECT_NE(Foo, foo);
    EXPECT_NE(FOO, Foo);
    EXPECT_EQ(symbol::alias(foo), symbol::NO_ALIAS);
    EXPECT_EQ(symbol::alias(Foo), foo);
    // The alias leads straight to the first spelling, not to Foo, which was made in between.
    EXPECT_EQ(symbol::alias(FOO), foo);
    EXPECT_EQ(symbol::canonical(FOO), foo);
    EXPECT_EQ(symbol::canonical(foo), foo);
    EXPECT_EQ(name_of(Foo), "Foo-sym");  // each keeps its written form
}

TEST_F(Symbol, FindAnyCaseAnswersTheKnownVariant) {
    uint32_t foo = symbol::make("bar-sym");
    uint32_t count = symbols::count();
    EXPECT_EQ(symbol::find_any_case("BAR-SYM"), foo);
    EXPECT_EQ(symbols::count(), count);
    // A name unknown in any case is interned on the spot, so this lookup can grow the table.
    uint32_t fresh = symbol::find_any_case("Qux-sym");
    EXPECT_EQ(symbols::count(), count + 1);
    EXPECT_EQ(symbol::alias(fresh), symbol::NO_ALIAS);
}

TEST_F(Symbol, OnlyAsciiLettersFoldWhenInterning) {
    uint32_t lower = symbol::make("\xC3\xA9t\xC3\xA9");  // été
    uint32_t upper = symbol::make("\xC3\x89T\xC3\x89");  // ÉTÉ
    // Folding touches only the ASCII letter: é is C3 A9 and É is C3 89, so these names still
    // differ once T matches t. The mixed form below differs from the first in T alone and
    // therefore becomes its alias.
    EXPECT_EQ(symbol::alias(upper), symbol::NO_ALIAS);
    uint32_t mixed = symbol::make("\xC3\xA9T\xC3\xA9");  // éTé: a case variant of été
    EXPECT_EQ(symbol::alias(mixed), lower);
    EXPECT_NE(lower, upper);
}

TEST_F(Symbol, FromStringEncodesFromTheHead) {
    Cell* str = string::load_c_text("x\xE2\x82\xAC" "abc", 7, 0);  // x€abc, 2-byte units
    // The head counts characters, not bytes: 1 skips the x, and the remaining text is encoded back
    // to UTF-8 for the name.
    str->data1 = 1;
    uint32_t id = symbol::from_string(str);
    EXPECT_EQ(name_of(id), "\xE2\x82\xAC" "abc");
    EXPECT_EQ(id, symbol::make("\xE2\x82\xAC" "abc"));
}

TEST_F(Symbol, StringFormIsMadeOnceAndKeepsTheText) {
    uint32_t id = symbol::make("\xEF\xBB\xBFname\xC3\xA9");  // a leading BOM is part of the name
    // Reads the raw record, since get_record() would create the string form being tested for. Ids
    // start at 1, hence id - 1, and a data2 of 0 means that no form exists yet.
    EXPECT_EQ(memory::buffer_of(symbols::series())->head_cell()[id - 1].data2, 0u);
    Cell* record = symbol::get_record(id);
    NodeId form = record->data2;
    ASSERT_NE(form, 0u);
    Cell str = make_cell(TYPE_STRING, 0, form, 0);
    // The BOM must survive here, although loading text through load_c_text() skips a leading one.
    EXPECT_EQ(chars_of(&str), U"\xFEFFname\xE9");
    EXPECT_EQ(symbol::get_record(id)->data2, form);
}

TEST_F(Symbol, CompareOrdersNamesAsStrings) {
    const struct {
        const char* a;
        const char* b;
        int op;
        int expected;
    } cases[] = {
        {"abc", "ABC", COMP_EQUAL, 0},
        {"abc", "ABC", COMP_STRICT_EQUAL, 1},
        {"abc", "abd", COMP_LESSER, -1},
        {"ab", "abc", COMP_LESSER, -1},
        {"ab", "abc", COMP_EQUAL, 1},
        {"B", "a", COMP_SORT, 1},
        {"B", "a", COMP_CASE_SORT, -1},
        {"\xC3\xA9", "\xC3\x89", COMP_EQUAL, 0},  // é and É fold alike
    };
    for (const auto& c : cases) {
        // Records are copied by value because making the second symbol may grow the table and move
        // its cells.
        Cell a = *symbol::get_record(symbol::make(c.a));
        Cell b = *symbol::get_record(symbol::make(c.b));
        int order = registry::handler<A_COMPARE>(TYPE_SYMBOL)(&a, &b, c.op);
        // Only the sign of the order is compared. Under COMP_EQUAL a mismatch is positive even
        // when the first name sorts lower: "ab" against "abc" gives 1 there but -1 under
        // COMP_LESSER.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.expected) << c.a << " " << c.b << " " << c.op;
    }
    Cell a = *symbol::get_record(symbol::make("a"));
    Cell copy = a;
    // Sameness rests on the contents of the record, so a copy at another address still matches.
    EXPECT_EQ(symbol::compare(&a, &copy, COMP_SAME), 0);
    Cell n = integer_cell(1);
    EXPECT_EQ(symbol::compare(&a, &n, COMP_EQUAL), COMPARE_UNCOMPARABLE);
}

TEST_F(Symbol, RuntimeWordsAndIds) {
    EXPECT_EQ(sym::id(sym::self), symbol::make("self"));
    EXPECT_EQ(sym::id(sym::code), sym::id(sym::code2));
    EXPECT_EQ(name_of(sym::id(sym::no_trace)), "no-trace");
    EXPECT_EQ(name_of(sym::id(sym::bar)), "|");

    const Cell* w = words::get(words::on_change_star);
    EXPECT_EQ(w->type(), uint32_t(TYPE_WORD));
    EXPECT_EQ(w->data1, context::global());
    EXPECT_EQ(name_of(w->data2), "on-change*");
    EXPECT_EQ(name_of(words::get(words::applied)->data2), "<applied>");
    // Two entries for one name share a single slot in the global context.
    EXPECT_EQ(words::get(words::throw_)->data3, words::get(words::throw2)->data3);
    // Every global word has its value slot.
    uint32_t values = memory::buffer_of(context::cell_of(context::global())->data2)->used() / 16;
    // used() counts bytes and a cell takes 16, so the division gives the number of value slots to
    // set against the word count.
    EXPECT_EQ(values, context::word_count(context::global()));

    const Cell* r = refinements::get(refinements::extern_);
    EXPECT_EQ(r->type(), uint32_t(TYPE_REFINEMENT));
    // A zero context marks the refinement as unbound, unlike the words above.
    EXPECT_EQ(r->data1, 0u);
    EXPECT_EQ(name_of(r->data2), "extern");

    const Cell* ooo = support::ooo_issue();
    EXPECT_EQ(ooo->type(), uint32_t(TYPE_ISSUE));
    EXPECT_EQ(ooo->data1, context::global());
    // The issue names the global context but has no value slot in it.
    EXPECT_EQ(ooo->data3, context::NO_INDEX);
    EXPECT_EQ(name_of(ooo->data2), "ooo");
}

TEST_F(Symbol, TypeWordsLiveInTheRootBlock) {
    memory::SeriesBuffer* root = memory::buffer_of(symbols::root_block()->data2);
    for (uint32_t t : {uint32_t(TYPE_DATATYPE), uint32_t(TYPE_INTEGER), uint32_t(TYPE_IMAGE)}) {
        const Cell* w = registry::g_name_table[t].word;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(name_of(w->data2), registry::type_name(t));
        EXPECT_EQ(w->data1, context::global());
        // The name table holds plain pointers, so each must point at a cell between the root
        // block's head and tail.
        EXPECT_TRUE(w >= root->head_cell() && w < root->tail_cell());
    }
}

TEST_F(Symbol, KeepWordsFlagDecidesWhereMadeWordsLive) {
    memory::SeriesBuffer* root = memory::buffer_of(symbols::root_block()->data2);
    uint32_t before = root->used();
    Cell* kept = word::make_global("kept-word");
    // One word cell of 16 bytes was appended, and the returned pointer is that last cell.
    EXPECT_EQ(root->used(), before + 16);
    EXPECT_EQ(kept, root->tail_cell() - 1);
    symbols::set_keep_words(false);
    Cell* plain = word::make_global("kept-word");
    EXPECT_EQ(root->used(), before + 16);
    EXPECT_EQ(plain->data3, kept->data3);
    // With the flag off, the result is the context's own table entry and the root block does not
    // grow. The index equals the kept word's, as both name the same slot.
    EXPECT_EQ(plain, context::table_word(context::cell_of(context::global()), plain->data3));
}

TEST_F(Symbol, CurrentCalleeWordResolvesFrameNames) {
    // With no named frame on the stack, the answer is the not_found word.
    EXPECT_EQ(stack::current_callee_word().data2, words::get(words::not_found)->data2);

    NodeId object = context::create(4, false, true, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, object, 0, 0));
    int32_t index;
    uint32_t name = symbol::make("method");
    context::find_symbol(object, name, false, &index);
    Cell caller = make_cell(TYPE_WORD, object, name, 0);
    // Carries neither context nor index, so the lookup must supply both: the checks below expect
    // the global context and a real slot.
    Cell global_name = make_cell(TYPE_WORD, 0, symbol::make("helper"), context::NO_INDEX);
    stack::push_native_frame(&caller);
    Cell found = stack::current_callee_word();
    EXPECT_EQ(found.data1, object);
    EXPECT_EQ(found.data2, name);
    EXPECT_EQ(found.data3, uint32_t(index));

    stack::push_native_frame(&global_name);
    // Frames named body or anon are passed over, so the search reaches the helper frame beneath
    // them.
    stack::push_eval_frame(words::get(words::body));  // hidden
    stack::push_eval_frame(words::get(words::anon));  // hidden
    found = stack::current_callee_word();
    EXPECT_EQ(found.data1, context::global());
    EXPECT_EQ(found.data2, global_name.data2);
    EXPECT_NE(found.data3, context::NO_INDEX);

    // A frame without a name ends the search with not_found, even though named frames lie below
    // it.
    stack::push_native_frame(nullptr);
    EXPECT_EQ(stack::current_callee_word().data2, words::get(words::not_found)->data2);
}

}  // namespace
