/*
 * Checks contexts, the tables that give words their values. A context cell leads through data1 to
 * its word table and through data2 to its values; a bound word carries the context in data1, its
 * symbol in data2 and the index of its value in data3. The tests build blocks of unbound words,
 * let the context code collect or bind them, then read and write through the bound words. Later
 * ones cover values on the stack, change notices, contexts sharing one word table, and block
 * copies moved to another context. Most wrap a new context in a cell and pass it to keep before
 * going on.
 */
#include <gtest/gtest.h>

#include "tests/unit/runtime_fixture.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include "core/hashtable.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/word.hpp"
#include "interpreter/stack.hpp"

using namespace zun;
using test_support::error_arg;
using test_support::raised;

namespace {

class Context : public test_support::RuntimeTest {
protected:
    // The symbols are set up after the base fixture has started the runtime.
    void SetUp() override {
        RuntimeTest::SetUp();
        symbols::init();
    }
    // One test installs a notifier that writes to g_notified and holds expectations of its own;
    // left in place, it would also run for assignments in later tests.
    void TearDown() override { context::set_change_notifier(nullptr); }
};

// An unbound word: no context in data1 and no index in data3, just the symbol. Symbols differ by
// case, so "Foo" and "foo" give different data2.
Cell w(uint32_t type, const char* name) {
    return make_cell(type, 0, symbol::make(name), context::NO_INDEX);
}

// Builds a series with room for one cell more than given, so an empty list still asks for one. The
// answer stands at the head (data1 is 0) and is not yet kept, so callers pass it to keep before
// they allocate again.
Cell block_of(std::initializer_list<Cell> cells, uint32_t type = TYPE_BLOCK) {
    NodeId node = memory::alloc_cells(uint32_t(cells.size()) + 1);
    memory::SeriesBuffer* b = memory::buffer_of(node);
    // tail counts in bytes and a cell takes 16, so it moves on by 16 for each cell.
    for (const Cell& c : cells) *b->tail_cell() = c, b->tail += 16;
    return make_cell(type, 0, node, 0);
}

// Starts at the head whatever position the block has in data1. The tests fetch the pointer anew
// instead of holding it over calls that may move the series.
Cell* cells_of(const Cell& block) { return memory::buffer_of(block.data2)->head_cell(); }
// Meant for contexts with a values series; a stack context has 0 in data2 and so no buffer to
// measure. The result can differ from word_count, which several tests rely on.
uint32_t values_length(NodeId ctx) {
    return memory::buffer_of(context::cell_of(ctx)->data2)->used() / 16;
}

// Names come in index order, in the written form the context took first.
std::vector<std::string> names_of(NodeId ctx) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < context::word_count(ctx); i++)
        out.emplace_back(symbol::name(word::context_word_at(ctx, i).data2));
    return out;
}

// A word of the context for the name, added when missing.
Cell word_in(NodeId ctx, const char* name, uint32_t type = TYPE_WORD) {
    Cell c = w(type, name);
    // add_word answers the index of the new word, or of the one already there in any case, so the
    // cell is bound properly either way and keeps the symbol it was asked for.
    c.data3 = uint32_t(context::add_word(ctx, &c));
    c.data1 = ctx;
    return c;
}

TEST_F(Context, CreateSetsKindFlagsAndRoom) {
    const struct {
        bool stack, owner;
        uint32_t kind;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 2}};
    for (const auto& c : cases) {
        NodeId ctx = context::create(0, c.stack, c.owner, 0, c.kind);
        const Cell* cell = context::cell_of(ctx);
        EXPECT_EQ(cell->type(), uint32_t(TYPE_CONTEXT));
        EXPECT_EQ(context::kind_of(cell), c.kind);
        EXPECT_EQ(bool(cell->header & context::STACK_FLAG), c.stack);
        EXPECT_EQ(bool(cell->header & context::OWNER_FLAG), c.owner);
        // The two sides must agree in all four cases: data2 is 0 exactly when the context was made
        // for stack values.
        EXPECT_EQ(cell->data2 == 0, c.stack);  // no values series for stack values
        EXPECT_TRUE(context::owner_of(ctx)->is(TYPE_UNSET));
        EXPECT_EQ(context::word_count(ctx), 0u);
        EXPECT_EQ(hashtable::table_of(cell->data1)->n, 8u);  // size 0 counts as 1
    }
    EXPECT_EQ(hashtable::table_of(context::cell_of(context::global())->data1)->n, 16384u);
}

TEST_F(Context, FromSpecTakesWordsInOrder) {
    // The set-word x, the integer and the issue i must be passed over. Of the other eight words
    // the last, A, repeats a in another case.
    Cell spec = test_support::keep(block_of({w(TYPE_WORD, "a"), w(TYPE_WORD, "b"), w(TYPE_REFINEMENT, "r"),
                                             w(TYPE_SET_WORD, "x"), integer_cell(1), w(TYPE_WORD, "c"),
                                             w(TYPE_REFINEMENT, "local"), w(TYPE_GET_WORD, "d"),
                                             w(TYPE_LIT_WORD, "e"), w(TYPE_ISSUE, "i"), w(TYPE_WORD, "A")}));
    NodeId ctx = context::from_spec(&spec, false, false, context::OBJECT_KIND);
    EXPECT_EQ(names_of(ctx), (std::vector<std::string>{"a", "b", "r", "c", "local", "d", "e"}));
    // Words counted are a, b, r, c, local, d, e and A, which makes 8 value slots for 7 names. The
    // spare slot must hold unset! too, as the loop below checks.
    EXPECT_EQ(values_length(ctx), 8u);  // a and A: added once, counted twice
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_TRUE(memory::buffer_of(context::cell_of(ctx)->data2)->head_cell()[i].is(TYPE_UNSET));

    // The same spec with the stack flag gives the same seven words but no values series.
    NodeId args = context::from_spec(&spec, true, false, context::FUNCTION_KIND);
    EXPECT_EQ(context::word_count(args), 7u);
    EXPECT_EQ(context::cell_of(args)->data2, 0u);
}

TEST_F(Context, FromSpecWalksTheWholeBufferAndMakesRoomForIt) {
    Cell spec = test_support::keep(block_of({w(TYPE_WORD, "p"), w(TYPE_WORD, "q"), w(TYPE_WORD, "s"),
                                             w(TYPE_WORD, "t"), w(TYPE_WORD, "u"), w(TYPE_WORD, "v")}));
    // Position 5 of six cells leaves one cell to the tail, while all six words are collected; the
    // values must have room for six.
    spec.data1 = 5;  // sized for one cell, yet the walk starts at the first
    NodeId ctx = context::from_spec(&spec, false, false, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    EXPECT_EQ(context::word_count(ctx), 6u);
    EXPECT_EQ(values_length(ctx), 6u);
    // v is the last word, index 5. Writing and reading it shows that its slot lies within the
    // values series.
    Cell v = word_in(ctx, "v");
    Cell n = integer_cell(6);
    word::set_value(&v, &n);
    EXPECT_EQ(word::get_value(&v)->as_int(), 6);
}

TEST_F(Context, AddAndFindIgnoreCaseOnlyWhenAsked) {
    NodeId ctx = context::create(2, false, false, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    Cell Foo = w(TYPE_WORD, "Foo");
    Cell foo = w(TYPE_WORD, "foo");
    EXPECT_EQ(context::add_word(ctx, &Foo), 0);
    // foo is found as Foo, so no word and no value is added, and the first written form stays.
    EXPECT_EQ(context::add_word(ctx, &foo), 0);
    EXPECT_EQ(context::word_count(ctx), 1u);
    EXPECT_EQ(values_length(ctx), 1u);
    EXPECT_EQ(context::find_word(ctx, foo.data2, true), 0);
    // An exact look-up compares symbols, and foo has another symbol than Foo.
    EXPECT_EQ(context::find_word(ctx, foo.data2, false), -1);

    // Starts at a value no call here would give, to show that find_symbol writes the index even
    // when it answers -1.
    int32_t index = 99;
    // Answers -1 because bar was not there, yet adds it and reports its new index 1. The next
    // call, with BAR, finds that word and answers 1 itself.
    EXPECT_EQ(context::find_symbol(ctx, symbol::make("bar"), true, &index), -1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(context::find_symbol(ctx, symbol::make("BAR"), true, &index), 1);
    EXPECT_EQ(values_length(ctx), 1u);  // find_symbol adds words only
}

TEST_F(Context, AddWordValueAndPutValue) {
    NodeId ctx = context::create(2, false, false, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    Cell a = w(TYPE_WORD, "a");
    Cell one = integer_cell(1), two = integer_cell(2);
    Cell* slot = context::add_word_value(ctx, &a, &one);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->as_int(), 1);
    Cell A = w(TYPE_WORD, "A");
    // Null tells that the name was there already, in any case. To overwrite an existing value
    // put_value is needed, which also adds a missing word, as b shows.
    EXPECT_EQ(context::add_word_value(ctx, &A, &two), nullptr);
    EXPECT_EQ(context::put_value(ctx, &A, &two)->as_int(), 2);
    Cell b = w(TYPE_SET_WORD, "b");
    EXPECT_EQ(context::put_value(ctx, &b, &one)->as_int(), 1);
    EXPECT_EQ(names_of(ctx), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(values_length(ctx), 2u);
}

TEST_F(Context, CollectSetWordsAnswersWhetherItAdded) {
    NodeId ctx = context::create(2, false, false, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    // Just the set-words count: a and c are added, A is a already, and b and d are of other types.
    Cell body = test_support::keep(block_of({w(TYPE_SET_WORD, "a"), w(TYPE_WORD, "b"), w(TYPE_SET_WORD, "c"),
                                             w(TYPE_LIT_WORD, "d"), w(TYPE_SET_WORD, "A")}));
    EXPECT_TRUE(context::collect_set_words(ctx, &body));
    EXPECT_EQ(names_of(ctx), (std::vector<std::string>{"a", "c"}));
    // All names are known on the second pass, so nothing is added and the answer turns false.
    EXPECT_FALSE(context::collect_set_words(ctx, &body));
    body.data1 = 40;  // past the tail: nothing to collect
    EXPECT_FALSE(context::collect_set_words(ctx, &body));
}

TEST_F(Context, CaseVariantsReachOneValue) {
    NodeId ctx = context::create(2, false, false, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    Cell Foo = word_in(ctx, "Foo");
    Cell body = test_support::keep(block_of({w(TYPE_WORD, "foo"), w(TYPE_WORD, "FOO")}));
    // Both variants receive the index of Foo, so the value set through Foo is read through either.
    // Their symbols are left alone: binding changes where a word points, not how it is written.
    context::bind_block(&body, ctx, false);
    Cell seven = integer_cell(7);
    word::set_value(&Foo, &seven);
    EXPECT_EQ(word::get_value(&cells_of(body)[0])->as_int(), 7);
    EXPECT_EQ(word::get_value(&cells_of(body)[1])->as_int(), 7);
    EXPECT_EQ(std::string(symbol::name(cells_of(body)[1].data2)), "FOO");
}

TEST_F(Context, BindBlockReachesNestedWordsButNotIssues) {
    NodeId ctx = context::create(8, false, false, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    // The context holds i as well, so the issue staying unbound below can come from its type
    // alone, not from a missing name.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) word_in(ctx, name);
    // Bound to the global context beforehand, to show that binding leaves a word it doesn't know
    // as it was.
    Cell outsider = word_in(context::global(), "zz-outsider");
    // Each inner block is kept before the next allocation.
    Cell body = test_support::keep(
        block_of({w(TYPE_WORD, "a"), test_support::keep(block_of({w(TYPE_WORD, "b")})),
                  test_support::keep(block_of({w(TYPE_WORD, "c")}, TYPE_PAREN)),
                  test_support::keep(block_of({w(TYPE_WORD, "d"), w(TYPE_WORD, "e")}, TYPE_PATH)),
                  w(TYPE_LIT_WORD, "f"), w(TYPE_GET_WORD, "g"), w(TYPE_REFINEMENT, "h"),
                  w(TYPE_ISSUE, "i"), outsider}));
    context::bind_block(&body, ctx, false);
    const Cell* c = cells_of(body);
    const Cell* bound[] = {&c[0], &cells_of(c[1])[0], &cells_of(c[2])[0], &cells_of(c[3])[0],
                           &cells_of(c[3])[1], &c[4], &c[5], &c[6]};
    for (const Cell* b : bound) {
        EXPECT_EQ(b->data1, ctx) << symbol::name(b->data2);
        // All names here have the same case as in the context, so the exact look-up must give the
        // same index.
        EXPECT_EQ(int32_t(b->data3), context::find_word(ctx, b->data2, false));
    }
    EXPECT_EQ(c[7].data1, 0u);  // the issue
    EXPECT_EQ(c[7].data3, context::NO_INDEX);
    EXPECT_EQ(c[8].data1, context::global());  // unknown here: keeps its binding
    EXPECT_EQ(c[8].data3, outsider.data3);
}

// Binding rules most words out by a bit per name before looking them up: a
// case variant, and a context too large for the bits to tell anything, must
// bind exactly as the look-up says.
TEST_F(Context, BindBlockFindsItsWordsAmongManyNames) {
    constexpr uint32_t NAMES = 1200;
    std::vector<Cell> names;
    for (uint32_t i = 0; i < NAMES; i++) names.push_back(w(TYPE_WORD, ("bf" + std::to_string(i)).c_str()));
    // A variant of bf1, which is in the context at both sizes, so this last word must be bound
    // with index 1 each time.
    names.push_back(w(TYPE_WORD, "BF1"));
    // With size 3 just four of the 1201 words bind: bf0, bf1, bf2 and BF1. With 1100, bf1100 to
    // bf1199 must still stay unbound.
    for (uint32_t size : {3u, 1100u}) {
        NodeId ctx = context::create(size, false, false, 0, context::OBJECT_KIND);
        test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
        for (uint32_t i = 0; i < size; i++) word_in(ctx, ("bf" + std::to_string(i)).c_str());
        Cell body = test_support::keep(make_cell(TYPE_BLOCK, 0, memory::alloc_cells(NAMES + 1), 0));
        for (const Cell& name : names) *support::append_cell(&body) = name;
        context::bind_block(&body, ctx, false);
        for (uint32_t i = 0; i <= NAMES; i++) {
            const Cell& c = cells_of(body)[i];
            // find_word, ignoring case, serves as the measure: a word binds exactly when it is
            // found there, and to that index.
            const int32_t index = context::find_word(ctx, c.data2, true);
            EXPECT_EQ(index >= 0, i < size || i == NAMES) << size << " " << symbol::name(c.data2);
            EXPECT_EQ(c.data1, index >= 0 ? ctx : 0u) << size << " " << symbol::name(c.data2);
            if (index >= 0) {
                EXPECT_EQ(int32_t(c.data3), index);
            }
        }
    }
}

TEST_F(Context, BindBlockSelfMeansTheOwner) {
    NodeId ctx = context::create(2, false, true, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    *context::owner_of(ctx) = make_cell(TYPE_OBJECT, ctx, 5, 0);
    word_in(ctx, "a");
    Cell body = test_support::keep(block_of({w(TYPE_WORD, "self"), w(TYPE_SET_WORD, "self")}));
    context::bind_block(&body, ctx, false);
    EXPECT_EQ(cells_of(body)[0].data1, 0u);  // without the flag, self is a word like any
    // With the flag, self is bound to the context but gets no index, as it has no slot among the
    // values.
    context::bind_block(&body, ctx, true);
    Cell self = cells_of(body)[0];
    EXPECT_EQ(self.data1, ctx);
    EXPECT_EQ(self.data3, context::NO_INDEX);
    EXPECT_EQ(cells_of(body)[1].data1, 0u);  // only word! follows the self rule
    // A word with a context and no index, whose symbol is self, reads the owner cell; the 5 put
    // into data2 above shows that it is that cell.
    const Cell* owner = word::get_value(&self);
    EXPECT_EQ(owner->type(), uint32_t(TYPE_OBJECT));
    EXPECT_EQ(owner->data2, 5u);
}

TEST_F(Context, BindBlockThatContainsItselfStops) {
    NodeId ctx = context::create(2, false, false, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    word_in(ctx, "a");
    Cell body = test_support::keep(block_of({w(TYPE_WORD, "a"), make_cell(TYPE_UNSET)}));
    // The copied cell names the series it lies in, so walking into it leads back to the start.
    // Without a check for blocks already being walked, binding would not end.
    cells_of(body)[1] = body;
    cells_of(body)[1].data1 = 0;
    context::bind_block(&body, ctx, false);
    EXPECT_EQ(cells_of(body)[0].data1, ctx);
    // Back at 0: what the walk noted about open blocks was taken off again, so later walks start
    // clean.
    EXPECT_EQ(cycles::depth(), 0);
}

TEST_F(Context, GlobalWordsShareOneValueAcrossCase) {
    // Copied out of the pointer, as later additions to the global context may move the word.
    Cell alpha = *word::make_global("alpha-g");
    Cell five = integer_cell(5);
    word::set_value(&alpha, &five);
    Cell ALPHA = *word::make_global("ALPHA-G");
    // Two symbols, yet one index: the written forms are different words that read the same value
    // slot.
    EXPECT_NE(ALPHA.data2, alpha.data2);
    EXPECT_EQ(ALPHA.data3, alpha.data3);
    EXPECT_EQ(word::get_value(&ALPHA)->as_int(), 5);

    // Asked for by exact form, a new written form gets a word of its own that
    // points at the canonical form's value.
    uint32_t count = context::word_count(context::global());
    Cell* variant = context::global_word(symbol::make("Alpha-G"), false, false);
    EXPECT_EQ(variant->data3, alpha.data3);
    EXPECT_EQ(context::word_count(context::global()), count + 1);
    // The values grow along with the words, so the two stay equally long, although the new word's
    // index points at alpha's slot and not at its own.
    EXPECT_EQ(values_length(context::global()), count + 1);
}

TEST_F(Context, ResolveSymbolPrefersTheContext) {
    NodeId ctx = context::create(2, false, false, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    Cell local = word_in(ctx, "resolved");
    Cell r = context::resolve_symbol(ctx, local.data2);
    EXPECT_EQ(r.data1, ctx);
    EXPECT_EQ(r.data3, local.data3);
    // Differs from the context's word by case alone, so the exact look-up in ctx misses it and the
    // answer is bound to the global context.
    uint32_t other = symbol::make("Resolved");
    r = context::resolve_symbol(ctx, other);  // exact look-up only: the global word
    EXPECT_EQ(r.data1, context::global());
    EXPECT_EQ(r.data2, other);
    EXPECT_EQ(context::find_word(context::global(), other, true), int32_t(r.data3));
}

TEST_F(Context, FunctionValuesLiveOnTheStackWhileRunning) {
    Cell spec = test_support::keep(block_of({w(TYPE_WORD, "a"), w(TYPE_WORD, "b")}));
    NodeId ctx = context::from_spec(&spec, true, false, context::FUNCTION_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    Cell a = word_in(ctx, "a"), b = word_in(ctx, "b");
    Cell one = integer_cell(1);
    Cell error{};
    // While the function isn't running its context has no values. Reading reports
    // script_not_in_context, writing script_not_defined; each reading error also names the word or
    // field concerned.
    EXPECT_EQ(raised([&] { word::get_value(&a); }, &error), ErrorId::script_not_in_context);
    EXPECT_EQ(error_arg(error, 0).data2, a.data2);
    EXPECT_EQ(raised([&] { word::set_value(&a, &one); }), ErrorId::script_not_defined);
    EXPECT_EQ(raised([&] { support::context_field(ctx, 1); }, &error), ErrorId::script_not_defined);
    EXPECT_EQ(error_arg(error, 0).data2, b.data2);

    stack::push_native_frame(nullptr);
    Cell* first = stack::push(&one);
    Cell two = integer_cell(2);
    stack::push(&two);
    // Stands in for a running call: data2 now tells where the first argument lies on the stack, so
    // index 0 reaches first and index 1 the cell pushed after it.
    context::cell_of(ctx)->data2 = stack::values_word(first);
    EXPECT_EQ(word::get_value(&b)->as_int(), 2);
    Cell nine = integer_cell(9);
    // The returned address shows that the write goes straight into the stack cell, not into a
    // copy.
    EXPECT_EQ(word::set_value(&a, &nine), first);
    EXPECT_EQ(first->as_int(), 9);
    EXPECT_EQ(context::push_value_at(ctx, 1)->as_int(), 2);
    // A stack context has no words of its own to look up by symbol.
    EXPECT_EQ(context::find_word_value(a.data2, ctx), nullptr);
    // Now that the global context has an a, the look-up through the stack context finds that one,
    // where it gave null before.
    Cell g = word_in(context::global(), "a");
    EXPECT_EQ(context::find_word_value(a.data2, ctx), word::get_value(&g));
}

TEST_F(Context, WordsWithoutIndexOrBinding) {
    // Bound, but with no index and no such global word: script_no_value. The next one has an index
    // but no context, which gives script_not_defined.
    Cell lost = make_cell(TYPE_WORD, context::global(), symbol::make("lost"), context::NO_INDEX);
    EXPECT_EQ(raised([&] { word::get_value(&lost); }), ErrorId::script_no_value);
    Cell unbound = make_cell(TYPE_WORD, 0, symbol::make("lost"), 0);
    EXPECT_EQ(raised([&] { word::get_value(&unbound); }), ErrorId::script_not_defined);
    Cell one = integer_cell(1);
    EXPECT_EQ(raised([&] { word::set_value(&unbound, &one); }), ErrorId::script_not_defined);
    // Without a context and without an index, self gives script_no_value, unlike the unbound word
    // above.
    Cell self = make_cell(TYPE_WORD, 0, sym::id(sym::self), context::NO_INDEX);
    EXPECT_EQ(raised([&] { word::get_value(&self); }), ErrorId::script_no_value);
}

TEST_F(Context, AssigningAnUnlocatedWordAddsIt) {
    // Lies on the stack, which adding a word does not move, so the new index can be written back
    // into the cell after the addition.
    Cell* on_stack = stack::push_cell();
    *on_stack = make_cell(TYPE_WORD, context::global(), symbol::make("fresh-one"), context::NO_INDEX);
    Cell one = integer_cell(1);
    context::set_word_value(on_stack, &one, context::global(), true);
    EXPECT_NE(on_stack->data3, context::NO_INDEX);
    EXPECT_EQ(word::get_value(on_stack)->as_int(), 1);

    // A word that may lie in a series keeps -1: the addition may move it.
    Cell elsewhere = make_cell(TYPE_WORD, context::global(), symbol::make("fresh-two"), context::NO_INDEX);
    Cell two = integer_cell(2);
    context::set_word_value(&elsewhere, &two, context::global(), true);
    EXPECT_EQ(elsewhere.data3, context::NO_INDEX);
    // The value was stored all the same; just the index was left out of the cell. The next
    // assignment adds nothing, so it can fill the index in.
    EXPECT_EQ(context::find_word_value(elsewhere.data2, context::global())->as_int(), 2);
    context::set_word_value(&elsewhere, &one, context::global(), true);  // found now: located
    EXPECT_NE(elsewhere.data3, context::NO_INDEX);
    EXPECT_EQ(word::get_value(&elsewhere)->as_int(), 1);
}

// Holds copies, since the notifier gets pointers and the cell with the old value is gone from the
// stack once the assignment ends.
struct Notified {
    int calls = 0;
    Cell owner, word, old_value, new_value;
};
Notified g_notified;

TEST_F(Context, ObjectAssignmentMarksAndNotifies) {
    NodeId ctx = context::create(2, false, true, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    Cell a = word_in(ctx, "a");
    word_in(ctx, "b");
    Cell one = integer_cell(1), two = integer_cell(2);
    // Made before a notifier is set: assigning marks the word a as changed and leaves b unmarked.
    word::set_value(&a, &one);
    EXPECT_TRUE(word::context_word_at(ctx, 0).header & context::CHANGED_MARK);
    EXPECT_FALSE(word::context_word_at(ctx, 1).header & context::CHANGED_MARK);

    g_notified = {};
    context::set_change_notifier([](Cell* owner, Cell* word, Cell* old_value, Cell* new_value) {
        g_notified.calls++;
        g_notified.owner = *owner;
        g_notified.word = *word;
        g_notified.old_value = *old_value;
        g_notified.new_value = *new_value;
        EXPECT_EQ(old_value, stack::top());  // the old value waits on the stack
    });
    *context::owner_of(ctx) = make_cell(TYPE_OBJECT, ctx, 0, 1);  // has on-set-info
    // The old value is pushed for the call; afterwards the stack must stand where it stood.
    Cell* top = stack::g_top;
    EXPECT_EQ(word::set_value(&a, &two)->as_int(), 2);
    EXPECT_EQ(stack::g_top, top);
    EXPECT_EQ(g_notified.calls, 1);
    EXPECT_EQ(g_notified.owner.data1, ctx);
    EXPECT_EQ(g_notified.word.data2, a.data2);
    EXPECT_EQ(g_notified.old_value.as_int(), 1);
    EXPECT_EQ(g_notified.new_value.as_int(), 2);
    // The last argument switches the notice off, but the value is still stored.
    context::set_word_value(&a, &one, ctx, false);  // no event: no call
    EXPECT_EQ(g_notified.calls, 1);
    EXPECT_EQ(word::get_value(&a)->as_int(), 1);
}

TEST_F(Context, CloneGivesTheValueItsOwnContext) {
    NodeId ctx = context::create(2, false, true, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    Cell a = word_in(ctx, "a");
    word_in(ctx, "b");
    Cell one = integer_cell(1);
    word::set_value(&a, &one);
    Cell* object = stack::push_cell();
    *object = make_cell(TYPE_OBJECT, ctx, 0, 0);
    // Replaces the context in the object cell itself by a new one with the same names and flags.
    // The values are not taken over: they start as unset!.
    context::clone(object, context::OBJECT_KIND);
    NodeId copy = object->data1;
    ASSERT_NE(copy, ctx);
    EXPECT_EQ(names_of(copy), names_of(ctx));
    EXPECT_TRUE(context::cell_of(copy)->header & context::OWNER_FLAG);
    EXPECT_EQ(values_length(copy), 2u);
    // The words of the copy must name the copy as their context; left pointing at ctx, a write
    // through them would change the original.
    for (uint32_t i = 0; i < 2; i++) EXPECT_EQ(word::context_word_at(copy, i).data1, copy);
    Cell a2 = word::context_word_at(copy, 0);
    EXPECT_TRUE(word::get_value(&a2)->is(TYPE_UNSET));
    Cell two = integer_cell(2);
    word::set_value(&a2, &two);
    EXPECT_EQ(word::get_value(&a)->as_int(), 1);
}

// A copy shares the word table until one side gains a word; marks and
// bindings stay each context's own, and a word added to one is not the other's.
TEST_F(Context, SharedWordTableIsCopiedBeforeAWordIsAdded) {
    NodeId ctx = context::create(2, false, true, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    Cell a = word_in(ctx, "a");
    word_in(ctx, "b");
    NodeId copy = context::share(ctx, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, copy, 0, 0));
    // Made from a copy that is itself sharing, to show that a chain of copies still leads to the
    // one table.
    NodeId third = context::share(copy, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, third, 0, 0));
    EXPECT_EQ(context::cell_of(copy)->data1, context::cell_of(ctx)->data1);
    EXPECT_EQ(context::cell_of(third)->data1, context::cell_of(ctx)->data1);
    Cell a2 = word::context_word_at(copy, 0);
    // The table is shared, but the word read through the copy is bound to the copy.
    EXPECT_EQ(a2.data1, copy);
    Cell one = integer_cell(1);
    // The changed mark must show in the copy alone, though all three contexts use one table at
    // this point.
    word::set_value(&a2, &one);
    EXPECT_TRUE(word::context_word_at(copy, 0).header & context::CHANGED_MARK);
    EXPECT_FALSE(word::context_word_at(ctx, 0).header & context::CHANGED_MARK);
    EXPECT_FALSE(word::context_word_at(third, 0).header & context::CHANGED_MARK);

    word_in(copy, "c");  // the copy takes a table of its own, marks kept
    EXPECT_NE(context::cell_of(copy)->data1, context::cell_of(ctx)->data1);
    EXPECT_EQ(names_of(copy), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(names_of(ctx), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(values_length(copy), 3u);
    EXPECT_TRUE(word::context_word_at(copy, 0).header & context::CHANGED_MARK);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(word::context_word_at(copy, i).data1, copy);
    // a2 was taken before the table was copied. It still works because the copy keeps the indexes
    // of its words.
    EXPECT_EQ(word::get_value(&a2)->as_int(), 1);

    word_in(ctx, "d");  // the source too, and the third keeps the first table
    EXPECT_EQ(names_of(ctx), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(names_of(third), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(context::find_word(third, symbol::make("d"), true), -1);
    EXPECT_EQ(word::context_word_at(ctx, 0).data1, ctx);
    Cell two = integer_cell(2);
    word::set_value(&a, &two);
    EXPECT_EQ(word::get_value(&a2)->as_int(), 1);
    // By now ctx and copy have tables of their own and third alone uses the first one; it must
    // outlive a collection.
    collector::recycle();
    EXPECT_EQ(names_of(third), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(word::context_word_at(third, 1).data1, third);
}

TEST_F(Context, FieldsByIndex) {
    NodeId ctx = context::create(2, false, true, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, ctx, 0, 0));
    word_in(ctx, "a");
    word_in(ctx, "b");
    // Opens a frame, so g_top equal to g_base below means that the frame is empty.
    stack::push_native_frame(nullptr);
    Cell three = integer_cell(3);
    stack::push(&three);
    // Stores the value on top of the stack, here 3, into the field and marks the word as changed.
    EXPECT_EQ(context::set_field(ctx, 0)->as_int(), 3);
    EXPECT_TRUE(word::context_word_at(ctx, 0).header & context::CHANGED_MARK);
    Cell four = integer_cell(4);
    stack::push(&four);
    context::swap_field(ctx, 0);  // pushes the old value, stores the last one
    EXPECT_EQ(stack::top()->as_int(), 3);
    EXPECT_EQ(context::field_address(ctx, 0)->as_int(), 4);
    EXPECT_EQ(context::push_value_at(ctx, 0)->as_int(), 4);

    stack::push(&shared_unset_cell);
    Cell error{};
    // This setter refuses unset! and names the word of the field in its error; set_object_field
    // below takes the same value.
    EXPECT_EQ(raised([&] { support::set_context_field(ctx, 1); }, &error), ErrorId::script_need_value);
    EXPECT_EQ(std::string(symbol::name(error_arg(error, 0).data2)), "b");
    stack::push(&shared_unset_cell);
    support::set_object_field(ctx, 1);  // unset! is accepted here
    EXPECT_EQ(stack::g_top, stack::g_base);
    EXPECT_TRUE(word::context_word_at(ctx, 1).header & context::CHANGED_MARK);
    stack::push(&three);
    // Answers the stored value and empties the frame, so the result must come from the field and
    // not from the stack.
    EXPECT_EQ(support::set_context_field_reset(ctx, 1)->as_int(), 3);
    EXPECT_EQ(stack::g_top, stack::g_base);
}

TEST_F(Context, SupportWordRoutines) {
    stack::push_native_frame(nullptr);
    Cell x = *word::make_global("support-x");
    Cell error{};
    // The word is known but was not given a value, so reading it is an error, as is assigning
    // unset! to it next.
    EXPECT_EQ(raised([&] { support::get_word(&x); }, &error), ErrorId::script_no_value);
    stack::push(&shared_unset_cell);
    EXPECT_EQ(raised([&] { support::set_word(&x); }, &error), ErrorId::script_need_value);
    EXPECT_EQ(error_arg(error, 0).data2, x.data2);
    Cell eight = integer_cell(8);
    stack::push(&eight);
    support::set_word(&x);
    EXPECT_EQ(stack::top()->as_int(), 8);  // left on the stack
    EXPECT_EQ(support::get_word(&x)->as_int(), 8);
    // set_word left 8 on the stack, so this call stores the same value again and then empties the
    // frame.
    support::set_word_reset(&x);
    EXPECT_EQ(stack::g_top, stack::g_base);

    const Cell* global = context::cell_of(context::global());
    EXPECT_EQ(support::context_word(global, x.data3)->data2, x.data2);
    EXPECT_EQ(support::context_words_node(global), context::word_block(context::global()));

    // Refinement slots: true sets the flag, false clears its arguments.
    for (int i = 0; i < 4; i++) stack::push(&eight);
    support::set_refinement(&shared_true_cell, 0, 1);
    EXPECT_EQ(stack::argument(0)->data1, 1u);
    EXPECT_EQ(stack::argument(1)->as_int(), 8);
    // Slot 1 with two arguments: the none value clears slots 2 and 3 and leaves slot 1 itself
    // untouched.
    support::set_refinement(&shared_none_cell, 1, 2);
    EXPECT_EQ(stack::argument(1)->as_int(), 8);
    EXPECT_TRUE(stack::argument(2)->is(TYPE_NONE));
    EXPECT_TRUE(stack::argument(3)->is(TYPE_NONE));
}

}  // namespace

namespace {
// Whether two copies hold the same cells, nested blocks compared by content.
bool same_copy(const Cell& x, const Cell& y) {
    // Two copies of a nested block lie in different series, so their data2 differ and the cells
    // are compared by descending. Blocks must not contain themselves here, or the recursion would
    // not end.
    const uint32_t n = memory::buffer_of(x.data2)->used() / 16;
    if (n != memory::buffer_of(y.data2)->used() / 16) return false;
    for (uint32_t i = 0; i < n; i++) {
        const Cell& a = cells_of(x)[i];
        const Cell& b = cells_of(y)[i];
        if (a.header != b.header) return false;
        if (a.is(TYPE_PATH) || a.is(TYPE_BLOCK)) {
            if (!same_copy(a, b)) return false;
        } else if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) {
            return false;
        }
    }
    return true;
}
}  // namespace

// A method body copied from its image (bound once for the prototype and its
// function) binds as the copy made with the rebinder; a word that would
// keep its binding to the prototype leaves no image.
TEST_F(Context, CopiesMovedFromAnImageBindAsRebindingDoes) {
    NodeId proto = context::create(4, false, true, 0, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, proto, 0, 0));
    const Cell a = word_in(proto, "a");
    word_in(proto, "b");
    NodeId fn = context::create(2, true, true, 0, context::FUNCTION_KIND);
    test_support::keep(make_cell(TYPE_BLOCK, 0, fn, 0));
    const Cell k = word_in(fn, "k");
    Cell self = w(TYPE_WORD, "self");
    // Together with the missing index this is the form bind_block gives to self.
    self.data1 = proto;
    const Cell outsider = word_in(context::global(), "zz-outsider-2");
    // Mixes words bound to proto and fn, self, a nested path, a global word, and b and k left
    // unbound, which the copy has to bind by name.
    Cell body = test_support::keep(
        block_of({a, k, self, test_support::keep(block_of({k, w(TYPE_WORD, "b")}, TYPE_PATH)),
                  outsider, w(TYPE_WORD, "b"), w(TYPE_WORD, "k")}));
    NodeId object = context::share(proto, context::OBJECT_KIND);
    test_support::keep(make_cell(TYPE_OBJECT, object, 0, 0));
    NodeId function = context::share(fn, context::FUNCTION_KIND);
    test_support::keep(make_cell(TYPE_BLOCK, 0, function, 0));
    // Each new context stands before the one it replaces: object for proto, function for fn.
    const context::Rebinding how{object, proto, function, fn, 2};
    // Made from proto and fn alone, before object and function come in, so one image can serve
    // many copies.
    const Cell image = test_support::keep(*context::copy_image(&body, proto, fn, 2));
    ASSERT_TRUE(image.is(TYPE_BLOCK));
    const Cell moved = test_support::keep(*context::copy_moved(&image, how));
    const Cell rebound = test_support::keep(*context::copy_rebound(&body, how));
    // The direct copy is the measure; the checks below name the context expected for single cells,
    // so that two equally wrong copies would still be noticed.
    EXPECT_TRUE(same_copy(moved, rebound));
    const Cell* c = cells_of(moved);
    EXPECT_EQ(c[0].data1, object);
    EXPECT_EQ(c[1].data1, function);
    EXPECT_EQ(c[2].data1, object);
    EXPECT_EQ(c[2].data3, context::NO_INDEX);
    EXPECT_EQ(cells_of(c[3])[0].data1, function);
    EXPECT_EQ(cells_of(c[3])[1].data1, object);
    EXPECT_EQ(c[4].data1, context::global());
    EXPECT_EQ(c[6].data1, function);
    EXPECT_NE(c[3].data2, cells_of(image)[3].data2);  // nested blocks copied

    // Claims proto as its context, but proto holds just a and b, so no field can be found for it.
    // copy_image then answers none, which a caller must test for before using copy_moved.
    Cell stray = w(TYPE_GET_WORD, "zz-not-a-field");
    stray.data1 = proto;
    const Cell kept = test_support::keep(block_of({a, stray}));
    EXPECT_TRUE(context::copy_image(&kept, proto, fn, 2)->is(TYPE_NONE));
}
