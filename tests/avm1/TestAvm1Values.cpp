// Values and operators by movie version, on a machine driven directly:
// text read as a number (hexadecimal, octal, spaces, what is left over),
// parseInt and parseFloat, objects turned into primitives (which of
// valueOf and toString runs, how often, and what an object that gives no
// primitive prints as), the side Flash 4's actions convert first, and the
// built-ins whose odd arguments movies hit (substr, substring, lastIndexOf,
// Array's sort options, Math's arguments), escape and unescape.
#include "swf/avm1/Operators.h"
#include "swf/avm1/Vm.h"

#include <QTest>

#include <cmath>
#include <limits>

using swf::avm1::ActionCode;
using swf::avm1::Object;
using swf::avm1::Undefined;
using swf::avm1::Value;
using swf::avm1::Vm;

namespace {

// Stands for "not a number" in the expected columns and once as an input. NaN compares unequal
// even to itself, so tests that expect it branch on std::isnan instead of relying on ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls the global function or the method `name` of `on` (the global
// object when null).
Value callNamed(Vm& vm, Object* on, const char* name, std::vector<Value> args) {
    // The holder is used twice: as the object the function is looked up on and as the `this` of
    // the call. Methods such as substr therefore see the String object they were found through,
    // while parseInt and escape run against the global object.
    Object* holder = on ? on : vm.global();
    return vm.call(vm.getMember(holder, name), holder, std::move(args));
}

// Looks `object` up on the global object first and makes it the holder, so callGlobal(vm, "Math",
// "abs", args) runs Math.abs with Math as `this`. If that lookup came back as a null pointer,
// callNamed would take it for "no object" and search the global object for `name` instead.
Value callGlobal(Vm& vm, const char* object, const char* name, std::vector<Value> args) {
    return callNamed(vm, vm.getMember(vm.global(), object).object(), name, std::move(args));
}

// An object whose valueOf and toString note their calls in `log` and give
// back `value` and `text` (an undefined `text`: the object itself).
Object* noisy(Vm& vm, std::vector<std::string>& log, const std::string& name, Value value, Value text = Value()) {
    // Both functions become the object's own members, so they are found ahead of what it inherits
    // from objectProto. They hold `log` by reference, which means the vector has to outlive any
    // call on the object; `name`, `value` and `text` are captured as copies.
    Object* o = vm.newObject(vm.objectProto());
    vm.setMember(o, "valueOf", vm.newFunction([&log, name, value](Vm&, Object* self, std::vector<Value>&) -> Value {
        log.push_back(name + ".valueOf");
        // Returning self is how a method gives no primitive. It also means noisy() cannot make a
        // valueOf that really returns undefined; equalityAgainstNothing overwrites the member to
        // get one.
        return value.isUndefined() ? Value(self) : value;
    }));
    // Entries read "<name>.toString" or "<name>.valueOf", so one shared log shows both which
    // object was asked and which method ran, in order.
    vm.setMember(o, "toString", vm.newFunction([&log, name, text](Vm&, Object* self, std::vector<Value>&) -> Value {
        log.push_back(name + ".toString");
        return text.isUndefined() ? Value(self) : text;
    }));
    return o;
}

// Puts the type before the text so that the number 2 ("number 2") and the text "2" ("string 2") do
// not compare equal. An empty string shows as "string " with its trailing space, and NaN is
// written alone, without a type.
QString describe(Vm& vm, const Value& v) {
    if (v.isNumber() && std::isnan(v.number())) return "NaN";
    return QString::fromStdString(vm.typeOf(v) + " " + vm.toString(v));
}

} // namespace

// Lets Value be a column type for addColumn and QFETCH. The macro specialises a Qt template, so it
// has to stay outside any namespace and ahead of the first use in the class below.
Q_DECLARE_METATYPE(Value)

class TestAvm1Values : public QObject {
    Q_OBJECT

private slots:
    // Text read as a number: Flash 6 reads "0x" and octal literals, no
    // version reads "Infinity", spaces may only lead (and trail); Flash 4
    // reads the number the text starts with (0 for none), later versions
    // NaN for anything else.
    void textToNumber_data() {
        // Qt Test runs this function first and then textToNumber once per row. Values in a row
        // must follow the column order and match the column types exactly: an expected 31 without
        // the ".0" would be an int and be rejected for the double column.
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::newRow("hex v5") << 5 << "0x1F" << kNaN;
        QTest::newRow("hex v6") << 6 << "0x1F" << 31.0;
        // The sign is accepted between the prefix and the digits, giving -2, whereas the next row
        // shows that a sign ahead of the prefix spoils the whole text.
        QTest::newRow("hex with a sign after the prefix") << 6 << "0x-2" << -2.0;
        QTest::newRow("hex with a sign before") << 7 << "-0x2" << kNaN;
        // The prefix counts only as the first two characters. After a space the text is taken as
        // decimal, where "0" is followed by "x2", and that leftover makes it NaN.
        QTest::newRow("hex after a space") << 7 << " 0x2" << kNaN;
        QTest::newRow("hex with a fraction") << 7 << "0x2.1" << kNaN;
        // 0xFFFFFFFF is 4294967295, which as a signed 32-bit integer is 4294967295 - 4294967296 =
        // -1.
        QTest::newRow("hex wraps to 32 bits") << 7 << "0xFFFFFFFF" << -1.0;
        QTest::newRow("octal v5") << 5 << "030" << 30.0;
        // Octal 030 is 3 * 8 + 0 = 24; the row above reads the same text as decimal 30 in version
        // 5.
        QTest::newRow("octal v6") << 6 << "030" << 24.0;
        // A leading space turns octal off just as it does hexadecimal, but here the result is 30
        // and not NaN, because "030" is also a valid decimal number.
        QTest::newRow("octal after a space") << 6 << " 030" << 30.0;
        // One digit outside 0 to 7 makes the whole text decimal; it is not cut at the 8, which
        // would have given octal 030, or 24.
        QTest::newRow("not octal: an 8") << 6 << "0308" << 308.0;
        QTest::newRow("not octal: a fraction") << 6 << "030.5" << 30.5;
        // The "e" is no octal digit, so this is decimal 30 times 10 to the power 2.
        QTest::newRow("exponent") << 6 << "030e2" << 3000.0;
        QTest::newRow("leading spaces") << 6 << "\t\n \r2" << 2.0;
        QTest::newRow("trailing spaces") << 6 << "2 " << 2.0;
        QTest::newRow("fraction only") << 6 << "-.2" << -0.2;
        QTest::newRow("point last") << 6 << "1." << 1.0;
        QTest::newRow("two signs") << 6 << "--2" << kNaN;
        QTest::newRow("space after sign") << 6 << "- 2" << kNaN;
        QTest::newRow("Infinity") << 7 << "Infinity" << kNaN;
        QTest::newRow("NaN") << 7 << "NaN" << kNaN;
        QTest::newRow("trailing garbage v5") << 5 << "1x2" << kNaN;
        // Version 4 stops at the "A" and keeps 101, where version 5 gives NaN for the similar
        // "1x2" in the row above.
        QTest::newRow("trailing garbage v4") << 4 << "101ABC" << 101.0;
        QTest::newRow("no number v4") << 4 << "ABC" << 0.0;
        QTest::newRow("empty v4") << 4 << "" << 0.0;
        QTest::newRow("empty v5") << 5 << "" << kNaN;
        QTest::newRow("spaces only") << 7 << "  " << kNaN;
    }
    void textToNumber() {
        QFETCH(int, version);
        QFETCH(QString, text);
        QFETCH(double, number);
        // A machine is built per row because the movie version, fixed here at construction, is
        // what decides how the text is read.
        Vm vm(version);
        const double got = vm.toNumber(Value(text.toStdString()));
        if (std::isnan(number))
            QVERIFY2(std::isnan(got), qPrintable(QString::number(got)));
        else
            QCOMPARE(got, number);
    }

    // parseInt: "0x" only at the very start, octal only without a radix
    // and with octal digits to the end, in every version; parseFloat reads
    // the longest decimal number after spaces.
    void parseNumbers_data() {
        // An undefined `radix` means the argument is left out of the call, so these rows test
        // parseInt with one argument, not with an explicit undefined.
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Value>("radix");
        QTest::addColumn<double>("number");
        const Value none;
        QTest::newRow("int hex") << "parseInt" << "0x1f" << none << 31.0;
        QTest::newRow("int hex, sign after") << "parseInt" << "0x-2" << none << -2.0;
        // NaN here is a case of its own and not the result of leftover text: "\t-1x2" below also
        // has a sign and an "x" after a digit, yet reads as -1.
        QTest::newRow("int hex, sign before") << "parseInt" << "-0x2" << none << kNaN;
        // Unlike the text conversion above, parseInt keeps what it has read so far: the space
        // disables the prefix, "0" is read as decimal and the "x" ends it.
        QTest::newRow("int hex after a space") << "parseInt" << " 0x2" << none << 0.0;
        QTest::newRow("int octal") << "parseInt" << "030" << none << 24.0;
        // The octal reading needs octal digits up to the end of the text. The "e" breaks that, so
        // the digits are read as decimal 30 and reading stops at the "e", since parseInt knows no
        // exponents.
        QTest::newRow("int octal, then more") << "parseInt" << "030e12" << none << 30.0;
        QTest::newRow("int octal after a space") << "parseInt" << " 030" << none << 30.0;
        // With a radix given, the leading 0 has no special meaning: 3 * 16 + 0 = 48.
        QTest::newRow("int radix 16") << "parseInt" << "030" << Value(16) << 48.0;
        // "a" is no digit in base 8, so the result is the 1 read before it.
        QTest::newRow("int radix 8, stops") << "parseInt" << "1a" << Value(8) << 1.0;
        QTest::newRow("int bad radix") << "parseInt" << "10" << Value(1) << kNaN;
        // There is no digit before the point, so there is no integer to read, and the result is
        // NaN instead of 0.
        QTest::newRow("int fraction") << "parseInt" << ".2" << none << kNaN;
        QTest::newRow("int two signs") << "parseInt" << "--2" << none << kNaN;
        QTest::newRow("int spaces and sign") << "parseInt" << "\t-1x2" << none << -1.0;
        QTest::newRow("float hex") << "parseFloat" << "0x2" << none << 0.0;
        QTest::newRow("float octal") << "parseFloat" << "030" << none << 30.0;
        QTest::newRow("float exponent") << "parseFloat" << "030e12" << none << 3e13;
        // An exponent without digits is not part of the number: reading falls back to the 2 in
        // front of the "e".
        QTest::newRow("float open exponent") << "parseFloat" << "2e+" << none << 2.0;
        QTest::newRow("float Infinity") << "parseFloat" << "Infinity" << none << kNaN;
        QTest::newRow("float garbage after") << "parseFloat" << " -1.5x" << none << -1.5;
    }
    void parseNumbers() {
        QFETCH(QString, function);
        QFETCH(QString, text);
        QFETCH(Value, radix);
        QFETCH(double, number);
        // The same expectation is held against each of these versions. That is the contrast with
        // textToNumber, where version 5 reads neither hexadecimal nor octal.
        for (int version : {5, 6, 8}) {
            Vm vm(version);
            std::vector<Value> args{Value(text.toStdString())};
            if (!radix.isUndefined()) args.push_back(radix);
            // The temporary made by toLatin1() lives until the end of the full expression, so the
            // name pointer stays valid for the whole call.
            const Value got = callNamed(vm, nullptr, function.toLatin1().constData(), args);
            // Checked before number() is read, so a result of another type fails here and not in
            // the comparison of values.
            QVERIFY(got.isNumber());
            if (std::isnan(number))
                QVERIFY2(std::isnan(got.number()), qPrintable(QString::number(got.number())));
            else
                QCOMPARE(got.number(), number);
        }
    }

    // Numbers as Flash prints them: 15 significant digits, an exponent
    // from 1e15 up and below 1e-5, no sign on -0.
    void numberToString_data() {
        // These rows carry no version because the conversion is a static function of Vm: it has no
        // machine, and so no movie version, to consult.
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("-0") << -0.0 << "0";
        QTest::newRow("integer") << 123456789012345.0 << "123456789012345";
        QTest::newRow("1e15") << 1e15 << "1e+15";
        // The sum is stored as 0.30000000000000004; at 15 significant digits the stray 4 is gone
        // and the zeros before it are dropped.
        QTest::newRow("rounded to 15 digits") << 0.1 + 0.2 << "0.3";
        // 1e-5 is the last power of ten written out in full. The next rows, 1e-6 and 5.4e-6, fall
        // below it and switch to an exponent.
        QTest::newRow("small") << 0.00001 << "0.00001";
        QTest::newRow("smaller") << 0.000001 << "1e-6";
        QTest::newRow("below 1e-5") << 5.4e-6 << "5.4e-6";
        QTest::newRow("wrapped ToInteger") << 30000000000000.0 << "30000000000000";
        QTest::newRow("negative exponent") << -2.5e-10 << "-2.5e-10";
        // Significant digits are counted from the 1, so the zeros in front do not use up any of
        // the 15 and the text may be much longer than 15 characters.
        QTest::newRow("5 zeros, then 15 digits") << 1.23456789012346e-5 << "0.0000123456789012346";
        QTest::newRow("fraction of a large number") << 11111111111111.1 << "11111111111111.1";
        // The value has sixteen digits and lies above 1e15, so it loses its last digit and is
        // written with an exponent.
        QTest::newRow("15 digits past 1e15") << 1111111111111111.0 << "1.11111111111111e+15";
        // 9223372036854775808 cut after 15 digits is 9.22337203685477, and the next digit is a 5
        // followed by more, so the last 7 becomes an 8.
        QTest::newRow("2^63 rounds up") << 9223372036854775808.0 << "9.22337203685478e+18";
        QTest::newRow("2/3 rounds up") << 2.0 / 3.0 << "0.666666666666667";
        // The largest double is about 1.7976931348623157e308. Rounding to 15 digits would give
        // 1.79769313486232e+308, a number no double can hold, so text read back would overflow;
        // the digits are cut at ...231 instead.
        QTest::newRow("MAX_VALUE is cut, not rounded past the range")
            << std::numeric_limits<double>::max() << "1.79769313486231e+308";
        QTest::newRow("-MAX_VALUE") << -std::numeric_limits<double>::max() << "-1.79769313486231e+308";
        // Ordinary rounding still applies at the small end: the digits go on as
        // 4.940656458412465..., so the fifteenth moves from 6 to 7.
        QTest::newRow("MIN_VALUE") << std::numeric_limits<double>::denorm_min() << "4.94065645841247e-324";
    }
    void numberToString() {
        QFETCH(double, number);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(Vm::numberToString(number)), text);
    }

    // escape keeps letters and digits and writes every other byte as %XX
    // (UTF-8 from Flash 6 on); unescape reads %XX and +, and drops a %
    // with the characters that do not make a byte (the first when it is no
    // hex digit, both when only the second is none). Lone bytes that
    // continue no UTF-8 sequence read as Latin-1, a cut sequence drops.
    void escapeUnescape_data() {
        // The texts are byte arrays so that rows can state exact UTF-8 bytes and the comparison is
        // made byte by byte, with no decoding in between.
        QTest::addColumn<QString>("function");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("escape keeps letters and digits") << "escape" << QByteArray("aZ09") << QByteArray("aZ09");
        QTest::newRow("escape marks") << "escape" << QByteArray("-_.*@+/ %") << QByteArray("%2D%5F%2E%2A%40%2B%2F%20%25");
        // Two characters of two and three bytes give five %XX groups: the escape works on bytes,
        // not on characters.
        QTest::newRow("escape UTF-8 bytes") << "escape" << QByteArray("\xc3\xa9\xe4\xb8\xad")
                                            << QByteArray("%C3%A9%E4%B8%AD");
        QTest::newRow("unescape bytes") << "unescape" << QByteArray("%41%2b%2F") << QByteArray("A+/");
        QTest::newRow("unescape plus") << "unescape" << QByteArray("a+b") << QByteArray("a b");
        QTest::newRow("unescape UTF-8") << "unescape" << QByteArray("%C3%A9") << QByteArray("\xc3\xa9");
        // 0xA0 cannot start a UTF-8 sequence, so it is taken as the character U+00A0, which is the
        // two bytes C2 A0 in the result.
        QTest::newRow("unescape lone byte as Latin-1") << "unescape" << QByteArray("%A0x") << QByteArray("\xc2\xa0x");
        // 0xC3 announces a second byte that never comes, so it is dropped and not read as Latin-1
        // like the lone 0xA0 above.
        QTest::newRow("unescape cut sequence") << "unescape" << QByteArray("%C3") << QByteArray("");
        // "G" is no hex digit, so only "%G" is dropped and reading goes on at the "1".
        QTest::newRow("unescape first not hex") << "unescape" << QByteArray("%G1x") << QByteArray("1x");
        // Only "%z" is dropped, so the "+" is read afresh and still becomes a space.
        QTest::newRow("unescape first not hex, then +") << "unescape" << QByteArray("%z+") << QByteArray(" ");
        // "A" is a hex digit but "G" is not, so all of "%AG" goes and only the "x" is left.
        QTest::newRow("unescape second not hex") << "unescape" << QByteArray("%AGx") << QByteArray("x");
        QTest::newRow("unescape % near the end") << "unescape" << QByteArray("ab%4") << QByteArray("ab");
        // The decoded zero byte ends the text, so the "b" after it is lost.
        QTest::newRow("unescape NUL ends") << "unescape" << QByteArray("a%00b") << QByteArray("a");
    }
    void escapeUnescape() {
        QFETCH(QString, function);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, result);
        for (int version : {6, 8}) {
            Vm vm(version);
            const Value got = callNamed(vm, nullptr, function.toLatin1().constData(), {Value(text.toStdString())});
            QVERIFY(got.isString());
            QCOMPARE(QByteArray::fromStdString(got.string()), result);
        }
    }

    // An object becomes a primitive through one valueOf call, and a string
    // through one toString call; what gives no primitive prints as its type.
    void objectToPrimitive_data() {
        // The log covers two additions on the same object, "" + o and then 0 + o, so `calls` lists
        // the calls of both in that order.
        QTest::addColumn<int>("version");
        QTest::addColumn<Value>("value");   // what valueOf returns (undefined: the object)
        QTest::addColumn<Value>("text");    // what toString returns (undefined: the object)
        QTest::addColumn<QString>("asText"); // "" + o
        QTest::addColumn<QString>("asNumber"); // 0 + o
        QTest::addColumn<QStringList>("calls");
        const Value self;
        // One valueOf for each addition; toString is set to return "t" but is not asked, because
        // valueOf already gave a primitive.
        QTest::newRow("number from valueOf") << 6 << Value(2) << Value("t") << "string 2" << "number 2"
                                             << QStringList{"o.valueOf", "o.valueOf"};
        // A primitive that is text makes + join instead of add, even with a number on the left: 0
        // + "5" is "05".
        QTest::newRow("text from valueOf") << 6 << Value("5") << Value("t") << "string 5" << "string 05"
                                           << QStringList{"o.valueOf", "o.valueOf"};
        // 0 + o asks valueOf again for the number of what stayed an object.
        const QStringList again{"o.valueOf", "o.toString", "o.valueOf", "o.valueOf"};
        // The first two calls belong to "" + o: valueOf gives the object back, so toString
        // supplies "t". The last two belong to 0 + o, which asks valueOf twice, does not turn to
        // toString and ends as NaN.
        QTest::newRow("valueOf gives the object") << 6 << self << Value("t") << "string t" << "NaN" << again;
        // toString has to return a string to count. The number 4 is discarded and the type text
        // takes its place, with the same calls as before.
        QTest::newRow("toString gives a number") << 6 << self << Value(4) << "string [type Object]" << "NaN" << again;
        QTest::newRow("neither gives a primitive") << 7 << self << self << "string [type Object]" << "NaN" << again;
    }
    void objectToPrimitive() {
        QFETCH(int, version);
        QFETCH(Value, value);
        QFETCH(Value, text);
        QFETCH(QString, asText);
        QFETCH(QString, asNumber);
        QFETCH(QStringList, calls);
        Vm vm(version);
        std::vector<std::string> log;
        Object* o = noisy(vm, log, "o", value, text);
        // This addition has to run before the numeric one, since both write to the same log and
        // the expected list depends on the order.
        QCOMPARE(describe(vm, swf::avm1::ops::add2(vm, Value(""), Value(o))), asText);
        QCOMPARE(describe(vm, swf::avm1::ops::add2(vm, Value(0), Value(o))), asNumber);
        QStringList got;
        for (const auto& s : log)
            got << QString::fromStdString(s);
        QCOMPARE(got, calls);
    }

    // An object with neither valueOf nor toString (its __proto__ gone)
    // reads as undefined does in that version, for text, numbers and ==.
    void objectWithoutMethods_data() {
        // The two rows differ as undefined itself does: empty text and 0 in version 6, the word
        // "undefined" and NaN in version 7.
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("asText");
        QTest::addColumn<QString>("asNumber");
        QTest::newRow("v6") << 6 << "string " << "number 0";
        QTest::newRow("v7") << 7 << "string undefined" << "NaN";
    }
    void objectWithoutMethods() {
        QFETCH(int, version);
        QFETCH(QString, asText);
        QFETCH(QString, asNumber);
        Vm vm(version);
        Object* bare = vm.newObject();
        // Clearing the prototype is what removes valueOf and toString: with no members of its own
        // and nothing to inherit from, a lookup finds neither.
        bare->proto = nullptr;
        QCOMPARE(describe(vm, swf::avm1::ops::add2(vm, Value(""), Value(bare))), asText);
        QCOMPARE(describe(vm, swf::avm1::ops::add2(vm, Value(0), Value(bare))), asNumber);
        // Loose equality holds against both undefined and null, one on each side of the operator,
        // while strict equality still tells the object from undefined.
        QVERIFY(vm.abstractEquals(Value(Undefined{}), Value(bare)));
        QVERIFY(vm.abstractEquals(Value(bare), Value(swf::avm1::Null{})));
        QVERIFY(!Vm::strictEquals(Value(Undefined{}), Value(bare)));
    }

    // == against undefined or null asks the object's valueOf too.
    void equalityAgainstNothing() {
        Vm vm(6);
        std::vector<std::string> log;
        Object* gives = noisy(vm, log, "o", Value(Undefined{}));
        // Passing undefined to noisy() means "return the object", so valueOf is replaced by one
        // that truly returns undefined.
        vm.setMember(gives, "valueOf", vm.newFunction([&log](Vm&, Object*, std::vector<Value>&) -> Value {
            log.push_back("o.valueOf");
            return Value(Undefined{});
        }));
        QVERIFY(vm.abstractEquals(Value(Undefined{}), Value(gives)));
        // The undefined that valueOf gives is not equal to 0, so the comparison looks at the
        // converted value and not just at whether one exists.
        QVERIFY(!vm.abstractEquals(Value(0), Value(gives)));
        // One call for each of the two comparisons. The object's toString would write to the same
        // log, so the count also shows that it was not used.
        QCOMPARE(log.size(), size_t(2));
    }

    // A String object prints the text it holds, whatever its toString;
    // Add2 still asks its valueOf.
    void stringObjectText() {
        Vm vm(6);
        std::vector<std::string> log;
        Object* s = vm.construct(vm.getMember(vm.global(), "String"), {Value("inside")});
        // This object only donates its methods, which are moved over to `s` one at a time. It is
        // named "s" so that the log reads as if the String object had defined them.
        Object* other = noisy(vm, log, "s", Value("valueOf"), Value("toString"));
        vm.setMember(s, "toString", vm.getMember(other, "toString"));
        QCOMPARE(QString::fromStdString(vm.toString(Value(s))), QString("inside"));
        // At this point only toString has been replaced, so Add2 still gets the held text through
        // the valueOf that `s` inherits.
        QCOMPARE(describe(vm, swf::avm1::ops::add2(vm, Value(""), Value(s))), QString("string inside"));
        vm.setMember(s, "valueOf", vm.getMember(other, "valueOf"));
        QCOMPARE(describe(vm, swf::avm1::ops::add2(vm, Value(""), Value(s))), QString("string valueOf"));
        // A single entry for the whole test: the replaced toString never ran, neither for
        // vm.toString nor for the first addition, and the replaced valueOf ran once.
        QCOMPARE(log, std::vector<std::string>{"s.valueOf"});
    }

    // Add2 asks a Date for its toString from Flash 6 on, other objects (and
    // a Date in Flash 5) for valueOf; equality always asks for valueOf.
    void dateHintByVersion_data() {
        // The first entry in `calls` comes from the addition, the second from the equality test.
        // Only the first changes between the versions.
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("v5") << 5 << QStringList{"d.valueOf", "d.valueOf"};
        QTest::newRow("v6") << 6 << QStringList{"d.toString", "d.valueOf"};
    }
    void dateHintByVersion() {
        QFETCH(int, version);
        QFETCH(QStringList, calls);
        Vm vm(version);
        std::vector<std::string> log;
        Object* d = noisy(vm, log, "d", Value(1), Value("day"));
        // Marking an ordinary object as a Date is enough here: the machine picks the method by the
        // object's kind, while the logging methods stay in place. A constructed Date would bring
        // its own methods, which write to no log.
        d->kind = swf::avm1::ObjectKind::Date;
        // Both results are ignored; the test looks only at which methods were called.
        swf::avm1::ops::add2(vm, Value("x"), Value(d));
        vm.abstractEquals(Value(d), Value(1));
        QStringList got;
        for (const auto& s : log)
            got << QString::fromStdString(s);
        QCOMPARE(got, calls);
    }

    // Flash 4's actions convert the left operand first for Add, Multiply
    // and Less, the right one first for the others.
    void flash4OperandOrder_data() {
        // The action travels as a plain int and is cast back to ActionCode in the test.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("first");
        QTest::newRow("Add") << int(ActionCode::Add) << "left";
        QTest::newRow("Multiply") << int(ActionCode::Multiply) << "left";
        QTest::newRow("Less") << int(ActionCode::Less) << "left";
        QTest::newRow("Subtract") << int(ActionCode::Subtract) << "right";
        QTest::newRow("Divide") << int(ActionCode::Divide) << "right";
        QTest::newRow("Equals") << int(ActionCode::Equals) << "right";
        QTest::newRow("StringEquals") << int(ActionCode::StringEquals) << "right";
        QTest::newRow("StringLess") << int(ActionCode::StringLess) << "right";
    }
    void flash4OperandOrder() {
        QFETCH(int, action);
        QFETCH(QString, first);
        Vm vm(4);
        std::vector<std::string> log;
        Value left = noisy(vm, log, "left", Value(1), Value("a"));
        Value right = noisy(vm, log, "right", Value(2), Value("b"));
        const auto op = static_cast<ActionCode>(action);
        // Add, Multiply, Subtract and Divide go to arithmetic(); Equals, Less and the two string
        // comparisons go to compareOld(). An action added to the table has to end up on the side
        // that implements it.
        const bool numeric = op != ActionCode::StringEquals && op != ActionCode::StringLess;
        if (numeric && op != ActionCode::Equals && op != ActionCode::Less)
            swf::avm1::ops::arithmetic(vm, op, left, right);
        else
            swf::avm1::ops::compareOld(vm, op, left, right);
        // Each operand is converted exactly once. Checking the count first also keeps the access
        // to log[0] below within bounds, because a failed QCOMPARE leaves the function.
        QCOMPARE(log.size(), size_t(2));
        // Only the operand's name is compared, so either valueOf or toString may have been called.
        // The dot keeps the match to the whole name.
        QVERIFY(QString::fromStdString(log[0]).startsWith(first + "."));
    }

    // Flash 4's string actions: bytes before Flash 6, UTF-16 units from
    // then on and always for the MB forms; counts and indices are 32-bit
    // integers.
    void flash4Strings_data() {
        // The columns `a`, `b` and `c` are the operands in the order the operators take them. Only
        // "extract" uses three, as text, index and count; for the other actions `b` and `c` are
        // not looked at.
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("multibyte");
        QTest::addColumn<Value>("a");
        QTest::addColumn<Value>("b");
        QTest::addColumn<Value>("c");
        QTest::addColumn<QString>("result");
        const Value none;
        // The character is U+1F60B: four bytes in UTF-8, and a surrogate pair in UTF-16. The three
        // length rows below give 4 or 2 for it depending on which is counted.
        const std::string emoji = "\xF0\x9F\x98\x8B"; // one character, two UTF-16 units
        QTest::newRow("length in bytes, v5") << 5 << "length" << false << Value(emoji) << none << none << "number 4";
        QTest::newRow("length in units, v6") << 6 << "length" << false << Value(emoji) << none << none << "number 2";
        QTest::newRow("MB length, v5") << 5 << "length" << true << Value(emoji) << none << none << "number 2";
        // Positions count from 1, and an index of 0 is read as 1, so this takes the first two
        // characters.
        QTest::newRow("extract") << 6 << "extract" << false << Value("false") << Value(0) << Value(2) << "string fa";
        // A negative count means "to the end": from the second character of "false" that leaves
        // "alse".
        QTest::newRow("extract, count below 0") << 6 << "extract" << false << Value("false") << Value(2) << Value(-1)
                                                << "string alse";
        // Infinity becomes 0 as a 32-bit integer, so nothing is taken; it does not mean "as much
        // as there is". NaN in the next row ends the same way.
        QTest::newRow("extract, count Infinity") << 6 << "extract" << true << Value("false") << Value(1)
                                                 << Value(double(INFINITY)) << "string ";
        QTest::newRow("extract, count NaN") << 5 << "extract" << false << Value("false") << Value(1) << Value(kNaN)
                                            << "string ";
        QTest::newRow("ord") << 6 << "ord" << false << Value("bar") << none << none << "number 98";
        // The first unit is half of a surrogate pair and no character on its own, so the code
        // reported is 65533 (U+FFFD), the replacement character.
        QTest::newRow("ord of a surrogate") << 6 << "ord" << true << Value(emoji) << none << none << "number 65533";
        // 65616 - 65536 = 80, the code of "P".
        QTest::newRow("chr wraps to 16 bits") << 6 << "chr" << false << Value(65616) << none << none << "string P";
        // 336 - 256 = 80, so the same letter comes out when only the low byte is kept.
        QTest::newRow("chr wraps to 8 bits, v5") << 5 << "chr" << false << Value(336) << none << none << "string P";
        // 300 is 0x012C, written as its high byte 0x01 and then its low byte 0x2C, which is a
        // comma.
        QTest::newRow("MB chr, two bytes, v5") << 5 << "chr" << true << Value(300) << none << none
                                               << QString::fromUtf8("string \x01,");
        QTest::newRow("chr of 0") << 6 << "chr" << true << Value(0) << none << none << "string ";
        // Byte 0xC8 stands for U+00C8, and the result holds that character in UTF-8 as C3 88, not
        // the raw byte.
        QTest::newRow("chr, Latin-1 byte, v5") << 5 << "chr" << false << Value(0xC8) << none << none
                                               << QString::fromUtf8("string \xC3\x88");
    }
    void flash4Strings() {
        QFETCH(int, version);
        QFETCH(QString, action);
        QFETCH(bool, multibyte);
        QFETCH(Value, a);
        QFETCH(Value, b);
        QFETCH(Value, c);
        QFETCH(QString, result);
        namespace ops = swf::avm1::ops;
        Vm vm(version);
        Value got;
        // The last branch takes whatever is not named before it, so a misspelt action in the table
        // would run as "chr" without a warning.
        if (action == "length") got = ops::stringLength(vm, a, multibyte);
        else if (action == "extract") got = ops::stringExtract(vm, a, b, c, multibyte);
        else if (action == "ord") got = ops::charToCode(vm, a, multibyte);
        else got = ops::codeToChar(vm, a, multibyte);
        QCOMPARE(describe(vm, got), result);
    }

    // ToInteger wraps to 32 bits, as the bit operators do.
    void toInteger_data() {
        // Wrapping is done modulo 2^32 into the signed range: 2147483648 - 4294967296 =
        // -2147483648, and -4294967295 + 4294967296 = 1. Fractions are cut towards zero, so -1.5
        // gives -1 and not -2.
        QTest::addColumn<double>("number");
        QTest::addColumn<double>("integer");
        QTest::newRow("Infinity") << double(INFINITY) << 0.0;
        QTest::newRow("2^31") << 2147483648.0 << -2147483648.0;
        QTest::newRow("-2^32 + 1") << -4294967295.0 << 1.0;
        QTest::newRow("-1.5") << -1.5 << -1.0;
    }
    void toInteger() {
        QFETCH(double, number);
        QFETCH(double, integer);
        QCOMPARE(static_cast<double>(Vm::toInt32(number)), integer);
    }

    // substr's negative length counts back from the end, and what it takes must
    // then end before the string does; substring gives nothing from a
    // start at or past the end, otherwise swaps its ends.
    void substrings_data() {
        // `a` and `b` are the two arguments as the script would pass them: start and length for
        // substr, start and end for substring.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<QString>("piece");
        // The start -10 lies before the text and becomes 0; the length becomes 6 - 5 = 1, which
        // leaves "A".
        QTest::newRow("substr back from the end") << "substr" << "ABCDEF" << -10.0 << -5.0 << "A";
        QTest::newRow("substr negative length") << "substr" << "ABCDEF" << 0.0 << -1.0 << "ABCDE";
        // The length becomes 6 - 3 = 3, and 3 + 3 = 6 reaches the end of the text, so nothing is
        // returned.
        QTest::newRow("substr reaching the end") << "substr" << "ABCDEF" << 3.0 << -3.0 << "";
        // The length becomes 6 - 4 = 2, and 3 + 2 = 5 stays short of the end, so "DE" is returned.
        QTest::newRow("substr short of the end") << "substr" << "ABCDEF" << 3.0 << -4.0 << "DE";
        // The end -5 becomes 0, which is below the start 3, so the ends swap and characters 0 to 2
        // are taken.
        QTest::newRow("substring swapped") << "substring" << "Hello World" << 3.0 << -5.0 << "Hel";
        // The text is 11 long, so a start of 11 gives nothing. This is decided before any swap;
        // swapping 11 and 0 would have returned the whole text.
        QTest::newRow("substring start at the end") << "substring" << "Hello World" << 11.0 << -5.0 << "";
        QTest::newRow("substring past the end") << "substring" << "Hello World" << 10.0 << 15.0 << "d";
    }
    void substrings() {
        QFETCH(QString, method);
        QFETCH(QString, text);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(QString, piece);
        Vm vm(6);
        Object* s = vm.construct(vm.getMember(vm.global(), "String"), {Value(text.toStdString())});
        const Value got = callNamed(vm, s, method.toLatin1().constData(), {Value(a), Value(b)});
        QCOMPARE(QString::fromStdString(vm.toString(got)), piece);
    }

    // split's separator and limit by version.
    void split_data() {
        // `count` is needed beside `joined` because no parts and one empty part both join to an
        // empty text, as the two rows with a limit below 1 show.
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<Value>("limit");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("joined");
        const Value none;
        // Four separators with nothing around them leave five empty parts, hence four commas.
        QTest::newRow("all parts") << 6 << "aaaa" << "a" << none << 5 << ",,,,";
        QTest::newRow("limit") << 6 << "aaaa" << "a" << Value(3) << 3 << ",,";
        QTest::newRow("limit below 1, v5") << 5 << "aaaa" << "a" << Value(-2) << 0 << "";
        QTest::newRow("limit below 1, v6") << 6 << "aaaa" << "a" << Value(0) << 1 << "";
        QTest::newRow("empty separator, v5") << 5 << "hello" << "" << none << 1 << "hello";
        QTest::newRow("empty separator, v6") << 6 << "hello" << "" << none << 5 << "h,e,l,l,o";
        QTest::newRow("empty text, empty separator, v6") << 6 << "" << "" << none << 0 << "";
        QTest::newRow("empty text") << 6 << "" << "x" << none << 1 << "";
    }
    void split() {
        QFETCH(int, version);
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(Value, limit);
        QFETCH(int, count);
        QFETCH(QString, joined);
        Vm vm(version);
        Object* s = vm.construct(vm.getMember(vm.global(), "String"), {Value(text.toStdString())});
        std::vector<Value> args{Value(separator.toStdString())};
        if (!limit.isUndefined()) args.push_back(limit);
        Object* parts = callNamed(vm, s, "split", args).object();
        // Stops the test if split returned no object, before `parts` is dereferenced below.
        QVERIFY(parts);
        QCOMPARE(parts->elements.size(), size_t(count));
        QCOMPARE(QString::fromStdString(vm.toString(Value(parts))), joined);
    }

    // The text searched is "Hello Hello", with matches at 0 and 6. A start of 5 lies before the
    // second match, so the first is found; a negative start finds nothing, not even the match at
    // 0.
    void lastIndexOf_data() {
        QTest::addColumn<Value>("from");
        QTest::addColumn<double>("index");
        QTest::newRow("no start") << Value() << 6.0;
        QTest::newRow("negative start") << Value(-1) << -1.0;
        QTest::newRow("start before the last") << Value(5) << 0.0;
        QTest::newRow("start past the end") << Value(99) << 6.0;
    }
    void lastIndexOf() {
        QFETCH(Value, from);
        QFETCH(double, index);
        Vm vm(6);
        Object* s = vm.construct(vm.getMember(vm.global(), "String"), {Value("Hello Hello")});
        std::vector<Value> args{Value("Hello")};
        // The start is passed only when the row has one, so "no start" is a call with a single
        // argument.
        if (!from.isUndefined()) args.push_back(from);
        QCOMPARE(vm.toNumber(callNamed(vm, s, "lastIndexOf", args)), index);
    }

    // Array's sort options, alone and together ("A" is a twin of "a" when
    // case does not count).
    void sortOptions_data() {
        // The array begins as b, a, 10, C, 9, with "A" added at the end for rows with a twin.
        // `result` is what sort returns and `after` is the array itself, because some options
        // return something other than the sorted array.
        QTest::addColumn<int>("options");
        QTest::addColumn<bool>("twin");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("after");
        // Compared as text, "10" comes before "9" because "1" does, and capitals come before small
        // letters.
        QTest::newRow("as text") << 0 << false << "10,9,C,a,b" << "10,9,C,a,b";
        QTest::newRow("CASEINSENSITIVE") << 1 << false << "10,9,a,b,C" << "10,9,a,b,C";
        QTest::newRow("DESCENDING") << 2 << false << "b,a,C,9,10" << "b,a,C,9,10";
        // Only the numbers change places: 9 now comes before 10 by value, while the letters still
        // follow them in text order.
        QTest::newRow("NUMERIC") << 16 << false << "9,10,C,a,b" << "9,10,C,a,b";
        QTest::newRow("NUMERIC DESCENDING") << (16 | 2) << false << "b,a,C,10,9" << "b,a,C,10,9";
        QTest::newRow("UNIQUESORT, all differ") << 4 << true << "10,9,A,C,a,b" << "10,9,A,C,a,b";
        // Without case, "a" and "A" are equal, so uniqueness fails: sort returns 0 and leaves the
        // array in its first order. In the row above case counts, nothing is equal and the sort
        // goes through.
        QTest::newRow("UNIQUESORT, two equal") << (4 | 1) << true << "0" << "b,a,10,C,9,A";
        // The result lists positions in the unsorted array: 2 is 10, 4 is 9, 3 is "C", 1 is "a"
        // and 0 is "b". The array itself is not rearranged.
        QTest::newRow("RETURNINDEXEDARRAY") << 8 << false << "2,4,3,1,0" << "b,a,10,C,9";
    }
    void sortOptions() {
        QFETCH(int, options);
        QFETCH(bool, twin);
        QFETCH(QString, result);
        QFETCH(QString, after);
        Vm vm(7);
        Object* a = vm.newArray({Value("b"), Value("a"), Value(10), Value("C"), Value(9)});
        if (twin) a->elements.push_back(Value("A"));
        const Value r = callNamed(vm, a, "sort", {Value(options)});
        QCOMPARE(QString::fromStdString(vm.toString(r)), result);
        QCOMPARE(QString::fromStdString(vm.toString(Value(a))), after);
    }

    // A sort's comparison function sees the calls Flash Player makes: each
    // range's first element is the pivot and always the first argument,
    // and what compares equal keeps its place.
    void sortComparisonOrder_data() {
        // Each entry in `calls` is one call of the function, written as its first and second
        // argument. Repeated entries are intended: a pair can be asked once from each side of the
        // range.
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<bool>("allEqual"); // the function says 0 to all
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("result");
        // With pivot "a", "c" at once stops the walk from the left; the walk from the right then
        // asks d, b and c and finds nothing smaller, so "a" stays. The remaining c, b, d is
        // handled the same way with "c" as pivot, which ends by changing places with "b".
        QTest::newRow("smallest first") << QStringList{"a", "c", "b", "d"} << false
                                        << QStringList{"a c", "a d", "a b", "a c", "c b", "c d", "c b"} << "a,b,c,d";
        // "C" is smaller than the pivot "a", so it first changes places with "c", and the walk
        // from the left asks about it again in its new place. When the walks meet, the pivot and
        // "C" are swapped, and b, d, c are sorted next.
        QTest::newRow("pivot swapped into place")
            << QStringList{"a", "c", "b", "d", "C"} << false
            << QStringList{"a c", "a C", "a C", "a b", "a c", "a d", "a b", "a C", "b d", "b c", "b d", "d c"}
            << "C,a,b,c,d";
        // An answer of 0 stops neither walk, so nothing is swapped; "b a" comes from sorting the
        // two elements left after the pivot.
        QTest::newRow("all equal") << QStringList{"a", "b", "a"} << true
                                   << QStringList{"a b", "a a", "a b", "b a"} << "a,b,a";
    }
    void sortComparisonOrder() {
        QFETCH(QStringList, input);
        QFETCH(bool, allEqual);
        QFETCH(QStringList, calls);
        QFETCH(QString, result);
        Vm vm(7);
        std::vector<Value> elements;
        for (const QString& s : input)
            elements.emplace_back(s.toStdString());
        Object* a = vm.newArray(elements);
        QStringList seen;
        // Arguments are read with at(), which throws if the sort ever passes fewer than two. The
        // inner `vm` parameter hides the outer one but is the machine making the call.
        Object* compare = vm.newFunction([&](Vm& vm, Object*, std::vector<Value>& args) -> Value {
            const QString x = QString::fromStdString(vm.toString(args.at(0)));
            const QString y = QString::fromStdString(vm.toString(args.at(1)));
            seen << x + ' ' + y;
            if (allEqual) return 0;
            // QString's < compares character codes, so "C" counts as smaller than "a"; the second
            // row's expected calls depend on that.
            return x < y ? -1 : y < x ? 1 : 0;
        });
        callNamed(vm, a, "sort", {Value(compare)});
        QCOMPARE(seen, calls);
        QCOMPARE(QString::fromStdString(vm.toString(Value(a))), result);
    }

    // String.fromCharCode: a code 0 ends the text, as Flash Player's
    // strings end at a NUL; each code is its own UTF-8 character.
    void fromCharCode_data() {
        // Results are compared as bytes because a lone surrogate is not valid Unicode text and
        // would not survive a conversion to QString.
        QTest::addColumn<QList<double>>("codes");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("letters") << QList<double>{104, 105} << QByteArray("hi");
        QTest::newRow("a NUL ends it") << QList<double>{104, 0, 105} << QByteArray("h");
        QTest::newRow("wrapped to 16 bits") << QList<double>{65536 + 65} << QByteArray("A");
        // 0xD800 is encoded like any other 16-bit code, as three bytes, and is not replaced by
        // U+FFFD.
        QTest::newRow("a lone surrogate") << QList<double>{0xD800} << QByteArray("\xED\xA0\x80");
    }
    void fromCharCode() {
        QFETCH(QList<double>, codes);
        QFETCH(QByteArray, bytes);
        Vm vm(7);
        // The iterator constructor turns each double into a Value, so a row's codes become the
        // separate arguments of one call.
        const Value r = callGlobal(vm, "String", "fromCharCode", std::vector<Value>(codes.begin(), codes.end()));
        QCOMPARE(QByteArray::fromStdString(vm.toString(r)), bytes);
    }

    // Math's functions convert their first two arguments, left to right,
    // and a missing one is NaN (so min and max use two of three).
    void mathArguments_data() {
        // `count` says how many arguments are passed; the test makes them 3, 2 and 1 in that
        // order. For min the third would be the smallest, so a result of 2 shows it was left out.
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("result");
        QTest::newRow("abs of nothing") << "abs" << 0 << "NaN";
        QTest::newRow("abs of three") << "abs" << 3 << "number 3";
        // No arguments at all is a separate case from a missing second one: min() is Infinity,
        // while min(3) is NaN.
        QTest::newRow("min of nothing") << "min" << 0 << "number Infinity";
        QTest::newRow("max of nothing") << "max" << 0 << "number -Infinity";
        QTest::newRow("min of one") << "min" << 1 << "NaN";
        QTest::newRow("min of three") << "min" << 3 << "number 2";
        // 3 to the power 2 is 9, which also fixes the order in which the two arguments are used.
        QTest::newRow("pow of three") << "pow" << 3 << "number 9";
    }
    void mathArguments() {
        QFETCH(QString, function);
        QFETCH(int, count);
        QFETCH(QString, result);
        Vm vm(7);
        std::vector<std::string> log;
        std::vector<Value> args;
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < count; ++i)
            args.push_back(noisy(vm, log, names[i], Value(3 - i)));
        QCOMPARE(describe(vm, callGlobal(vm, "Math", function.toLatin1().constData(), args)), result);
        // Conversions are counted apart from the result: abs with three arguments uses only the
        // first, yet still converts the second, so two calls are expected.
        QCOMPARE(log.size(), size_t(std::min(count, 2)));
        if (count >= 2) QCOMPARE(log[0], std::string("a.valueOf"));
    }
};

// Runs the tests on a QCoreApplication, with no display needed. The generated .moc has to be
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestAvm1Values)
#include "TestAvm1Values.moc"
