/*
 * Checks the text-level rules that scenario conditions and effects rest on: the decimal number
 * grammar, Unicode whitespace detection and trimming, single comparisons, "&&"-joined
 * preconditions, effect application and initial attribute copying. Each test walks a table of
 * inputs and expected results, streaming the input into the failure message so the failing row is
 * named. The condition tables show how values fall back: a missing name, a boolean, a text or a
 * null attribute reads as 0, and a right-hand token the number grammar rejects reads as 0.0
 * instead of failing the comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/conditions.hpp"
#include "compiler/effects.hpp"
#include "compiler/state_space.hpp"
#include "text/number_grammar.hpp"
#include "text/unicode_whitespace.hpp"

namespace kestrova {
namespace {

// Expected value for the infinity spellings and for literals whose magnitude overflows a double.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the number grammar table; an absent expected value means the parser must reject the
// text.
struct NumberCase {
    std::string_view text;
    std::optional<double> expected;  // nullopt: unparseable
};

// Accepted text is an optional single sign, then digits with an optional point where either side
// of the point may be empty but not both, then an optional exponent with at least one digit; or a
// case-insensitive inf, infinity or nan. Any leading space, trailing character, hex prefix or
// digit separator rejects. Out-of-range values round instead of failing: 1e400 gives infinity,
// 1e-400 gives zero, and 2.4703282292062328e-324 rounds up to the smallest subnormal.
TEST(DecimalNumber, Grammar) {
    // The 51-digit mantissa with e-50 must give exactly 1.0, and a zero mantissa with a 21-digit
    // exponent must give 0.0, so long digit strings are neither rejected nor lossy.
    const NumberCase cases[] = {
        {"5", 5.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"-2.25", -2.25},
        {"+3", 3.0},
        {"1e3", 1000.0},
        {"2.5E-2", 0.025},
        {"1e+2", 100.0},
        {"007", 7.0},
        {"5.e3", 5000.0},
        {"-.5e-1", -0.05},
        {"0.1", 0.1},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"+INF", kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"123456789e301", kInf},
        {"1e-400", 0.0},
        {"0.000001e-330", 0.0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"2.4703282292062328e-324", 4.9406564584124654e-324},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"0e999999999999999999999", 0.0},
        {"100000000000000000000000000000000000000000000000000e-50", 1.0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"1'000", std::nullopt},
        {"5x", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"infinit", std::nullopt},
        {"infinityy", std::nullopt},
        {"nan(1)", std::nullopt},
        {"five", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_decimal_number(c.text);
        // ASSERT stops the loop on a presence mismatch, so the dereference below never touches an
        // empty optional.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << "'" << c.text << "'";
        if (c.expected) {
            // Exact equality demands a correctly rounded parse; infinities equal themselves, but
            // NaN never does, hence the separate check below.
            EXPECT_EQ(*parsed, *c.expected) << c.text;
        }
    }
    // Negative zero compares equal to 0.0, so signbit is what shows that "-0" and a negative
    // underflow keep their sign.
    EXPECT_TRUE(std::signbit(*parse_decimal_number("-0")));
    EXPECT_TRUE(std::signbit(*parse_decimal_number("-1e-400")));
    for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
        // value_or(0.0) turns a rejected spelling into a plain failure instead of dereferencing an
        // empty result.
        EXPECT_TRUE(std::isnan(parse_decimal_number(nan).value_or(0.0))) << nan;
    }
}

TEST(UnicodeWhitespace, EveryWhiteSpaceCharacterAndNothingElse) {
    // whitespace_length(text, 0) gives the byte length of the whitespace character starting at
    // offset 0, so each entry, one to three UTF-8 bytes long, must be consumed whole.
    const char* spaces[] = {" ",      "\t",     "\n",     "\v",     "\f",     "\r",
                            "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A",
                            "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (const char* s : spaces) {
        const std::string_view text(s);
        EXPECT_EQ(whitespace_length(text, 0), text.size()) << text;
        if (text.size() > 1) {
            // A truncated sequence is not whitespace.
            EXPECT_EQ(whitespace_length(text.substr(0, text.size() - 1), 0), 0u) << text;
        }
    }
    // Code points next to real spaces, format characters such as the zero width space and byte
    // order mark, control bytes, and the incomplete sequences "\xC2" and "\xE2\x80" must all give
    // 0.
    const char* others[] = {"x",      "\u200B", "\u180E", "\uFEFF", "\u2060",  "\u00A1",
                            "\u2030", "\x1F",   "\x7F",   "\xC2",   "\xE2\x80"};
    for (const char* s : others) EXPECT_EQ(whitespace_length(s, 0), 0u) << s;
    // Trimming strips multi-byte whitespace from both ends but keeps inner spaces, an
    // all-whitespace string trims to empty, and zero width spaces at the edges survive.
    EXPECT_EQ(trim_whitespace("\u3000 a b\u00A0\t"), "a b");
    EXPECT_EQ(trim_whitespace(" \u2028 "), "");
    EXPECT_EQ(trim_whitespace("\u200Bx\u200B"), "\u200Bx\u200B");
}

// One row of a condition table: the condition text and whether it must hold.
struct ConditionCase {
    std::string_view text;
    bool expected;
};

TEST(EvalCondition, Table) {
    // near is 5e-7 off 5 and still equals 5, while far, 2e-6 off, does not, so == allows a
    // tolerance between those two gaps; u holds an unsigned integer yet compares as the number 3.
    const AttributeMap attributes{{"x", 5.0},        {"near", 5.0000005},
                                  {"far", 5.000002}, {"u", json::Value(std::uint64_t{3})},
                                  {"flag", true},    {"text", "7"},
                                  {"n", nullptr},    {"neg", -1.0}};
    // Only the bare word true, or exactly three whitespace-separated tokens (a name, one of > >= <
    // <= ==, and a number), can hold; !=, =, =>, <>, gt, a fourth token, a missing operator or any
    // capitalised true give false. Every comparison with nan is false.
    const ConditionCase cases[] = {
        {"x >= 5", true},        {"x > 5", false},
        {"x <= 5", true},        {"x < 5", false},
        {"x < 5.1", true},       {"x == 5", true},
        {"near == 5", true},     {"far == 5", false},
        {"x>5", false},  // one token
        {"x    >     4", true},  {"\tx\n>\u3000 4 \u2029", true},
        {"x\u200B> 4", false},  // zero width space is not whitespace: two tokens
        {"x < five", false},    // 5 < 0.0
        {"neg < five", true},   // -1 < 0.0
        {"missing > -1", true},  {"missing == 0", true},
        {"x > y", true},  // NUMBER is never a variable: 5 > 0.0
        {"x != 3", false},       {"x = 5", false},
        {"x => 5", false},       {"x <> 5", false},
        {"x gt 4", false},       {"x > 4 5", false},
        {"u == 3", true},        {"flag == 1", false},  // a boolean reads as 0
        {"flag == 0", true},     {"text == 7", false},
        {"n == 0", true},        {"x < inf", true},
        {"x > -INFINITY", true}, {"x > nan", false},
        {"x < nan", false},      {"x == nan", false},
        {"x > 0x1", true},  // unparseable: 5 > 0.0
        {"x > +4", true},        {"x > 4.", true},
        {"x < .6e1", true},      {"true", true},
        {"True", false},         {"TRUE", false},
        {" true", false},        {"true ", false},
        {"true true", false},    {"", false},
        {"   ", false},          {"x", false},
        {"false", false},        {"x > 4 && x < 6", false},  // never split here
    };
    for (const auto& c : cases) {
        // The raw text goes in untrimmed, which is why " true" and "true " fail here.
        EXPECT_EQ(eval_condition(attributes, c.text), c.expected) << "'" << c.text << "'";
    }
}

// Each piece between "&&" is trimmed of Unicode whitespace and evaluated as a single condition,
// and all pieces must hold; an empty piece at either end or inside "&&&&" makes the whole
// precondition false, as does empty or blank text.
TEST(PreconditionTest, SplitsAtAmpersandsAndTrims) {
    const AttributeMap attributes{{"a", 2.0}, {"b", 3.0}, {"fuel", 1.0}, {"speed", 20.0}};
    const ConditionCase cases[] = {
        {"a > 1&&b > 2", true},
        {"a > 1 && b > 2", true},
        {"a > 1 && b > 5", false},
        {"a > 1 && true", true},
        {"a > 5 && true", false},
        {" true ", true},
        {"\u00A0true\u3000", true},
        {"true&&true", true},
        {"fuel > 0 && speed < 10", false},
        {"fuel > 0 && speed < 30", true},
        {"fuel > 0 &&", false},
        {"&& fuel > 0", false},
        {"a > 1 &&&& b > 2", false},
        {"a > 1 &&& b > 2", false},  // the second piece, "& b > 2", has four tokens
        {"", false},
        {"  ", false},
        {"a>1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(precondition_holds(attributes, c.text), c.expected) << "'" << c.text << "'";
    }
}

TEST(ApplyEffects, EveryOperation) {
    const AttributeMap input{{"x", 1.0}, {"y", 2.0}, {"big", 1e308}, {"flag", true}, {"s", "on"}};
    struct Case {
        const char* label;
        const char* variable;
        Effect effect;
        json::Value expected;
    };
    // Decrement subtracts its operand with no floor: 1 - 3 gives -2.0.
    const Case cases[] = {
        {"add", "x", {EffectOp::Add, 2.5}, 3.5},
        {"set", "x", {EffectOp::Set, -4.0}, -4.0},
        {"multiply", "y", {EffectOp::Multiply, 3.0}, 6.0},
        {"decrement below zero", "x", {EffectOp::Decrement, 3.0}, -2.0},
        {"affine keeps the reading", "y", {EffectOp::Affine, 100.0}, 2.0},
        {"operand by variable name", "x", {EffectOp::Add, std::string("y")}, 3.0},
        {"set from a missing variable", "x", {EffectOp::Set, std::string("nope")}, 0.0},
        {"operand from a boolean reads 0", "x", {EffectOp::Add, std::string("flag")}, 1.0},
        {"add on a boolean", "flag", {EffectOp::Add, 1.0}, 1.0},
        {"affine on a text", "s", {EffectOp::Affine, 0.0}, 0.0},
        {"overflow stores null", "big", {EffectOp::Multiply, 10.0}, nullptr},
        {"NaN stores null",
         "x",
         {EffectOp::Multiply, std::numeric_limits<double>::quiet_NaN()},
         nullptr},
    };
    for (const auto& c : cases) {
        NamedMap<Effect> effects;
        effects.assign(c.variable, c.effect);
        const AttributeMap output = apply_effects(input, effects);
        // at() throws if the target vanished, so this also checks it is kept.
        EXPECT_EQ(output.at(c.variable), c.expected) << c.label;
        // Every other variable must pass through unchanged, and the size check below rules out
        // added names.
        for (const auto& [name, value] : input) {
            if (name != c.variable) {
                EXPECT_EQ(output.at(name), value) << c.label << " " << name;
            }
        }
        EXPECT_EQ(output.size(), input.size()) << c.label;
    }
}

// Every operand reads the input map, never a value written earlier in the same call, so the two
// Sets swap x and y; an effect on a name absent from the input is dropped, not created.
TEST(ApplyEffects, ReadsAreSimultaneousAndNamesAreNeverCreated) {
    const AttributeMap input{{"x", json::Value(std::uint64_t{1})}, {"y", 2.0}};
    NamedMap<Effect> swap;
    swap.assign("x", {EffectOp::Set, std::string("y")});
    swap.assign("y", {EffectOp::Set, std::string("x")});
    swap.assign("ghost", {EffectOp::Set, 9.0});
    const AttributeMap output = apply_effects(input, swap);
    EXPECT_EQ(output, (AttributeMap{{"x", 2.0}, {"y", 1.0}}));
    // The integer 1 came back as a double.
    EXPECT_TRUE(std::holds_alternative<double>(output.at("y").data));

    NamedMap<Effect> only_ghost;
    only_ghost.assign("ghost", {EffectOp::Add, 1.0});
    // With only an unknown name the output equals the input exactly.
    EXPECT_EQ(apply_effects(input, only_ghost), input);
}

// Each initial value is copied as is: the int64 type is kept, an array passes through whole, and
// no variables give an empty map.
TEST(InitialAttributes, CopiesValuesUnchanged) {
    EXPECT_TRUE(get_initial_attributes({}).empty());
    NamedMap<VariableDefinition> variables;
    VariableDefinition a;
    a.initial = json::Value(std::int64_t{-4});
    a.min = 0.0;             // not clamped
    a.discretization = 3.0;  // not snapped
    variables.assign("a", a);
    VariableDefinition b;
    b.initial = json::Array{true, "z"};
    variables.assign("b", b);
    const AttributeMap attributes = get_initial_attributes(variables);
    EXPECT_EQ(attributes,
              (AttributeMap{{"a", json::Value(std::int64_t{-4})}, {"b", json::Array{true, "z"}}}));
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(attributes.at("a").data));
}

}  // namespace
}  // namespace kestrova
