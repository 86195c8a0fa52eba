/*
 * Exercises the table that ties a series to the object owning it and the word it is held under,
 * then the growable store of value slots. Tests build cells on the value stack, record them with
 * set_owner, and look at both the flag on the series buffer and the table entry, since the two
 * have to agree. A recording runner stands in for function evaluation, so a handler call shows up
 * as a saved stack frame in g_calls. The later ownership tests run the collector and check which
 * entries it drops.
 */
#include <gtest/gtest.h>

#include "tests/unit/runtime_fixture.hpp"

#include <cstring>
#include <vector>

#include "core/collector.hpp"
#include "core/hashtable.hpp"
#include "core/memory.hpp"
#include "core/ownership.hpp"
#include "core/symbols.hpp"
#include "core/value_slots.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series/block.hpp"
#include "interpreter/stack.hpp"
#include "startup/system_data.hpp"

using namespace zun;

namespace {

// One entry for each function call, holding a copy of the cells from stack::g_base up to
// stack::g_top. Copies are needed because the frame is gone by the time a test looks.
std::vector<std::vector<Cell>> g_calls;
void recording_runner(const Cell*) { g_calls.emplace_back(stack::g_base, stack::g_top); }

// Brings up symbols, classes, system data and the ownership table anew for each test, and works
// inside one native frame.
class Ownership : public test_support::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        symbols::init();
        object::init_class_ids();
        system_data::init();
        object::end_startup_classes();
        ownership::init();
        stack::push_native_frame(nullptr);
        g_calls.clear();
        // With this runner a function body is never evaluated; only its arguments are captured.
        object::set_function_runner(recording_runner);
    }
    // The runner and the collector switch are global and would otherwise carry over into the next
    // test.
    void TearDown() override {
        object::set_function_runner(nullptr);
        collector::set_enabled(false);
    }

    // The block returned lies in a value-stack cell, one for each call; construct and the sweep
    // test both count on that.
    static Cell* load(const char* text) { return system_data::load(text, std::strlen(text)); }
    // The object constructed from the text, pushed.
    static Cell* construct(const char* text) {
        Cell* spec = load(text);
        Cell* made = object::push_new(&shared_none_cell, spec, false);
        *spec = *made;
        // The object has been moved down into the cell of its spec, so cutting the stack here
        // leaves exactly one new cell.
        stack::g_top = spec + 1;
        return spec;
    }
    static Cell word_of(const char* name) {
        return make_cell(TYPE_WORD, 0, symbol::make(name), context::NO_INDEX);
    }
    // Returns a copy of the field's cell. The lookup result is dereferenced unchecked, so the
    // field must exist.
    static Cell field(const Cell& obj, const char* name) {
        Cell w = word_of(name);
        return *object::select_word(&obj, &w);
    }
    static void set_field(const Cell& obj, const char* name, const Cell& value) {
        Cell w = word_of(name);
        context::put_value(obj.data1, &w, &value);
    }
    // Gives the object an on-deep-change* handler (its field must exist).
    static void give_handler(Cell* obj) {
        // Seven parameters, in the order in which check_owner pushes its arguments.
        Cell* spec = load("owner word target action new index part");
        // The body may be empty because recording_runner takes the place of evaluation.
        Cell* body = load("");
        function::push(spec, body, 0, 0, 0, 0);
        set_field(*obj, "on-deep-change*", *stack::top());
        // Must follow the field assignment. It also records the series already in the object's
        // fields: the deep-change test never calls set_owner, yet finds its list owned afterwards.
        object::install_handlers(obj);
    }
    // Counts the whole table, so most tests compare it with a value taken beforehand.
    static uint32_t entries() { return hashtable::table_of(ownership::table())->size; }
    static bool owned(const Cell& series) {
        return memory::buffer_of(series.data2)->flags & memory::OWNED_FLAG;
    }
    // False when the series has no entry. Owners are compared by context node and words by symbol,
    // so a copied object cell still matches.
    static bool owner_is(const Cell& series, const Cell& owner, const char* word) {
        Cell o, w;
        if (!ownership::find_owner(series.data2, &o, &w)) return false;
        return o.data1 == owner.data1 && w.data2 == symbol::make(word);
    }
    // Counts from the block's own head index, starting at 0.
    static Cell nth(const Cell& blk, int32_t i) { return *block::cell_at(&blk, block::head_index(&blk) + i); }
};

TEST_F(Ownership, SetOwnerRecordsTheWholeTreeAndMarksTheOwner) {
    Cell obj = *construct("list: none");
    Cell blk = *load("1 [2 [3]] \"s\"");
    const Cell bin = make_cell(TYPE_BINARY, 0, memory::alloc_bytes(4), 0);
    block::append_cell(&blk, &bin);
    Cell word = word_of("list");
    uint32_t before = entries();
    ownership::set_owner(&blk, &obj, &word);
    Cell inner = nth(blk, 1), innermost = nth(inner, 1), str = nth(blk, 2);
    for (const Cell& s : {blk, inner, innermost, str, bin}) {
        EXPECT_TRUE(owned(s));
        EXPECT_TRUE(owner_is(s, obj, "list"));
    }
    // Five series: the outer block, [2 [3]], [3], the string and the binary. The integers add
    // nothing.
    EXPECT_EQ(entries(), before + 5);
    // The mark sits on the context's own cell, not on the obj copy held here.
    EXPECT_TRUE(context::cell_of(obj.data1)->header & ownership::OWNER_MARK);
}

TEST_F(Ownership, ABlockThatHoldsItselfIsRecordedOnce) {
    Cell obj = *construct("list: none");
    Cell* blk = load("a");
    block::append_cell(blk, blk);
    // The block is now [a self self]. A walk that did not stop at a series it has already recorded
    // would never end.
    block::append_cell(blk, blk);
    Cell word = word_of("list");
    uint32_t before = entries();
    ownership::set_owner(blk, &obj, &word);
    EXPECT_EQ(entries(), before + 1);
    // Forgetting has to end on the same cycle.
    ownership::unset_owner(blk);
    EXPECT_EQ(entries(), before);
    EXPECT_FALSE(owned(*blk));
}

TEST_F(Ownership, UnsetOwnerForgetsNestedBlocksToo) {
    Cell obj = *construct("list: none");
    // Three blocks inside one another, blk, [[x]] and [x], plus a string: clearing just the direct
    // children would leave [x] behind.
    Cell blk = *load("[[x]] \"s\"");
    Cell word = word_of("list");
    ownership::set_owner(&blk, &obj, &word);
    Cell inner = nth(blk, 0), innermost = nth(inner, 0), str = nth(blk, 1);
    ownership::unset_owner(&blk);
    for (const Cell& s : {blk, inner, innermost, str}) {
        EXPECT_FALSE(owned(s));
        Cell o, w;
        EXPECT_FALSE(ownership::find_owner(s.data2, &o, &w));
    }
}

TEST_F(Ownership, UnsetOwnerRangeForgetsOnlyThoseCells) {
    Cell obj = *construct("list: none");
    Cell blk = *load("[a] [b] [c]");
    Cell word = word_of("list");
    ownership::set_owner(&blk, &obj, &word);
    // Drops the cell at index 1, [b]. Its neighbours and the containing block keep their entries.
    ownership::unset_owner_range(&blk, 1, 1);
    EXPECT_TRUE(owner_is(nth(blk, 0), obj, "list"));
    EXPECT_FALSE(owned(nth(blk, 1)));
    EXPECT_TRUE(owner_is(nth(blk, 2), obj, "list"));
    EXPECT_TRUE(owner_is(blk, obj, "list"));
}

TEST_F(Ownership, AnObjectsFieldsAreRecordedWithTheirOwnWords) {
    Cell obj = *construct("a: [1] b: \"x\" me: none inner: none");
    Cell inner = *construct("deep: [2]");
    // A field that leads back to the owner itself must not send the walk round in circles.
    set_field(obj, "me", obj);
    set_field(obj, "inner", inner);
    uint32_t before = entries();
    // No word is given for the object as a whole; each series is recorded under the field that
    // holds it.
    ownership::set_owner(&obj, &obj, &shared_none_cell);
    EXPECT_TRUE(owner_is(field(obj, "a"), obj, "a"));
    EXPECT_TRUE(owner_is(field(obj, "b"), obj, "b"));
    // A series in a nested object belongs to the outer owner, but under the nearest field word:
    // deep, not inner.
    EXPECT_TRUE(owner_is(field(inner, "deep"), obj, "deep"));
    // The three are [1], "x" and [2]. The objects themselves get no entry.
    EXPECT_EQ(entries(), before + 3);
    EXPECT_TRUE(context::cell_of(obj.data1)->header & ownership::OWNER_MARK);
    // An owner is not walked again.
    set_field(obj, "a", *load("[9]"));
    ownership::set_owner(&obj, &obj, &shared_none_cell);
    // [9] is new and unrecorded, yet the owner mark stops the walk before reaching it.
    EXPECT_EQ(entries(), before + 3);
}

TEST_F(Ownership, CheckOwnerCallsTheOwnersDeepChangeHandler) {
    Cell* obj = construct("list: [1 2] on-deep-change*: none");
    give_handler(obj);
    Cell list = field(*obj, "list");
    EXPECT_TRUE(owner_is(list, *obj, "list"));
    Cell three = integer_cell(3);
    // Returns 1 when a handler was called, and 0 when the series has no owner or the owner has no
    // handler.
    EXPECT_EQ(ownership::check_owner(&list, words::get(words::append), &three, 2, 1), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    const std::vector<Cell>& call = g_calls[0];
    ASSERT_EQ(call.size(), 7u);
    EXPECT_EQ(call[0].data1, obj->data1);
    EXPECT_EQ(call[1].data2, symbol::make("list"));
    EXPECT_EQ(call[2].data2, list.data2);
    EXPECT_EQ(call[3].data2, words::get(words::append)->data2);
    EXPECT_EQ(call[4].as_int(), 3);
    EXPECT_EQ(call[5].as_int(), 2);
    EXPECT_EQ(call[6].as_int(), 1);
    Cell* loose = load("4 5");
    EXPECT_EQ(ownership::check_owner(loose, words::get(words::append), &three, 0, 1), 0);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Ownership, HandlersGivenAfterRecordingAreStillReached) {
    Cell* obj = construct("list: none on-deep-change*: none");
    Cell blk = *load("1");
    Cell word = word_of("list");
    ownership::set_owner(&blk, obj, &word);  // recorded while obj has no handler
    // The series has an owner here, but the owner has nothing to call, so the result is 0.
    EXPECT_EQ(ownership::check_owner(&blk, words::get(words::append), nullptr, 0, 1), 0);
    give_handler(obj);
    EXPECT_EQ(ownership::check_owner(&blk, words::get(words::append), nullptr, 0, 1), 1);
}

TEST_F(Ownership, TheCollectorKeepsEntriesOnlyWhileSeriesAndOwnerLive) {
    collector::init();
    Cell* base = stack::g_top;
    Cell* obj = construct("list: none other: none");
    Cell* kept = load("[1]");
    Cell* lost = load("2");
    Cell word = word_of("list");
    ownership::set_owner(kept, obj, &word);
    ownership::set_owner(lost, obj, &word);
    // Saved now because the cell holding it is about to be overwritten.
    NodeId lost_node = lost->data2;
    *lost = shared_none_cell;  // nothing else reaches it
    uint32_t before = entries();
    collector::recycle();
    EXPECT_EQ(collector::last_report().owner_entries_dropped, 1u);
    EXPECT_EQ(entries(), before - 1);
    EXPECT_TRUE(memory::node_free(lost_node));  // the table does not keep it
    EXPECT_TRUE(owner_is(*kept, *obj, "list"));
    EXPECT_TRUE(owner_is(nth(*kept, 0), *obj, "list"));

    // The owner goes: its entries go, the series forget they were watched.
    Cell series = *kept;
    *obj = shared_none_cell;
    collector::recycle();
    // Two entries, the outer block and the nested [1]. Both series are still reachable through
    // kept, so it is the owner's death alone that drops them.
    EXPECT_EQ(collector::last_report().owner_entries_dropped, 2u);
    EXPECT_FALSE(owned(series));
    Cell o, w;
    EXPECT_FALSE(ownership::find_owner(series.data2, &o, &w));
    // Puts the stack back where it was before the test's cells were pushed.
    stack::g_top = base;
}

// Entries lie in buckets all over a large table: each is kept or dropped
// on its own, wherever its bucket is.
TEST_F(Ownership, TheSweepFindsEntriesInEveryBucketOfTheTable) {
    collector::init();
    Cell* base = stack::g_top;
    Cell* obj = construct("list: none");
    Cell word = word_of("list");
    constexpr int COUNT = 60;
    Cell* first = nullptr;
    for (int i = 0; i < COUNT; i++) {
        Cell* c = load("1 2");
        // Each load pushes one cell, so the blocks lie side by side and first[i] is the i-th of
        // them.
        if (!first) first = c;
        ownership::set_owner(c, obj, &word);
    }
    const uint32_t before = entries();
    // Equality with COUNT, not a difference: the table must hold nothing else when the test
    // starts.
    ASSERT_EQ(before, uint32_t(COUNT));
    std::vector<NodeId> lost;
    // Indexes 0, 3, up to 57 lose their last reference, so 20 entries go and 40 stay.
    for (int i = 0; i < COUNT; i += 3) {
        lost.push_back(first[i].data2);
        first[i] = shared_none_cell;
    }
    collector::recycle();
    EXPECT_EQ(collector::last_report().owner_entries_dropped, uint32_t(lost.size()));
    EXPECT_EQ(entries(), before - uint32_t(lost.size()));
    for (NodeId node : lost) EXPECT_TRUE(memory::node_free(node));
    for (int i = 0; i < COUNT; i++)
        if (i % 3) {
            EXPECT_TRUE(owner_is(first[i], *obj, "list")) << i;
        }
    stack::g_top = base;
}

TEST_F(Ownership, EntriesSurviveCompactionAndStress) {
    collector::init();
    collector::set_stress(true);
    Cell* obj = construct("list: none");
    Cell* blk = load("[a] \"s\"");
    Cell word = word_of("list");
    ownership::set_owner(blk, obj, &word);
    // obj and blk point at stack cells, which are read afresh after these collections instead of
    // relying on copies taken earlier.
    for (int i = 0; i < 3; i++) collector::recycle();
    EXPECT_TRUE(owner_is(*blk, *obj, "list"));
    EXPECT_TRUE(owner_is(nth(*blk, 0), *obj, "list"));
    EXPECT_TRUE(owner_is(nth(*blk, 1), *obj, "list"));
    // Returns stress mode to the build's setting, as it is global.
    collector::set_stress(ZUN_GC_STRESS > 0);
}

// ---------------------------------------------------------------- value slots

TEST_F(Ownership, ValueSlotsDoubleWhenFullAndReuseFreedSlots) {
    value_slots::init();
    EXPECT_EQ(value_slots::capacity(), 100u);
    for (int32_t i = 1; i <= 100; i++) {
        Cell v = integer_cell(i * 10);
        // Slot numbers start at 1, and slot i holds i * 10, so a value read later tells which slot
        // it came from.
        EXPECT_EQ(value_slots::add(&v), i);
    }
    Cell v101 = integer_cell(1010);
    EXPECT_EQ(value_slots::add(&v101), 101);
    // The 101st value finds all 100 slots taken. Growing to 200 must keep the old contents: slot
    // 50 still reads 500.
    EXPECT_EQ(value_slots::capacity(), 200u);
    EXPECT_EQ(value_slots::get(50)->as_int(), 500);
    EXPECT_EQ(value_slots::get(101)->as_int(), 1010);
    value_slots::free_(5);
    Cell again = integer_cell(-5);
    EXPECT_EQ(value_slots::add(&again), 5);
    EXPECT_EQ(value_slots::get(5)->as_int(), -5);
    // The one freed slot has been used up, so numbering goes on after 101.
    EXPECT_EQ(value_slots::add(&again), 102);
    value_slots::free_(0);  // ignored
    EXPECT_EQ(value_slots::get(0), nullptr);
    // Numbers outside 1 to the capacity, here 200, give a null pointer.
    EXPECT_EQ(value_slots::get(201), nullptr);
}

TEST_F(Ownership, AValueSlotCanTakeACopyOfAnotherSlot) {
    value_slots::init();
    Cell blk = *load("[1 2]");
    int32_t first = value_slots::add(&blk);
    // Fills slots 2 to 100, so that the next add has to grow the store.
    for (int32_t i = 1; i < 100; i++) value_slots::add(&shared_none_cell);
    // The source cell lies in the block that grows.
    int32_t copy = value_slots::add(value_slots::get(first));
    // The argument points into the store being enlarged, so add must not read it through a stale
    // address after the move.
    EXPECT_EQ(copy, 101);
    EXPECT_EQ(value_slots::get(copy)->data2, blk.data2);
}

}  // namespace
