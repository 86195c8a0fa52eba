// map! and hash!: making, path access, put, find and select, remove, copy,
// reflect, compare and mold, run from source text.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/series/map.hpp"
#include "tests/unit/eval_fixture.hpp"

using namespace zun;

namespace {

using eval_test::Case;

// Runs short source snippets through the evaluator and compares the molded result, or the id of
// the raised error, with the expected one. Most tests hand a table of code and result pairs to
// run_cases, which goes through Runner to reach the fixture's static helpers; a few loop by
// themselves, and one calls the key type check directly. The map cases pin down that keys keep
// their insertion order, even when removed and put back, and that maps find the same keys whether
// small or grown. The hash cases check that lookups follow the series as it is copied, sorted,
// trimmed or appended to.
class Map : public eval_test::EvalTest {};
class Hash : public eval_test::EvalTest {};

// The fixture's helpers are protected; the cases reach them through this.
struct Runner : eval_test::EvalTest {
    using EvalTest::fails;
    using EvalTest::run;
};

// A mismatch does not stop the loop, so one run reports each failing case, labelled with its
// source.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Runner::run(c.code), c.molded) << c.code;
}

TEST_F(Map, MakeAndTo) {
    // A repeated key replaces the value but keeps its first place: [a 1 b 2 a 3] gives a: 3 before
    // b: 2, length 2. An integer given to make asks for room only, so the map stays empty. The
    // word forms 'a, :b and c: all end up as the same kind of key, molded as a set-word.
    for (const Case& c : std::vector<Case>{
             {"mold/flat make map! [a 1 b 2]", "\"#[a: 1 b: 2]\""},
             {"mold/flat make map! [a 1 b 2 a 3]", "\"#[a: 3 b: 2]\""},
             {"length? make map! [a 1 b 2 a 3]", "2"},
             {"mold/flat make map! to paren! [x 1]", "\"#[x: 1]\""},
             {"mold/flat make map! make hash! [k v]", "\"#[k: v]\""},
             {"mold make map! 10", "\"#[]\""},
             {"mold make map! 0", "\"#[]\""},
             {"mold/flat to map! [a 1]", "\"#[a: 1]\""},
             {"m: make map! [a 1] n: make map! m n/a: 2 m/a", "1"},
             {"mold/flat make map! [\"s\" 1 3 4 1.5 5 #\"c\" 6]",
              "{#[\"s\" 1 3 4 1.5 5 #\"c\" 6]}"},
             {"mold/flat make map! ['a 1 :b 2 c: 3]", "\"#[a: 1 b: 2 c: 3]\""},
         })
        EXPECT_EQ(Runner::run(c.code), c.molded) << c.code;
}

TEST_F(Map, MakeErrors) {
    struct Fail {
        const char* code;
        ErrorId id;
    };
    // An integer is a size for make, so 10 works and -1 is out of range, but to has nothing to
    // convert it into. A block is refused as a key both while making and through a computed path.
    // Plain remove fails because a map needs /key to know what to take out.
    for (const Fail& f : std::vector<Fail>{
             {"make map! [a 1 b]", ErrorId::script_invalid_arg},
             {"make map! -1", ErrorId::script_out_of_range},
             {"to map! 3", ErrorId::script_bad_to_arg},
             {"make map! \"x\"", ErrorId::script_bad_to_arg},
             {"make map! [[1] 2]", ErrorId::script_invalid_path},
             {"m: make map! [] m/([1]): 2", ErrorId::script_invalid_path},
             {"remove make map! [a 1]", ErrorId::script_missing_arg},
             {"reflect make map! [a 1] 'spec", ErrorId::internal_not_done},
         })
        EXPECT_EQ(Runner::fails(f.code), f.id) << f.code;
}

TEST_F(Map, PathPutFindSelectRemove) {
    // Setting a key to none does not remove it: the length stays 1 and find still returns the key.
    // A removed key that is set again returns to its old place without a second entry, hence a
    // body of 4 cells, not 6. Select, put and paths ignore case unless /case is given, but
    // remove/key compares exactly: "ab" leaves "Ab" in place. A string key is copied on the way
    // in, so appending to s afterwards cannot change it.
    run_cases({
        {"m: make map! [a 1] m/a", "1"},
        {"m: make map! [a 1] m/b", "none"},
        {"m: make map! [a 1] m/b: 2 m/b", "2"},
        {"m: make map! [a 1] m/a: none length? m", "1"},
        {"m: make map! [a 1] m/a: none find m 'a", "a"},
        {"m: make map! [a 1] put m 'c 3", "3"},
        {"m: make map! [a 1] put m 'c 3 mold/flat m", "\"#[a: 1 c: 3]\""},
        {"m: make map! [a 1] select m 'a", "1"},
        {"m: make map! [a 1] select m 'z", "none"},
        {"m: make map! [a 1] find m 'z", "none"},
        {"m: make map! [a 1 b 2] remove/key m 'a length? m", "1"},
        {"m: make map! [a 1 b 2] remove/key m 'a select m 'a", "none"},
        {"m: make map! [a 1 b 2] remove/key m 'a m/a", "none"},
        {"m: make map! [a 1 b 2] remove/key m 'a mold/flat m", "\"#[b: 2]\""},
        {"m: make map! [a 1 b 2] remove/key m 'a m/a: 5 mold/flat m", "\"#[a: 5 b: 2]\""},
        {"m: make map! [a 1 b 2] remove/key m 'a m/a: 5 length? reflect m 'body", "4"},
        {"m: make map! [a 1] remove/key m 'zz length? m", "1"},
        {"m: make map! [\"Ab\" 1] select m \"ab\"", "1"},
        {"m: make map! [\"Ab\" 1] select/case m \"ab\"", "none"},
        {"m: make map! [\"Ab\" 1] put/case m \"ab\" 2 length? m", "2"},
        {"m: make map! [\"Ab\" 1] put m \"ab\" 2 length? m", "1"},
        {"m: make map! [\"Ab\" 1] remove/key m \"ab\" length? m", "1"},
        {"m: make map! [\"Ab\" 1] remove/key m \"Ab\" length? m", "0"},
        {"m: make map! [a 1] m/A", "1"},
        {"s: \"k\" m: make map! reduce [s 1] append s \"x\" select m \"k\"", "1"},
        {"m: make map! [a 1 b 2] length? clear m", "0"},
        {"m: make map! [a 1 b 2] clear m m/a: 3 mold/flat m", "\"#[a: 3]\""},
    });
}

// Each put allocates (the key's copy, the growing block and table), so under
// the collector stress build the table is rehashed while buffers move.
TEST_F(Map, GrowthWhileCollectingKeepsKeysAndOrder) {
    // In the second case the keys are 8 to 2400 in steps of 8. The loop removes 16 to 2400,
    // leaving 8 alone, then all 300 are put again with integers instead of strings: key 16 comes
    // from i = 2 and gives 2, and the order is still 8, 16, 24. In the hash, "150" and 150 are
    // different values, at 2 * 150 - 1 = 299 and at 300.
    run_cases({
        {"m: make map! [] repeat i 300 [put m form i i] "
         "reduce [length? m select m \"150\" select m \"301\" pick reflect m 'words 1 pick reflect m 'words 300]",
         "[300 150 none \"1\" \"300\"]"},
        {"m: make map! [] repeat i 300 [put m i * 8 form i] repeat i 299 [remove/key m i * 8 + 8] "
         "repeat i 300 [put m i * 8 i] reduce [length? m select m 16 copy/part reflect m 'words 3]",
         "[300 2 [8 16 24]]"},
        {"h: make hash! [] repeat i 300 [append h form i append h i] "
         "reduce [index? find h \"150\" index? find h 150 find h \"301\"]",
         "[299 300 none]"},
    });
}

// Integers 0 to 3 hash to 0 to 3, the smallest hashes; removed keys keep
// their places among them.
TEST_F(Map, SmallestHashesStayApartThroughRemoval) {
    // The second case removes 1 and 2 and must still find 0 and 3 around them. In the third, 3 is
    // removed and put back with a new value, and the words [2 3 1 0] show it in its original
    // second place. The hash holds 1 twice, at 3 and 5: find returns the first and find/last the
    // second.
    run_cases({
        {"m: make map! [0 a 1 b 2 c 3 d] reduce [m/0 m/1 m/2 m/3 length? m]", "[a b c d 4]"},
        {"m: make map! [0 a 1 b 2 c 3 d] remove/key m 1 remove/key m 2 reduce [m/0 m/1 m/2 m/3 length? m]",
         "[a none none d 2]"},
        {"m: make map! [2 c 3 d] put m 1 'b put m 0 'a remove/key m 3 put m 3 'e "
         "reduce [m/0 m/1 m/2 m/3 reflect m 'words]", "[a b c e [2 3 1 0]]"},
        {"h: make hash! [3 2 1 0 1] reduce [index? find h 0 index? find h 1 index? find/last h 1 index? find h 2]",
         "[4 3 5 2]"},
    });
}

// Maps of up to eight pairs walk their keys instead of hashing them: each
// case crosses that size, or removes, revives and copies on the walked side,
// with collections on the way.
TEST_F(Map, SmallMapsWalkTheirKeysUntilTheyTakeBuckets) {
    // The second case removes a while the map is small, grows it past eight, then sets a again: 12
    // keys are a, b and 1 to 10, with a still first. A recycle between removal and revival must
    // not lose the key's place. The grown copy leaves its source at one pair. Making from a block
    // keeps K and k as two keys, but a path ignores case and takes the earlier one, so [K 4 k 2]
    // gives 4 for both.
    run_cases({
        {"m: make map! [] repeat i 8 [put m i i] put m 9 9 reduce [length? m m/1 m/8 m/9]", "[9 1 8 9]"},
        {"m: make map! [a 1 b 2] remove/key m 'a repeat i 10 [put m i i] m/a: 5 "
         "reduce [length? m m/a copy/part reflect m 'words 3]",
         "[12 5 [a b 1]]"},
        {"m: make map! [a 1 b 2] remove/key m 'a recycle m/a: 3 reduce [length? m reflect m 'words]",
         "[2 [a b]]"},
        {"m: make map! [a 1] c: copy m repeat i 9 [put c i i] recycle reduce [length? m length? c c/a select m 1]",
         "[1 10 1 none]"},
        {"m: make map! [\"K\" 1 k 2 #\"k\" 3 K 4] reduce [length? m select m \"k\" select/case m \"k\" m/k]",
         "[4 1 none 2]"},
        {"m: make map! [K 4 k 2] reduce [m/k m/K length? m]", "[4 4 2]"},
        {"m: make map! [] repeat i 20 [put m form i i recycle] reduce [length? m select m \"20\" select m \"1\"]",
         "[20 20 1]"},
    });
}

// A map made from a block owns a copy of its cells: a change to either side
// does not show in the other.
TEST_F(Map, MadeFromABlockSharesNoCellsWithIt) {
    // In the first case b/2 changes the block's second cell to 10 and c is appended, while the map
    // still answers 1 for a and none for c; its length of 3 is a, b and d. The second case
    // overwrites a key's cell in the block, and the map still knows x. In the last, merging the
    // repeated a happens in the map alone: the block keeps all four cells.
    run_cases({
        {"b: [a 1 b 2] m: make map! b b/2: 10 append b [c 3] m/b: 20 m/d: 4 reduce [b m/a m/b m/c length? m]",
         "[[a 10 b 2 c 3] 1 20 none 3]"},
        {"b: reduce ['x 1 'y 2] m: make map! b change b 'z reduce [b m/x m/z]", "[[z 1 y 2] 1 none]"},
        {"b: [a 1] m: make map! b clear b reduce [b length? m m/a]", "[[] 1 1]"},
        {"b: [a 1 a 2] m: make map! b reduce [b length? m m/a]", "[[a 1 a 2] 1 2]"},
    });
}

TEST_F(Map, Reflect) {
    // Words come back plain, but the body gives them as set-words, one pair to a line. A removed
    // key is left out.
    run_cases({
        {"reflect make map! [a 1 \"s\" 2] 'words", "[a \"s\"]"},
        {"reflect make map! [a 1 \"s\" 2] 'values", "[1 2]"},
        {"reflect make map! [a 1 b 2] 'body", "[\n    a: 1\n    b: 2\n]"},
        {"m: make map! [a 1 b 2] remove/key m 'a reflect m 'words", "[b]"},
    });
}

TEST_F(Map, CopyAndCompare) {
    // A plain copy shares nested series, so appending to n/a shows through m/a; /deep copies them,
    // and /types only those of the named type. Adding a key to the copy never reaches the source.
    // Equality ignores the order of pairs, and the case of string keys unless it is strict-equal?.
    run_cases({
        {"m: make map! [a [1]] n: copy m append n/a 2 m/a", "[1 2]"},
        {"m: make map! [a [1]] n: copy/deep m append n/a 2 m/a", "[1]"},
        {"m: make map! [a 1] n: copy m n/b: 2 length? m", "1"},
        {"m: make map! [a \"x\"] n: copy/types m string! append n/a \"y\" m/a", "\"x\""},
        {"equal? make map! [a 1 b 2] make map! [b 2 a 1]", "true"},
        {"equal? make map! [a 1 b 2] make map! [a 1]", "false"},
        {"equal? make map! [a 1] make map! [a 2]", "false"},
        {"equal? make map! [] make map! []", "true"},
        {"equal? make map! [\"a\" 1] make map! [\"A\" 1]", "true"},
        {"strict-equal? make map! [\"a\" 1] make map! [\"A\" 1]", "false"},
        {"m: make map! [a 1] same? m m", "true"},
        {"same? make map! [a 1] make map! [a 1]", "false"},
        {"equal? make map! [a 1] [a 1]", "false"},
    });
}

TEST_F(Map, MoldAndForm) {
    // The results are strings that are molded once more, so line breaks show as ^/. Those with a
    // quote or with three or more line breaks come in braces, the others in quotes: one pair has
    // two breaks, two pairs have three. /only drops the brackets and the indent. A map that holds
    // itself prints #[...] at the inner place instead of recursing.
    run_cases({
        {"mold make map! [a 1 b 2]", "{#[^/    a: 1^/    b: 2^/]}"},
        {"mold/flat make map! [a 1 b 2]", "\"#[a: 1 b: 2]\""},
        {"mold/only make map! [a 1 b 2]", "\"a: 1^/b: 2\""},
        {"form make map! [a 1 b \"x\"]", "{a: 1^/b: \"x\"}"},
        {"mold reduce [make map! [a 1]]", "\"[#[^/    a: 1^/]]\""},
        {"n: make map! [] n/k: make map! [a 1] mold n",
         "{#[^/    k: #[^/        a: 1^/    ]^/]}"},
        {"m: make map! [a 1] m/b: m mold/flat m", "\"#[a: 1 b: #[...]]\""},
        {"m: make map! [a 1 b 2] remove/key m 'b mold/flat m", "\"#[a: 1]\""},
        {"mold make map! [a: 1]", "\"#[^/    a: 1^/]\""},
        {"length? make map! [a: 1 b: 2]", "2"},
    });
}

TEST_F(Map, ValidKeyTypes) {
    for (uint32_t type : {TYPE_STRING, TYPE_WORD, TYPE_INTEGER, TYPE_DATE, TYPE_POINT3D})
        EXPECT_TRUE(map::valid_key_type_q(type)) << type;
    // A block is also what MakeErrors sees refused as a key.
    for (uint32_t type : {TYPE_BLOCK, TYPE_NONE, TYPE_LOGIC, TYPE_OBJECT, TYPE_MAP})
        EXPECT_FALSE(map::valid_key_type_q(type)) << type;
}

TEST_F(Hash, MakeToCopyMold) {
    // Select returns the value after the match, so after the sort into a b c, selecting a gives b:
    // lookups must use the new positions. The same holds after trim drops the none. Copying from
    // next h takes only the part from there on. A copy has its own lookup: b appended to c is
    // found in c and not in h.
    run_cases({
        {"mold make hash! [a 1 b 2]", "\"make hash! [a 1 b 2]\""},
        {"select make hash! [a 1 b 2] 'b", "2"},
        {"h: to hash! to paren! [x y z] select h 'y", "z"},
        {"type? to hash! to paren! [x y z]", "hash!"},
        {"h: make hash! 10 append h [p q] select h 'p", "q"},
        {"h: make hash! [a 1] c: copy h append c [b 2] select h 'b", "none"},
        {"h: make hash! [a 1] c: copy h append c [b 2] select c 'b", "2"},
        {"type? copy/deep make hash! [a [1]]", "hash!"},
        {"h: make hash! [a 1 b 2] select copy next h 'b", "2"},
        {"h: make hash! [a 1] c: make hash! h append c [b 2] select c 'b", "2"},
        {"h: to hash! make map! [a 1] select h 'a", "1"},
        {"h: make hash! [c b a] sort h select h 'a", "b"},
        {"h: make hash! [c none b] trim h find h 'b", "make hash! [b]"},
        {"mold/only make hash! [1 2]", "\"1 2\""},
    });
}

TEST_F(Hash, RandomIsNotSupported) {
    // count_ lies past the last error id, so this asks for some error without fixing which.
    EXPECT_NE(Runner::fails("random make hash! [1 2 3]"), ErrorId::count_);
}

}  // namespace
