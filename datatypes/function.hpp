// function! and routine!: functions written in Zun and functions written in C++.
//
// function! cell: word 1 the node of its argument context (kind 1, values on
// the value stack while a call runs; the owner cell holds a copy of the
// function cell), word 2 the node of its spec block (head 0), word 3 the node of
// its more-block of five cells (the MORE_* indexes below). Header bit 9 marks an
// untraced function, bit 10 a traced one.
//
// routine! cell: the same layout with type id 29. Its more-block holds the body
// given by the maker, the entry index into the routine table and the return
// type; header bit 15 is kept for the maker, bits 25-29 hold the arity (the
// number of word! entries of the spec).
//
// Makers push the new value on the value stack and answer it there.
#pragma once
#include <cstdint>

#include "core/cell.hpp"
#include "core/memory.hpp"

namespace zun::function {

constexpr uint32_t NO_TRACE_FLAG = 0x200;
constexpr uint32_t TRACE_FLAG = 0x400;

// Cells of the more-block, counted from 0.
enum MoreCell : uint32_t {
    MORE_BODY = 0,         // body block (bound copy) or none
    MORE_ARGUMENTS = 1,    // the evaluator's argument-spec cache; absent unless a block!
    MORE_OWNER = 2,        // integer! owner context of a method (a routine: its return type)
    MORE_ENTRY = 3,        // integer! entry index of a compiled body or routine, else unset!
    MORE_OP_FUNCTION = 4,  // the function cell an op! wraps, else unset!
    MORE_CELLS = 5,
    // A method made with its object stops before MORE_ENTRY (no compiled
    // body, no op): the cells past it read as unset!, and more_cell gives
    // the block all five before one of them is written.
    METHOD_MORE_CELLS = 3
};

void register_type();

// The spec grammar; answers the attribute flags (TRACE_FLAG, NO_TRACE_FLAG).
// Raises script bad-func-def, dup-vars or invalid-type-spec.
uint32_t validate_spec(const Cell* spec);
// The flags of an attribute block; -1 when it holds anything but words.
int32_t parse_attributes(const Cell* block);
void check_type_block(const Cell* block);
void check_duplicates(const Cell* spec);

// The local words of the `function` constructor: the body's set-words and loop
// words that the spec does not name, appended to the spec after /local (added
// when missing); a /extern part of the spec is cut off. Pushes the block of the
// collected words and answers it.
Cell* collect_locals(const Cell* spec, const Cell* body);
// 1 for /local plus the word! entries after it, counted from cell `from` of
// the spec's buffer; 0 without /local, or -1 when `require` is set.
int32_t count_locals(const Cell* spec, int32_t from, bool require);
// The local slots of a call: logic false for /local, then n - 1 none cells.
void push_locals(int32_t n);

// Builds and pushes a function!. body may be nullptr or none; context 0 makes
// one from the spec (and binds the body copy to it); entry 0 means no compiled
// body, owner 0 no owner. Answers the argument context.
NodeId push(const Cell* spec, const Cell* body, NodeId context, int32_t entry, NodeId owner,
            uint32_t flags);

// Spec cell of parameter n (from 0, over the word!, lit-word!, get-word! and
// refinement! entries) of the function named by the innermost call frame; the
// word <anon> when that name holds no function or n is past the last one.
Cell nth_parameter(int32_t n);

// A copy of a function for another owner: the source's spec (a function's
// spec is never changed in place), the given body copy (already bound) and
// context. Pushes it.
Cell* push_rebound(const Cell* source, const Cell* body, NodeId context);
// The more-block cell i of a function, routine, native, action or op value;
// good until the next allocation. Allocates when a method's short block is
// given its last cells (METHOD_MORE_CELLS).
Cell* more_cell(const Cell* value, uint32_t i);

// Methods copied late. An object made from a prototype gets its methods with
// their bodies not yet copied: the more-block's body cell is then a block cell
// whose word 3 holds PENDING_BODY and the method's number in a pending record
// (the prototype, the new objects' word count then, and for each method the
// body to copy and the prototype's function), and MORE_OWNER holds the
// object. The copy is made, bound as it would have been bound with the
// object, when the body is first needed; a body serves so only while nothing
// but its function has reached it (memory::PRIVATE_BODY_FLAG). Objects made
// from one prototype share a record while its methods stay the same. A
// function made again from one body by `func` in a make's spec waits so too,
// on the record of that body's image (no body to copy but the image), while
// the body it is made from reads as the image does.
constexpr uint32_t PENDING_BODY = 0x80000000;
inline bool pending_q(const Cell& body) { return (body.data3 & PENDING_BODY) != 0; }
// Whether a function value's body is pending.
inline bool body_pending_q(const Cell& fn) {
    return pending_q(memory::buffer_of(fn.data3)->head_cell()[MORE_BODY]);
}
// Whether fn's body may be copied late for a method made from it.
bool template_q(const Cell& fn);
// The record last made for source_object with this word count and number of
// methods, or 0; pending_record_holds tells whether its k-th method is fn.
NodeId known_pending_record(NodeId source_object, uint32_t words, uint32_t methods);
bool pending_record_holds(NodeId record, uint32_t k, const Cell& fn);
// The record last made for source_object with n words when its methods are,
// in order, every function among values[0..n) (each a template still): their
// indexes then go to at[] (room for `most`) and their number to *count.
// Else 0. *types gets a bit (1 << type) for each type below 64 among the
// values when the record matches, and *on_stack (when given) whether every
// method's argument context keeps its values on the stack. Reads only.
NodeId matching_pending_record(NodeId source_object, const Cell* values, uint32_t n, uint32_t* at,
                               uint32_t most, uint32_t* count, uint64_t* types, bool* on_stack = nullptr);
// The record the functions among values[0..n) were made from, when they
// are, in order, all its methods for an object of n words, each still
// waiting on it for its body or holding the image its body was copied from,
// bound to `object` or to none: the methods of an object made from a
// prototype, none replaced or changed since. Their indexes go to at[] (room
// for `most`), their number to *count. Else 0. Walks the copies' bodies
// (marking them as code, as copy_holds_image does); allocates nothing.
NodeId record_of_methods(NodeId object, const Cell* values, uint32_t n, uint32_t* at, uint32_t most,
                         uint32_t* count);
// A new record for `methods` methods (source_object 0 when unknown); each
// set with set_pending_method before use. Allocates.
NodeId make_pending_record(NodeId source_object, uint32_t words, uint32_t methods);
void set_pending_method(NodeId record, uint32_t k, const Cell& fn);
// The functions (template_q) at fields at[0..count) of object (on the
// stack, the record reachable) become copies of their own for it: each with
// an argument context shared from its source's and its body pending as the
// record's method first + k.
void add_pending_methods(NodeId object, const uint32_t* at, uint32_t count, NodeId record,
                         uint32_t first);
// The cells of the one buffer a method made so takes when its function's
// argument values live on the stack: its argument context's record (two
// cells), then its more-block.
constexpr uint32_t PENDING_METHOD_CELLS = 2 + METHOD_MORE_CELLS;
// add_pending_methods into buffers the caller took in one run (made[k],
// PENDING_METHOD_CELLS cells, for the function at at[k], whose argument
// context keeps its values on the stack). Allocates nothing.
void fill_pending_methods(NodeId object, const uint32_t* at, uint32_t count, NodeId record, uint32_t first,
                          const NodeId* made);
// The records known are forgotten (a collection keeps those whose nodes
// survive it: sift_pending_records_after_marking, then sift_pending_records
// once marking has ended).
void forget_pending_records();
void sift_pending_records_after_marking();
void sift_pending_records();
// fn's body, copied first when pending. May allocate.
Cell body(const Cell& fn);
// A pending method whose body may run with no copy of its own: the image of
// the prototype's body, its words of the prototype bound to a stand-in
// context that the run points at the method's object (stand_in's values and
// owner become the object's), those of the prototype's function bound to
// function_context, which the run's frame fills. False when the body must be
// copied to run (no image, words of the object that could outlive the run,
// change handlers). May allocate.
struct SharedBody {
    Cell image;
    NodeId stand_in = 0, object = 0, function_context = 0;
    // The image holds blocks a run may hand out (each object's copy has its
    // own): only a program made for the image's copies, which gives out no
    // block of the image, may run it with no copy; steps run a copy.
    bool copies_only = false;
};
// copies_only: an image that only a copies' program may run will do too.
bool shared_body(const Cell& fn, SharedBody* out, bool copies_only = false);
// What makes a pending method's shared run its own: the record and method
// number its body waits on, its object, and the word table of its argument
// context (a shared run needs the image's). False when fn's body is not
// pending or its object has change handlers. Reads only.
struct SharedKey {
    NodeId record = 0, object = 0, table = 0;
    uint32_t k = 0;
};
bool shared_key(const Cell& fn, SharedKey* out);
// A method whose body was copied from its prototype's image keeps, in
// MORE_OWNER, a block cell of the pending record with COPIED_BODY and the
// method's number in word 3 (the record holds the image).
constexpr uint32_t COPIED_BODY = 0x80000000;
// The image fn's body was copied from, its stand-in and the prototype
// function's context, while fn's argument context shares the image's word
// table. False for any other function. Reads only.
struct ImageCopy {
    NodeId image = 0, stand_in = 0, function_context = 0;
};
bool image_of_copy(const Cell& fn, ImageCopy* out);
// The image a pending method (its shared_key) would be copied from, as
// image_of_copy gives it; false when none is made yet or fn's argument
// context does not share its word table. Reads only.
bool pending_image(const SharedKey& key, ImageCopy* out);
// Whether body (from head) still holds the image's code: the same cells,
// its blocks, parens and paths as the image's, words bound to the stand-in
// in the image bound to one object in body (in *object, 0 when there is
// none), those of the prototype's function bound to function_context. Each
// block of body walked is marked as code (memory::CODE_FLAG): a write to it
// then moves memory::g_code_writes. Allocates nothing.
bool copy_holds_image(const Cell& body, uint32_t head, const ImageCopy& from, NodeId function_context,
                      NodeId* object);
// Called with fn once body() has given fn a copy of its own.
void set_body_copied_hook(void (*hook)(const Cell& fn));
// fn's body as code about to run or a value about to be handed out: copied
// first when pending, and no longer private (a template's function takes a
// copy of its own). May allocate.
Cell exposed_body(const Cell& fn);
// Whether a body cell read from a more-block needs exposed_body first.
inline bool exposing_needed(const Cell& body) {
    if (pending_q(body)) return true;
    return body.data2 && (memory::buffer_of(body.data2)->flags &
                          (memory::PRIVATE_BODY_FLAG | memory::TEMPLATE_BODY_FLAG));
}

// Compiled bodies of library functions, named by the entry index in
// MORE_ENTRY. One runs with its call's frame filled (arguments, refinements
// and locals in spec order from stack::g_base) and answers true with the
// call's value in slot 0, or false, having changed nothing, when the Zun body
// must run: the body keeps the rules for every case the compiled one leaves.
using Compiled = bool (*)(Cell* frame);
// fn's compiled body, or nullptr.
Compiled compiled(const Cell& fn);
// From now on fn and its copies try `body` first.
void set_compiled(const Cell& fn, Compiled body);

// Actions.
Cell* make(Cell* proto, Cell* spec, int type);
void reflect(Cell* value, uint32_t field_symbol);
// The value (on the stack) of any function kind becomes a deep copy of its
// spec block: changing what reflect answers must not change the function.
void reflect_spec(Cell* value);
int form(Cell* value, Cell* buffer, Cell* arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part,
         int indent);
int compare(Cell* value1, Cell* value2, int op);

}  // namespace zun::function

namespace zun::routine {

constexpr uint32_t CELL_ARGUMENTS_FLAG = 0x8000;  // header bit 15, set on the maker's request
constexpr uint32_t ARITY_SHIFT = 25;
constexpr uint32_t ARITY_MASK = 0x1Fu << ARITY_SHIFT;
constexpr int32_t NO_RETURN_TYPE = -1;

// What a C++ routine answers: the routine's return type (more-block cell
// MORE_OWNER) turns it into the call's value: logic! (non-zero is true) and
// integer! read `integer`, float! reads `number`. With NO_RETURN_TYPE the
// routine has written its result into args[0] itself and the answer is unused.
struct MachineResult {
    int32_t integer = 0;
    double number = 0.0;
};
// A routine's entry point: args are its arity argument cells on the value
// stack, first argument first (args[0] is also the result slot), already
// checked against the types its spec declares.
using Entry = MachineResult (*)(Cell* args);

constexpr uint32_t TABLE_SIZE = 256;
// Entry indexes start at 1; registering the same function again answers the
// same index, so equal entries are equal indexes.
uint32_t register_entry(Entry fn);
Entry entry(uint32_t index);  // nullptr when nothing is registered there
// An entry that only tests its argument's type, so a caller may answer
// without calling it: the type, or -1 for any other entry.
void register_type_test(Entry fn, uint32_t type);
int32_t tested_type(Entry fn);
// A typeset test (number? series? ...): the symbol of the typeset word it
// reads at each call, else 0.
void register_typeset_test(Entry fn, uint32_t symbol);
uint32_t tested_typeset(Entry fn);

void register_type();

// Builds and pushes a routine!: the context comes from the spec, the body (or
// nullptr / none) is copied into more-block cell MORE_BODY, the entry index
// and the return type (or NO_RETURN_TYPE) are stored as integer!.
Cell* push(const Cell* spec, const Cell* body, uint32_t entry, int32_t return_type, bool flag);
inline uint32_t arity(const Cell* value) { return (value->header & ARITY_MASK) >> ARITY_SHIFT; }
void set_arity(Cell* value);

int form(Cell* value, Cell* buffer, Cell* arg, int part);
int mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* arg, int part,
         int indent);
int compare(Cell* value1, Cell* value2, int op);

}  // namespace zun::routine
