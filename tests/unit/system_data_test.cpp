/*
 * Checks the data tree that system_data::init builds at start-up: the error catalogue, the
 * standard prototypes, the locale lists and the options. The fixture sets up a runtime before each
 * test, and the tests read the tree through the system_data accessors and compare field names,
 * values or molded text. The helpers turn cells into std::string, so that a failure prints
 * readable text. The last tests cover the class ids given to start-up objects, the reader of the
 * data notation, and the ready check, which has to turn false once the runtime underneath is set
 * up again.
 */
#include <gtest/gtest.h>

#include "tests/unit/runtime_fixture.hpp"

#include <cstring>
#include <string>

#include "core/symbols.hpp"
#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/string.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/stack.hpp"
#include "startup/system_data.hpp"

using namespace zun;

namespace {

class SystemData : public test_support::RuntimeTest {
protected:
    // Symbols and class ids are set up before system_data::init, which makes words and objects.
    // end_startup_classes comes last, so the objects built here draw start-up ids and the next
    // object made gets a run-time id.
    void SetUp() override {
        RuntimeTest::SetUp();
        symbols::init();
        object::init_class_ids();
        system_data::init();
        object::end_startup_classes();
    }

    static std::string name_of(uint32_t symbol) { return std::string(symbol::name(symbol)); }
    // The field names of an object, space-separated.
    static std::string fields_of(const Cell& object) {
        // The names come from the word list reached through data1, where data2 of each word is its
        // symbol. The separator goes before a name, not after it, so an object without fields
        // gives an empty string.
        std::string out;
        for (uint32_t i = 0; i < object::field_count(&object); i++)
            out += (i ? " " : "") + name_of(object::word_at(object.data1, i).data2);
        return out;
    }
    static Cell field(const Cell& object, const char* name) {
        // The word is made with NO_INDEX, so the field is found by its symbol. The result is
        // dereferenced at once, so name has to be a field the object has.
        Cell w = make_cell(TYPE_WORD, 0, symbol::make(name), context::NO_INDEX);
        return *object::select_word(&object, &w);
    }
    static std::string text_of(const Cell& str) {
        std::string out;
        // Each character is narrowed to one char, so the helper suits ASCII text.
        for (int32_t i = 0; i < string::length_from_start(&str); i++) out += char(string::char_at(&str, i));
        return out;
    }
    static std::string molded(Cell value) {
        // The buffer cell lives in a pushed stack slot, so its text is copied out before the pop
        // gives the slot up. The 16 does not limit the result: the expect-arg template molds to
        // far more characters.
        Cell* buffer = string::make_empty_at(stack::push_cell(), 16);
        actions::mold_direct(&value, buffer, false, false, true, nullptr, 100000, 0);
        std::string text = text_of(*buffer);
        stack::pop(1);
        return text;
    }
};

TEST_F(SystemData, CatalogueCategoriesInOrderWithCodesTitlesAndIds) {
    const Cell errors = *system_data::catalog_errors();
    EXPECT_EQ(fields_of(errors),
              "throw note syntax script math access reserved1 reserved2 user internal");
    // ids counts the error ids alone. The two leading fields, code and type, come on top, so math
    // with 3 ids has 5 fields.
    struct Case {
        const char* title;
        uint32_t ids;
    } cases[] = {
        {"Throw Error", 5},     {"note", 1},           {"Syntax Error", 7},    {"Script Error", 94},
        {"Math Error", 3},      {"Access Error", 16},  {"Reserved1 Error", 0}, {"Reserved2 Error", 0},
        {"User Error", 1},      {"Internal Error", 14},
    };
    for (uint32_t c = 0; c < 10; c++) {
        const Cell category = object::values_base(&errors)[c];
        ASSERT_TRUE(category.is(TYPE_OBJECT));
        EXPECT_EQ(object::field_count(&category), 2 + cases[c].ids) << c;
        EXPECT_EQ(field(category, "code").as_int(), int32_t(c * 100));
        EXPECT_EQ(text_of(field(category, "type")), cases[c].title);
        // "code type" is 9 characters long, so the tenth is the space before the first id; the
        // reserved categories have no ids and end at 9.
        EXPECT_EQ(fields_of(category).substr(0, 10), "code type" + std::string(cases[c].ids ? " " : ""));
    }
}

// The C++ table and the catalogue objects come from one file: every id sits
// at the field its code gives.
TEST_F(SystemData, CatalogueAgreesWithTheErrorTable) {
    const Cell errors = *system_data::catalog_errors();
    for (uint32_t e = 0; e < uint32_t(ErrorId::count_); e++) {
        const ErrorInfo& info = error_info(ErrorId(e));
        const Cell category = object::values_base(&errors)[info.code / 100];
        // The first two fields are code and type, so a code of 305 would be looked up in category
        // 3 at field 7.
        uint32_t i = info.code % 100 + 2;
        EXPECT_EQ(name_of(object::word_at(category.data1, i).data2), info.id_name) << info.code;
    }
}

TEST_F(SystemData, TemplatesKeepTheirNotation) {
    const Cell errors = *system_data::catalog_errors();
    struct Case {
        const char *category, *id, *mold;
    } cases[] = {
        {"throw", "break", "\"no loop to break\""},
        {"script", "expect-arg", "[:arg1 \"does not allow\" :arg2 \"for its\" :arg3 \"argument\"]"},
        {"internal", "bad-path", "[\"bad path:\" arg1]"},
        {"user", "message", "'arg1"},
        {"note", "no-load", "[\"cannot load: \" :arg1]"},
    };
    // Mold is compared because it keeps the kind of each word apart: :arg1, arg1 and 'arg1 would
    // read the same by symbol name.
    for (const Case& c : cases) EXPECT_EQ(molded(field(field(errors, c.category), c.id)), c.mold);
}

TEST_F(SystemData, StandardPrototypesHaveTheirFieldsInOrder) {
    EXPECT_EQ(fields_of(*system_data::standard()), "header port error file-info url-parts scheme");
    EXPECT_EQ(fields_of(*system_data::standard_error()),
              "code type id arg1 arg2 arg3 near where stack files");
    EXPECT_EQ(fields_of(*system_data::standard_port()), "spec scheme actor awake state data extra");
    EXPECT_EQ(fields_of(*system_data::standard_url_parts()),
              "scheme user-info host port path target query fragment ref");
    Cell header = field(*system_data::standard(), "header");
    EXPECT_EQ(object::field_count(&header), 20u);
    const Cell error = *system_data::standard_error();
    // Even code and type are none in the prototype, while in a catalogue category those two hold
    // values.
    for (uint32_t i = 0; i < object::field_count(&error); i++)
        EXPECT_TRUE(object::values_base(&error)[i].is(TYPE_NONE));
}

TEST_F(SystemData, LocaleAndOptions) {
    const Cell months = *system_data::locale_months();
    ASSERT_EQ(block::length_from_head(&months), 12);
    EXPECT_EQ(text_of(*block::cell_at(&months, 0)), "January");
    EXPECT_EQ(text_of(*block::cell_at(&months, 11)), "December");

    const Cell list = *system_data::currency_list();
    ASSERT_EQ(block::length_from_head(&list), 170);
    struct Code {
        int32_t at;
        const char* name;
    } codes[] = {{0, "AED"}, {3, "AMD"}, {13, "BTC"}, {122, "ZUN"}, {161, "CFA"}, {169, "ZMW"}};
    // ZUN at 122 comes before CFA at 161, so the list is not in plain alphabetical order and
    // sorting it would break these positions.
    for (const Code& c : codes) EXPECT_EQ(name_of(block::cell_at(&list, c.at)->data2), c.name);
    for (int32_t i = 0; i < 170; i++) {
        EXPECT_TRUE(block::cell_at(&list, i)->is(TYPE_WORD));
        EXPECT_EQ(name_of(block::cell_at(&list, i)->data2).size(), 3u);
    }
    EXPECT_EQ(fields_of(*system_data::locale_currencies()), "list on-change* on-deep-change*");

    EXPECT_EQ(system_data::options_money_digits()->as_int(), 2);
    EXPECT_EQ(molded(*system_data::options_float()),
              "make object! [pretty?: true full?: false]");  // on-change* left out of mold
    // fields_of reads the word list directly, so it shows the on-change* field that mold leaves
    // out.
    EXPECT_EQ(fields_of(*system_data::options_float()), "pretty? full? on-change*");
}

// Start-up objects take start-up ids in definition order (nested first);
// the first object a script makes gets the first run-time id.
TEST_F(SystemData, StartUpObjectsTakeStartUpClassIds) {
    const Cell errors = *system_data::catalog_errors();
    uint32_t first = object::values_base(&errors)[0].data2;
    EXPECT_EQ(first, object::START_UP_CLASS_BASE + 1);
    // The ten categories take first to first + 9, and the catalogue that holds them takes its id
    // after them.
    EXPECT_EQ(errors.data2, first + 10);
    EXPECT_LT(system_data::standard()->data2, object::RUN_TIME_CLASS_BASE);
    EXPECT_LT(system_data::standard_error()->data2, system_data::standard()->data2);
    EXPECT_EQ(object::new_class_id(), object::RUN_TIME_CLASS_BASE + 1);
}

TEST_F(SystemData, TheReaderKnowsTheDataNotation) {
    const char* text = "a: [1 -2 \"s^\"q^/\" [:b 'c /d]] ; comment\n e";
    // The three values are a:, the block and e; the comment ends at the newline, so e is still
    // read. The string holds a quote, so mold writes it in braces.
    Cell* blk = system_data::load(text, std::strlen(text));
    EXPECT_EQ(block::length_from_head(blk), 3);
    EXPECT_EQ(molded(*blk), "[a: [1 -2 {s\"q^/} [:b 'c /d]] e]");
}

TEST_F(SystemData, ReadyOnlyOnTheRuntimeThatBuiltIt) {
    EXPECT_TRUE(system_data::ready());
    // The runtime is set up again without system_data::init, so the data built in SetUp belongs to
    // the runtime before this one.
    memory::init();
    cycles::init();
    stack::init();
    symbols::init();
    EXPECT_FALSE(system_data::ready());
}

}  // namespace
