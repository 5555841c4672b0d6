// The Date object: day arithmetic across months, years and 1970, local time
// through the zone the program runs in, setters that carry over, and
// invalid dates.
#include "SwfWriter.h"

#include "swf/avm1/Runner.h"
#include "swf/avm1/Vm.h"
#include "swf/player/Movie.h"

#include <QDateTime>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <ctime>

using swf::avm1::Object;
using swf::avm1::Value;
using swf::avm1::Vm;

namespace {

struct Machine {
    swf::Movie movie;
    swf::avm1::Runner runner;
    Vm* vm = nullptr;
    Object* dateClass = nullptr;

    Machine() {
        runner.attach(movie);
        std::vector<std::vector<uint8_t>> tags{swftest::showFrame()};
        if (!movie.load(swftest::movie(tags, 1, 100, 100, 24 << 8, swftest::Packing::Plain, 8))) return;
        vm = runner.vm();
        if (vm) dateClass = vm->getMember(vm->global(), "Date").object();
    }
    Value call(Object* on, const char* name, std::vector<Value> args = {}) {
        return vm->call(vm->getMember(on, name), on, std::move(args));
    }
    double utc(std::vector<Value> fields) { return vm->toNumber(call(dateClass, "UTC", std::move(fields))); }
    Object* make(std::vector<Value> args) { return vm->construct(Value(dateClass), std::move(args)); }
    double number(Object* date, const char* getter) { return vm->toNumber(call(date, getter)); }
};

// Runs the program's local time in a fixed zone for one test.
struct Zone {
    explicit Zone(const char* tz) {
        qputenv("TZ", tz);
        tzset();
    }
    ~Zone() {
        qputenv("TZ", "UTC0");
        tzset();
    }
};

} // namespace

class TestAvm1Date : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        Machine m;
        QVERIFY(m.vm);
        QVERIFY(m.dateClass);
    }

    void utcArithmetic_data() {
        QTest::addColumn<QList<double>>("fields");
        QTest::addColumn<double>("expected");
        QTest::newRow("a time with milliseconds") << QList<double>{2008, 10, 12, 18, 2, 32, 5} << 1226512952005.0;
        QTest::newRow("month 12 is January of the next year")
            << QList<double>{2008, 12, 1} << 1230768000000.0;
        QTest::newRow("the day before 1970") << QList<double>{1969, 11, 31} << -86400000.0;
        QTest::newRow("day 0 is the last of the month before") << QList<double>{2000, 2, 0} << 951782400000.0;
        QTest::newRow("1900 was no leap year: 29 February is 1 March")
            << QList<double>{1900, 1, 29} << -2203891200000.0;
        QTest::newRow("two-digit years count from 1900") << QList<double>{99, 0, 1} << 915148800000.0;
        QTest::newRow("negative months go back") << QList<double>{2009, -1, 1} << 1228089600000.0;
        // Any year below 100 counts from 1900, before the fraction goes.
        QTest::newRow("year -0.5 is 1899") << QList<double>{-0.5, 5, 25, 13, 50, 50, 300} << -2225354949700.0;
        // A year or month that is no number makes the year 0; a day or time
        // field that is none makes the time so.
        QTest::newRow("year NaN is year 0") << QList<double>{std::nan(""), 5, 25, 13, 50, 50, 300}
                                            << -62151962949700.0;
        QTest::newRow("month NaN is January of year 0") << QList<double>{1983, std::nan(""), 25, 13, 50, 50, 300}
                                                       << -62165095749700.0;
        QTest::newRow("an infinite day is an infinite time") << QList<double>{1983, 5, INFINITY} << double(INFINITY);
    }
    void utcArithmetic() {
        QFETCH(QList<double>, fields);
        QFETCH(double, expected);
        Machine m;
        std::vector<Value> args(fields.begin(), fields.end());
        QCOMPARE(m.utc(args), expected);
    }

    // Date.UTC and the constructor read their fields up to the first
    // undefined one; Date.UTC without a year and a month gives undefined.
    void fieldsEndAtUndefined() {
        Zone zone("UTC0");
        Machine m;
        const Value none;
        QCOMPARE(m.utc({1983, 5, none, 13, 50, 50, 300}), m.utc({1983, 5}));
        QVERIFY(m.call(m.dateClass, "UTC", {none, 5, 25}).isUndefined());
        QVERIFY(m.call(m.dateClass, "UTC", {1983}).isUndefined());
        QCOMPARE(m.number(m.make({1983, 11, none, 13}), "getTime"), m.utc({1983, 11}));
    }

    void fieldsReadBack() {
        Machine m;
        Object* d = m.make({1226512952005.0});
        QVERIFY(d);
        QCOMPARE(m.number(d, "getUTCFullYear"), 2008.0);
        QCOMPARE(m.number(d, "getUTCMonth"), 10.0);
        QCOMPARE(m.number(d, "getUTCDate"), 12.0);
        QCOMPARE(m.number(d, "getUTCDay"), 3.0); // a Wednesday
        QCOMPARE(m.number(d, "getUTCHours"), 18.0);
        QCOMPARE(m.number(d, "getUTCMinutes"), 2.0);
        QCOMPARE(m.number(d, "getUTCSeconds"), 32.0);
        QCOMPARE(m.number(d, "getUTCMilliseconds"), 5.0);
        // Before 1970 the fields still count forwards within the day.
        Object* early = m.make({-1.0});
        QCOMPARE(m.number(early, "getUTCFullYear"), 1969.0);
        QCOMPARE(m.number(early, "getUTCHours"), 23.0);
        QCOMPARE(m.number(early, "getUTCMilliseconds"), 999.0);
        QCOMPARE(m.number(early, "getUTCDay"), 3.0);
    }

    // Local time follows the zone the program runs in; a zone without
    // summer time keeps the test the same on every machine.
    void localTime() {
        Zone zone("CST-8");
        Machine m;
        Object* d = m.make({2026, 11, 15, 22, 2, 56});
        QVERIFY(d);
        QCOMPARE(m.number(d, "getTime"), 1797343376000.0);
        QCOMPARE(m.number(d, "getHours"), 22.0);
        QCOMPARE(m.number(d, "getUTCHours"), 14.0);
        QCOMPARE(m.number(d, "getTimezoneOffset"), -480.0);
        QCOMPARE(QString::fromStdString(m.vm->toString(Value(d))), QString("Tue Dec 15 22:02:56 GMT+0800 2026"));
        QCOMPARE(m.number(d, "getYear"), 126.0);
    }

    void settersCarryOver() {
        Zone zone("UTC0");
        Machine m;
        Object* d = m.make({2008, 0, 31});
        // 31 January with month 1 is 3 March (2008 is a leap year).
        QCOMPARE(m.vm->toNumber(m.call(d, "setMonth", {1})), m.utc({2008, 2, 2}));
        QCOMPARE(m.number(d, "getDate"), 2.0);
        m.call(d, "setHours", {25, 30});
        QCOMPARE(m.number(d, "getTime"), m.utc({2008, 2, 3, 1, 30}));
        m.call(d, "setUTCFullYear", {2010, 11, 31});
        QCOMPARE(m.number(d, "getTime"), m.utc({2010, 11, 31, 1, 30}));
        m.call(d, "setMilliseconds", {-1});
        QCOMPARE(m.number(d, "getUTCSeconds"), 59.0);
    }

    void invalidDates() {
        Machine m;
        Object* d = m.make({std::nan("")});
        QVERIFY(std::isnan(m.number(d, "getFullYear")));
        QCOMPARE(QString::fromStdString(m.vm->toString(Value(d))), QString("Invalid Date"));
        // Flash Player keeps times far beyond ECMAScript's 100 million days,
        // and an infinite one reads as the epoch, on a Sunday.
        QCOMPARE(m.number(m.make({8.72376987881465e+18}), "getTime"), 8.72376987881465e+18);
        Object* endless = m.make({double(INFINITY)});
        QCOMPARE(m.number(endless, "getTime"), double(INFINITY));
        QCOMPARE(m.number(endless, "getUTCFullYear"), 1970.0);
        QCOMPARE(m.number(endless, "getUTCDay"), 0.0);
        // Other fields keep an invalid date invalid; a year makes it valid.
        QVERIFY(std::isnan(m.vm->toNumber(m.call(d, "setDate", {1}))));
        QVERIFY(!std::isnan(m.vm->toNumber(m.call(d, "setFullYear", {2000}))));
        // A setter without its value makes the date invalid.
        QVERIFY(std::isnan(m.vm->toNumber(m.call(d, "setHours"))));
    }

    // Called as a function, Date gives the present time as text.
    void calledAsFunction() {
        Machine m;
        const QString now = QString::fromStdString(m.vm->toString(m.vm->call(Value(m.dateClass), nullptr, {})));
        QVERIFY2(now.contains(" GMT"), qPrintable(now));
        Object* d = m.make({});
        QVERIFY(std::abs(m.number(d, "getTime") - double(QDateTime::currentMSecsSinceEpoch())) < 60000);
    }
};

QTEST_GUILESS_MAIN(TestAvm1Date)
#include "TestAvm1Date.moc"
