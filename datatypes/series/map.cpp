/*
 * Stores a map! as a flat run of key and value cells with a hash table over the keys, and builds
 * hash! as a block whose cells are indexed by a table of their own. Map reads go through lookup
 * and live_at, writes through set_key and, for a new key, add_entry, and walks through next_live.
 * A removed entry keeps its place with a zero header in its value cell, so live entries are
 * counted by the table and not by the cells. Allocation can move cell buffers, so code holds node
 * ids and positions, reads cells anew, and pushes values it still needs on the value stack.
 */
#include "datatypes/series/map.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/hashtable.hpp"
#include "core/memory.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"

namespace zun::map {

namespace {

using stack::StackScope;

// Cells of a node: good until the next allocation.
inline Cell* entries(NodeId node) { return memory::buffer_of(node)->head_cell(); }
// Cells are 16 bytes, hence the shift by 4. For a map this counts keys, values and removed entries
// alike: three pairs with one removed still give 6, while count gives 2.
inline int32_t cell_count(NodeId node) { return int32_t(memory::buffer_of(node)->used() >> 4); }

// prepare_key_for stores these four kinds as set-words, so they share one form of key. Refinements
// and issues are not among them and keep their own type.
bool word_key_q(uint32_t type) {
    return type == TYPE_WORD || type == TYPE_SET_WORD || type == TYPE_LIT_WORD ||
           type == TYPE_GET_WORD;
}

// Keys whose content lies in a buffer, which prepare_key_for must copy. A series type added to
// valid_key_type_q has to be added here too, or the map would share its buffer with the caller.
bool series_key_q(uint32_t type) {
    switch (type) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_BINARY: case TYPE_TAG:
        case TYPE_EMAIL: case TYPE_REF:
            return true;
        default:
            return false;
    }
}

// same wins over case_ when both are given.
int lookup_op(bool case_, bool same) {
    return same ? COMP_SAME : case_ ? COMP_STRICT_EQUAL : COMP_EQUAL;
}

// The key's position in the map's block, or -1 (removed entries included).
int32_t lookup(const Cell* map, const Cell* key, int op) {
    const Cell k = *key;
    // The answer counts cells, so a key's position is even and its value is at position + 1; the
    // third entry gives 4. As a removed entry is found too, callers pass the result to live_at
    // before using the value.
    Cell* hit = hashtable::find(map->data3, &k, 0, 1, op, false, false);
    if (!hit) return -1;
    return int32_t(hit - entries(map->data2));
}

// Takes the -1 of a failed lookup as well, so a result can be tested without a check of its own.
bool live_at(NodeId node, int32_t pos) {
    return pos >= 0 && pos + 1 < cell_count(node) && entries(node)[pos + 1].header != 0;
}

// The first live entry at or after pos, or -1.
int32_t next_live(NodeId node, int32_t pos) {
    // pos must be even, or values would be taken for keys. Walks go on from the answer + 2, and an
    // empty map gives -1 at once.
    for (; pos + 1 < cell_count(node); pos += 2)
        if (entries(node)[pos + 1].header != 0) return pos;
    return -1;
}

Cell datatype_of(uint32_t type) { return make_cell(TYPE_DATATYPE, type); }

}  // namespace

// Appends a pair for a key that find_key has just missed; spot is what that search filled in, so
// the table must not change between the two calls. The answer points at the value cell and holds
// until the next allocation.
Cell* add_entry(const Cell* map, const Cell* key, const Cell* value, const Cell* path, const hashtable::Spot& spot) {
    const Cell m = *map;
    StackScope scope;
    Cell* map_slot = stack::push(&m);
    Cell* key_slot = stack::push(key);
    Cell* value_slot = stack::push(value);
    // The key is prepared in its stack slot, because copying a series key allocates. It also comes
    // before the cells grow, so a refused key type leaves the map unchanged.
    prepare_key_for(key_slot, path ? path : map_slot);
    support::reserve_bytes(m.data2, 32);
    // The reserve has moved the tail on by two cells, which are the new pair. A map of 6 cells now
    // has 8, and the key goes to 6 and the value to 7.
    int32_t at = cell_count(m.data2) - 2;
    entries(m.data2)[at] = *key_slot;
    entries(m.data2)[at + 1] = *value_slot;
    hashtable::put_at(m.data3, entries(m.data2) + at, spot);
    return entries(m.data2) + at + 1;
}

namespace {

// Sets a key (adding or reviving its entry); answers nothing.
void set_key(const Cell* map, const Cell* key, const Cell* value, const Cell* path, bool case_) {
    const Cell m = *map, k = *key;
    Cell v = *value;
    v.header &= ~NEW_LINE_FLAG;
    // The look-up allocates nothing: the values need holding only for a new key.
    hashtable::Spot spot;
    // The search finds removed entries too. A hit changes the value only: the key stays as it was
    // first stored, so setting without case keeps the old spelling.
    Cell* hit = hashtable::find_key(m.data3, &k, case_ ? COMP_STRICT_EQUAL : COMP_EQUAL, &spot);
    if (hit) {
        Cell* cell = hit + 1;
        // A zero header marks a removed entry, so this write revives it and the table must count
        // it again. Without this, count would fall short of what next_live walks.
        if (cell->header == 0) hashtable::table_of(m.data3)->size++;
        *cell = v;
        return;
    }
    add_entry(&m, &k, &v, path, spot);
}

Cell none_result(Cell* series) {
    *series = make_cell(TYPE_NONE);
    return *series;
}

using string::append_ascii;

// The entries of a map: key, space, value per live entry. indent: each pair on
// its own line, indented to the level, a line feed after each; otherwise the
// separator (a line feed, or a space with flat) goes between pairs.
int mold_entries(const Cell* map, Cell* buffer, bool only, bool all, bool flat, Cell* arg,
                 int part, bool indent, int level, bool opening_line_feed) {
    // part is the room left and is lowered by each piece written; the remainder is the answer. It
    // ends the walk early only when arg is given, and the test is made between pairs, so it can go
    // below zero.
    const Cell m = *map;
    if (count(&m) == 0) return part;
    bool indenting = indent && !flat && !only;
    const char* separator = flat ? " " : "\n";
    if (!flat && opening_line_feed && !only) part -= append_ascii(buffer, "\n");
    // Marks the map as being walked, so that a map holding itself meets mold_cycle_marker in the
    // nested call instead of recursing without end.
    cycles::Guard walking(m.data2);
    for (int32_t pos = next_live(m.data2, 0); pos >= 0; pos = next_live(m.data2, pos + 2)) {
        if (arg && part < 1) break;
        if (indenting) part = support::mold_indent(buffer, level, part);
        Cell key = entries(m.data2)[pos];
        key.header &= ~NEW_LINE_FLAG;
        part = actions::mold_direct(&key, buffer, false, all, flat, arg, part, level);
        part -= append_ascii(buffer, " ");
        Cell value = entries(m.data2)[pos + 1];
        part = actions::mold_direct(&value, buffer, false, all, flat, arg, part, level);
        // With indenting, the last pair gets a line feed too, as the closing bracket goes on the
        // next line. Otherwise the look ahead skips removed entries, so two live pairs molded flat
        // give "a: 1 b: 2" with no space at the end.
        if (indenting || next_live(m.data2, pos + 2) >= 0) part -= append_ascii(buffer, separator);
    }
    return part;
}

bool equality_code_q(int op) {
    return op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL ||
           op == COMP_SAME || op == COMP_FIND;
}

// Equal (0) or not (1) as the entries of map 1 are found in map 2.
int compare_entries(const Cell* m1, const Cell* m2, int op) {
    cycles::Guard walking1(m1->data2);
    cycles::Guard walking2(m2->data2);
    for (int32_t pos = next_live(m1->data2, 0); pos >= 0; pos = next_live(m1->data2, pos + 2)) {
        Cell key = entries(m1->data2)[pos];
        // A strict match has at most one place to look, so one lookup settles the key. The other
        // codes may meet several keys of map 2 that differ only in case, and one with an equal
        // value is enough.
        if (op == COMP_STRICT_EQUAL) {
            int32_t at = lookup(m2, &key, COMP_STRICT_EQUAL);
            if (!live_at(m2->data2, at)) return 1;
            Cell a = entries(m1->data2)[pos + 1], b = entries(m2->data2)[at + 1];
            if (actions::compare_direct(&a, &b, COMP_STRICT_EQUAL) != 0) return 1;
            continue;
        }
        // Every key of map 2 that matches without case; positions first, as
        // comparing values may walk other tables.
        std::vector<int32_t> candidates;
        // find_next continues the search begun by find, so the hits are gathered before
        // compare_direct can start another search.
        Cell* hit = hashtable::find(m2->data3, &key, 0, 1, COMP_EQUAL, false, false);
        while (hit) {
            candidates.push_back(int32_t(hit - entries(m2->data2)));
            hit = hashtable::find_next(m2->data3, &key, COMP_EQUAL);
        }
        bool matched = false;
        for (int32_t at : candidates) {
            if (!live_at(m2->data2, at)) continue;
            Cell a = entries(m1->data2)[pos + 1], b = entries(m2->data2)[at + 1];
            if (actions::compare_direct(&a, &b, COMP_EQUAL) == 0) {
                matched = true;
                break;
            }
        }
        if (!matched) return 1;
    }
    return 0;
}

// The block counts from its head: 6 cells with the head at 2 give n = 4, and the keys checked are
// cells 2 and 4. An odd length is refused before anything is made.
Cell* make_from_block(const Cell* spec) {
    const Cell s = *spec;
    int32_t n = block::length_from_head(&s);
    if (n % 2) support::fire_error(ErrorId::script_invalid_arg, &s);
    // Keys are checked before the table indexes them.
    int32_t head = std::max(block::head_index(&s), 0);
    for (int32_t i = 0; i < n; i += 2) {
        uint32_t type = entries(s.data2)[head + i].type();
        if (valid_key_type_q(type)) continue;
        Cell datatype = datatype_of(type);
        support::fire_error(ErrorId::script_invalid_path, &shared_none_cell, &datatype);
    }
    // The clone becomes the map's own storage, so the cells of the spec block are left as they
    // are.
    Cell* made = block::clone(&s, false, false);
    return make_at(made, made, 0);
}

// make and to differ only for a number: make takes it as the room for that many pairs, while to
// refuses it.
Cell* make_spec(Cell* spec, bool from_to) {
    switch (spec->type()) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH:
            return make_from_block(spec);
        case TYPE_INTEGER: case TYPE_FLOAT: {
            Cell datatype = datatype_of(TYPE_MAP);
            if (from_to) support::fire_error(ErrorId::script_bad_to_arg, &datatype, spec);
            int32_t n = support::to_int_checked(spec);
            if (n < 0) support::fire_error(ErrorId::script_out_of_range, spec);
            Cell* made = stack::push_cell();
            *made = make_cell(TYPE_NONE);
            // The doubling is done in 64 bits so it can't overflow, then limited: 0x0FFFFFFF cells
            // of 16 bytes still stay below 2^32 bytes. A request for 10 pairs passes 20.
            return make_at(made, nullptr, int32_t(std::min<int64_t>(int64_t(n) * 2, 0x0FFFFFFF)));
        }
        case TYPE_MAP: {
            Cell* made = stack::push_cell();
            *made = make_cell(TYPE_NONE);
            return copy(spec, made, nullptr, false, nullptr);
        }
        default: {
            Cell datatype = datatype_of(TYPE_MAP);
            support::fire_error(ErrorId::script_bad_to_arg, &datatype, spec);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- routines

int32_t count(const Cell* map) { return int32_t(hashtable::table_of(map->data3)->size); }

// block!, map! and none!, among others, are refused as keys. Both make_from_block and
// prepare_key_for rely on this list.
bool valid_key_type_q(uint32_t type) {
    switch (type) {
        case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_BINARY: case TYPE_TAG:
        case TYPE_EMAIL: case TYPE_REF: case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD:
        case TYPE_GET_WORD: case TYPE_CHAR: case TYPE_INTEGER: case TYPE_FLOAT:
        case TYPE_REFINEMENT: case TYPE_ISSUE: case TYPE_PAIR: case TYPE_PERCENT: case TYPE_TUPLE:
        case TYPE_TIME: case TYPE_DATE: case TYPE_MONEY: case TYPE_POINT2D: case TYPE_POINT3D:
            return true;
        default:
            return false;
    }
}

// The form with one argument that register_type hands to the hash table; with no path to name, its
// error shows none instead.
void prepare_key(Cell* key) { prepare_key_for(key, nullptr); }

namespace {
// A string-like key's own copy from its head on, as copy makes it (the key
// cell stays reachable through the caller's stack slot while it allocates).
void copy_text_key(Cell* key) {
    const auto [_, count, unit] = string::units_from_head(key);
    // An empty key still gets room for one unit, and its tail then equals its head.
    const NodeId node = memory::alloc_series(std::max<uint32_t>(count, 1), unit, 0);
    memory::SeriesBuffer* dst = memory::buffer_of(node);
    // read again: the allocation may have moved the key's buffer
    std::memcpy(dst->head_ptr(), string::units_from_head(key).p, size_t(count) * unit);
    dst->tail = dst->head + count * unit;
    *key = make_cell(key->type(), 0, node, 0);
}
}  // namespace

// Brings a key into its stored form in place, or fires an error for a type that can't be a key.
// The copies below cut a series key off from the caller's series, as a later change to that one
// would leave the table with an entry under the old content. The cell must be reachable by the
// collector, since copying allocates.
void prepare_key_for(Cell* key, const Cell* path) {
    uint32_t type = key->type();
    if (!valid_key_type_q(type)) {
        Cell datatype = datatype_of(type);
        support::fire_error(ErrorId::script_invalid_path, path ? path : &shared_none_cell,
                            &datatype);
    }
    key->header &= ~NEW_LINE_FLAG;
    if (word_key_q(type)) {
        key->set_type(TYPE_SET_WORD);
    } else if (type != TYPE_BINARY && series_key_q(type)) {
        copy_text_key(key);
    } else if (series_key_q(type)) {
        StackScope scope;
        // Set to none before the copy allocates, so the slot holds a valid value if the collector
        // runs.
        Cell* copied = stack::push_cell();
        *copied = make_cell(TYPE_NONE);
        actions::copy_direct(key, copied, nullptr, false, nullptr);
        *key = *copied;
        key->header &= ~NEW_LINE_FLAG;
    }
}

// Turns the cell into a map! over blk's own node when blk is a block, or over new cells with room
// for n otherwise. The node is taken over without copying and from its first cell, whatever blk's
// head is, so the caller must not go on using it as a block.
Cell* make_at(Cell* cell, const Cell* blk, int32_t n) {
    uint32_t line = cell->header & NEW_LINE_FLAG;  // a loaded map keeps its place on a line
    NodeId node;
    if (blk && block::any_block_q(blk->type())) {
        node = blk->data2;
        Cell* cells = entries(node);
        for (int32_t i = 0; i < cell_count(node); i++) cells[i].header &= ~NEW_LINE_FLAG;
    } else {
        node = memory::alloc_cells(uint32_t(std::max(n, 2)));
    }
    *cell = make_cell(TYPE_BLOCK, 0, node, 0);  // reachable while the table is made
    // A block's pairs are all there is (a record keeps its size); a room
    // asked for keeps a spare pair and at least four.
    const int32_t pairs = blk ? std::max(cell_count(node), n) / 2 : std::max(n / 2 + 1, 4);
    // A block of 6 cells with n = 0 gives 3 pairs. Without a block, n = 20 gives 11 and n = 0
    // gives 4.
    NodeId table = hashtable::make(uint32_t(pairs), node, hashtable::KIND_MAP, 0);
    *cell = make_cell(TYPE_MAP | line, 0, node, table);
    return cell;
}

// Takes the pairs from the block's head on; a key that is already there gets the new value. An odd
// length is refused before the first pair is set, but key types are checked as pairs are added, so
// pairs before a refused key stay in the map.
Cell* extend(Cell* map, const Cell* blk, bool case_) {
    const Cell m = *map, b = *blk;
    int32_t n = block::length_from_head(&b);
    if (n % 2) support::fire_error(ErrorId::script_invalid_arg, &b);
    StackScope scope;
    Cell* map_slot = stack::push(&m);
    stack::push(&b);
    int32_t head = std::max(block::head_index(&b), 0);
    for (int32_t i = 0; i < n; i += 2) {
        Cell key = entries(b.data2)[head + i], value = entries(b.data2)[head + i + 1];
        set_key(map_slot, &key, &value, map_slot, case_);
    }
    return map;
}

// An odd last cell is ignored: n = 5 sets the pairs at 0 and 2. The cells must lie where
// allocation doesn't move them, as set_key may allocate between pairs.
Cell* extend_cells(Cell* map, const Cell* cells, int32_t n, bool case_) {
    for (int32_t i = 0; i + 1 < n; i += 2) set_key(map, &cells[i], &cells[i + 1], map, case_);
    return map;
}

// Leaves exactly one new cell on the stack, a block! of the live pairs. Keys stay set-words here
// and carry the line flag, so that each pair starts a line.
Cell* push_body(const Cell* map) {
    const Cell m = *map;
    Cell* slot = stack::push(&m);
    Cell* body = block::push_new(count(&m) * 2);
    for (int32_t pos = next_live(m.data2, 0); pos >= 0; pos = next_live(m.data2, pos + 2)) {
        Cell key = entries(m.data2)[pos], value = entries(m.data2)[pos + 1];
        key.header |= NEW_LINE_FLAG;
        block::append_cell(body, &key);
        block::append_cell(body, &value);
    }
    *slot = *body;
    // The block was built one slot above the held map. It moves down over the map and the top is
    // cut back to just after it.
    stack::g_top = slot + 1;
    return slot;
}

Cell* push_copy(const Cell* value) { return stack::push(value); }

// Gives the next cells to n words. The cursor is a copy of the map whose data1 counts cells, not
// pairs: even is a key, odd a value. With three words and one pair, the words get key, value and
// none, and the answer is true; the next step sets them all to none and answers false.
bool foreach_step(Cell* cursor, const Cell* words, int32_t n) {
    bool took = false;
    const int32_t first = block::head_index(words);
    for (int32_t i = 0; i < n; i++) {
        Cell word = *block::cell_at(words, first + i);
        const uint32_t t = word.type();
        if (t != TYPE_WORD && t != TYPE_SET_WORD && t != TYPE_LIT_WORD && t != TYPE_GET_WORD)
            support::fire_error(ErrorId::script_invalid_arg, &word);
        // Re-read each time: setting a word may run code that changes the map.
        const NodeId node = cursor->data2;
        int32_t pos = int32_t(cursor->data1);
        // Removed entries are skipped only at an even position, so a key and its value are not
        // torn apart when the words end between them.
        while (pos % 2 == 0 && pos + 1 < cell_count(node) && entries(node)[pos + 1].header == 0)
            pos += 2;
        Cell value = make_cell(TYPE_NONE);
        if (pos < cell_count(node)) {
            value = entries(node)[pos++];
            value.header &= ~NEW_LINE_FLAG;
            if (value.is(TYPE_SET_WORD)) value.set_type(TYPE_WORD);
            took = true;
        }
        // Saved before the word is set, since code run by the setting may look at or move on from
        // this cursor.
        cursor->data1 = uint32_t(pos);
        word::set_value(&word, &value);
    }
    return took;
}

// ---------------------------------------------------------------- actions

Cell* make(Cell*, Cell* spec, int) { return make_spec(spec, false); }
Cell* to(Cell*, Cell* spec, int) { return make_spec(spec, true); }

// The answer replaces the map in value: body gives pairs, words the keys, values the values, and
// other fields fire an error. Set-word keys come back as plain words in words, but not in body.
void reflect(Cell* value, uint32_t field_symbol) {
    auto is = [field_symbol](sym::Name name) {
        return symbol::canonical(field_symbol) == symbol::canonical(sym::id(name));
    };
    const Cell m = *value;
    StackScope scope;
    if (is(sym::body)) {
        *value = *push_body(&m);
        return;
    }
    bool values = is(sym::values);
    if (!values && !is(sym::words)) support::fire_error(ErrorId::internal_not_done);
    stack::push(&m);
    Cell* result = block::push_new(count(&m));
    for (int32_t pos = next_live(m.data2, 0); pos >= 0; pos = next_live(m.data2, pos + 2)) {
        Cell cell = entries(m.data2)[pos + (values ? 1 : 0)];
        cell.header &= ~NEW_LINE_FLAG;
        if (!values && cell.is(TYPE_SET_WORD)) cell.set_type(TYPE_WORD);
        block::append_cell(result, &cell);
    }
    *value = *result;
}

int form(Cell* value, Cell* buffer, Cell* arg, int part) {
    if (interpreter::mold_cycle_marker(value, buffer, &part, false)) return part;
    return mold_entries(value, buffer, false, false, false, arg, part, false, 0, false);
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part,
         int indent) {
    if (interpreter::mold_cycle_marker(value, buffer, &part, true)) return part;
    // Room is reserved ahead only when there is no limit, as a limited mold may stop long before
    // the end.
    if (!arg) block::reserve_for_mold(buffer, value->data2, 0);
    if (!only) part -= append_ascii(buffer, "#[");
    bool wrote = count(value) > 0;
    part = mold_entries(value, buffer, only, all, flat, arg, part, true, indent + 1, true);
    if (only) return part;
    // The last pair ended with a line feed, so the bracket needs its own indent. An empty map
    // wrote none and closes on the same line as "#[]".
    if (wrote && indent > 0 && !flat) part = support::mold_indent(buffer, indent, part);
    return part - append_ascii(buffer, "]");
}

// Reads when value is null and sets otherwise. A read answers a pointer into the map's cells, to
// be used before the next allocation; a missing or removed key gives the shared none.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int,
                bool case_, bool, bool, bool) {
    if (!value) {
        int32_t pos = lookup(parent, element, case_ ? COMP_STRICT_EQUAL : COMP_EQUAL);
        if (!live_at(parent->data2, pos)) return &shared_none_cell;
        return entries(parent->data2) + pos + 1;
    }
    set_key(parent, element, value, path, case_);
    return value;
}

// Answers 0 for equal and non-zero for different, except for the sort codes, which order maps by
// node number and never by content.
int compare(Cell* value1, Cell* value2, int op) {
    if (!value2->is(TYPE_MAP)) return COMPARE_UNCOMPARABLE;
    NodeId n1 = value1->data2, n2 = value2->data2;
    if (op == COMP_SORT || op == COMP_CASE_SORT) return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
    if (!equality_code_q(op)) return COMPARE_UNCOMPARABLE;
    if (n1 == n2 && value1->data1 == value2->data1) return 0;
    if (op == COMP_SAME) return -1;
    // Map 1 is already being walked further up, so going in again would not end. The two count as
    // equal here only if map 2 is being walked as well.
    if (cycles::find(n1)) return cycles::find(n2) ? 0 : -1;
    int32_t c1 = count(value1), c2 = count(value2);
    // With the counts known to be equal, compare_entries has to look in one direction only.
    if (c1 != c2) return 1;
    if (c1 == 0) return 0;
    const Cell m1 = *value1, m2 = *value2;
    StackScope scope;
    stack::push(&m1);
    stack::push(&m2);
    return compare_entries(&m1, &m2, op);
}

// Table and cells are emptied together, as the table refers to places in those cells. The buffer
// itself is kept.
Cell* clear(Cell* series) {
    hashtable::clear(series->data3);
    memory::SeriesBuffer* b = memory::buffer_of(series->data2);
    b->tail = b->head;
    return series;
}

// Clones the cells, then copies the table over them. With types given, the clone is shallow and
// copy_values_in_place then copies the values of those types; without types, deep is left to the
// clone.
Cell* copy(Cell* value, Cell* result, Cell*, bool deep, Cell* types) {
    const Cell source = *value;
    if (!result) result = value;
    StackScope scope;
    stack::push(&source);
    bool walk = deep && types;
    if (walk && cycles::find(source.data2)) support::fire_error(ErrorId::internal_no_cycle);
    struct Pop {
        bool on;
        ~Pop() { if (on) cycles::pop(); }
    } pop{walk};
    if (walk) cycles::push(source.data2);
    // The clone starts at cell 0 so that each entry keeps its position, which the copied table
    // depends on.
    const Cell whole = make_cell(TYPE_BLOCK, 0, source.data2, 0);
    Cell* made = block::clone(&whole, deep && !types, true);
    NodeId table = hashtable::copy(source.data3, made->data2);
    *made = make_cell(TYPE_MAP, 0, made->data2, table);
    if (types) {
        NodeId node = made->data2;
        // Starts at 1 in steps of 2, so only values are touched: 1, 3 and 5 in a map of 6 cells.
        // Keys must stay as the table indexed them.
        block::copy_values_in_place(node, 1, cell_count(node), 2, types, deep);
    }
    *result = *made;
    return result;
}

// Answers the stored key, not the position or the value, and none when there is no live entry. The
// answer overwrites the map's own cell, so everything is read from it first.
Cell* find(Cell* series, Cell* value, Cell*, bool, bool case_, bool same, bool, Cell*, Cell*,
           bool, bool, bool, bool) {
    int32_t pos = lookup(series, value, lookup_op(case_, same));
    if (!live_at(series->data2, pos)) {
        none_result(series);
        return series;
    }
    Cell key = entries(series->data2)[pos];
    key.header &= ~NEW_LINE_FLAG;
    if (key.is(TYPE_SET_WORD)) key.set_type(TYPE_WORD);
    *series = key;
    return series;
}

int length_q(Cell* series) { return count(series); }

// The value is copied first because it is also the answer, and the map's cell is overwritten with
// it. With no path to pass, an error about the key names the map.
Cell* put(Cell* series, Cell* key, Cell* value, bool case_) {
    const Cell v = *value;
    set_key(series, key, &v, nullptr, case_);
    *series = v;
    return series;
}

// The key must match with case, so a text key "A" doesn't remove "a". A key that is missing or
// already removed changes nothing.
Cell* remove(Cell* series, Cell*, Cell* key) {
    if (!key) support::fire_error(ErrorId::script_missing_arg);
    int32_t pos = lookup(series, key, COMP_STRICT_EQUAL);
    if (live_at(series->data2, pos))
        hashtable::remove_cell(series->data3, entries(series->data2) + pos);
    return series;
}

Cell* select(Cell* series, Cell* value, Cell*, bool, bool case_, bool same, bool, Cell*,
             Cell*, bool, bool) {
    int32_t pos = lookup(series, value, lookup_op(case_, same));
    if (!live_at(series->data2, pos)) {
        none_result(series);
        return series;
    }
    *series = entries(series->data2)[pos + 1];
    return series;
}

void register_type() {
    hashtable::set_prepare_key(&prepare_key);
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(&make), E, own<A_REFLECT>(&reflect), own<A_TO>(&to),
        /*  5 */ own<A_FORM>(&form), own<A_MOLD>(&mold), own<A_EVAL_PATH>(&eval_path), E,
        /*  9 */ own<A_COMPARE>(&compare), E, E, E, E, E,
        /* 15 */ E, E, E, E, E, E, E, E,
        /* 23 */ E, E, E, E, E, E, own<A_CLEAR>(&clear), own<A_COPY>(&copy),
        /* 31 */ own<A_FIND>(&find), E, E, E, E, own<A_LENGTH_Q>(&length_q), E, E,
        /* 39 */ E, E, own<A_PUT>(&put), own<A_REMOVE>(&remove), E, own<A_SELECT>(&select), E, E,
        /* 47 */ E, E, E, E, E, E, E, E,
        /* 55 */ E, E, E, E, E, E, E, E);
    registry::register_type(TYPE_MAP, 0, "map!", slots);
}
}  // namespace zun::map

namespace zun::hash {

namespace {

inline int32_t cell_count(NodeId node) { return int32_t(memory::buffer_of(node)->used() >> 4); }

// A block cell on the value stack becomes a hash! with a new table over it.
Cell* index_cells(Cell* made) {
    NodeId node = made->data2;
    // Sized by cells and not by pairs, as in a hash! each cell can be looked up; an empty one
    // still asks for room for one.
    NodeId table = hashtable::make(uint32_t(std::max(cell_count(node), 1)), node,
                                   hashtable::KIND_HASH, 0);
    *made = make_cell(TYPE_HASH, made->data1, node, table);
    return made;
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int type) {
    switch (spec->type()) {
        case TYPE_INTEGER: case TYPE_FLOAT: {
            int32_t n = support::to_int_checked(spec);
            return index_cells(block::push_new(std::max(n, 1)));
        }
        case TYPE_BLOCK: {
            Cell* made = stack::push_cell();
            *made = make_cell(TYPE_NONE);
            block::copy(spec, made, nullptr, false, nullptr);
            // Writing the bare type drops flags that the copied cell carried, and a zero data1
            // puts the head on the first cell.
            made->header = TYPE_BLOCK;
            made->data1 = 0;
            return index_cells(made);
        }
        case TYPE_HASH: {
            Cell* made = stack::push_cell();
            *made = make_cell(TYPE_NONE);
            return copy(spec, made, nullptr, false, nullptr);
        }
        default:
            return to(proto, spec, type);
    }
}

Cell* to(Cell* proto, Cell* spec, int) {
    if (spec->is(TYPE_HASH)) {
        Cell* made = stack::push_cell();
        *made = make_cell(TYPE_NONE);
        return copy(spec, made, nullptr, false, nullptr);
    }
    if (spec->is(TYPE_MAP)) {
        // The map's keys and values become neighbouring cells of the hash!, with removed entries
        // left out.
        Cell* body = map::push_body(spec);
        body->header = TYPE_BLOCK;
        return index_cells(body);
    }
    Cell* made = block::to(proto, spec, TYPE_BLOCK);
    made->header = TYPE_BLOCK;
    return index_cells(made);
}

int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part,
         int indent) {
    if (!only) {
        string::append_c_string(buffer, "make hash! ");
        // "make hash! " is 11 characters long, so this number has to change with the text.
        part -= 11;
    }
    return block::mold(value, buffer, only, all, flat, arg, part, indent);
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    const Cell source = *value;
    if (!result) result = value;
    stack::StackScope scope;
    stack::push(&source);
    Cell* made = stack::push_cell();
    *made = make_cell(TYPE_NONE);
    block::copy(value, made, part, deep, types);
    NodeId node = made->data2;
    // The table can be copied only if every cell keeps its position and value. From a head at 2 in
    // a hash! of 5 cells, the copy has 3 cells and old cell 2 becomes cell 0, so a new table is
    // built; deep copying replaces values and needs one too.
    bool whole = block::head_index(&source) == 0 && !part && !deep && !types && source.data3;
    NodeId table = whole ? hashtable::copy(source.data3, node)
                         : hashtable::make(uint32_t(std::max(cell_count(node), 1)), node,
                                           hashtable::KIND_HASH, 0);
    *made = make_cell(TYPE_HASH, 0, node, table);
    *result = *made;
    return result;
}

// block! sort and trim rebuild a hash!'s table themselves.
Cell* sort(Cell* series, bool case_, Cell* skip, Cell* compare, Cell* part, bool all,
           bool reverse, bool stable) {
    return block::sort(series, case_, skip, compare, part, all, reverse, stable);
}

Cell* trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with) {
    return block::trim(series, head, tail, auto_, lines, all, with);
}

// TYPE_BLOCK is the parent that the inherited slots take their actions from. The order of the
// slots is fixed by action number, so an action must go in at its own place.
void register_type() {
    static const SlotTable slots = make_slots(
        /*  1 */ own<A_MAKE>(&make), E, inherit<A_REFLECT>(), own<A_TO>(&to), inherit<A_FORM>(),
        /*  6 */ own<A_MOLD>(&mold), inherit<A_EVAL_PATH>(), E, inherit<A_COMPARE>(), E, E, E, E,
        /* 14 */ E, E, E, E, E, E, E, E,
        /* 22 */ E, E, E, inherit<A_APPEND>(), inherit<A_AT>(), inherit<A_BACK>(),
        /* 28 */ inherit<A_CHANGE>(), inherit<A_CLEAR>(), own<A_COPY>(&copy), inherit<A_FIND>(),
        /* 32 */ inherit<A_HEAD>(), inherit<A_HEAD_Q>(), inherit<A_INDEX_Q>(), inherit<A_INSERT>(),
        /* 36 */ inherit<A_LENGTH_Q>(), inherit<A_MOVE>(), inherit<A_NEXT>(), inherit<A_PICK>(),
        /* 40 */ inherit<A_POKE>(), inherit<A_PUT>(), inherit<A_REMOVE>(), inherit<A_REVERSE>(),
        /* 44 */ inherit<A_SELECT>(), own<A_SORT>(&sort), inherit<A_SKIP>(), inherit<A_SWAP>(),
        /* 48 */ inherit<A_TAIL>(), inherit<A_TAIL_Q>(), inherit<A_TAKE>(), own<A_TRIM>(&trim), E, E, E,
        /* 55 */ inherit<A_MODIFY>(), E, E, E, E, E, E, E);
    registry::register_type(TYPE_HASH, TYPE_BLOCK, "hash!", slots);
}
}  // namespace zun::hash
