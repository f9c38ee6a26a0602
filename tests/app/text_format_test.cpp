// The texts several windows share: CSV fields and lines, node filters as a user
// types them, latencies in milliseconds.
#include "app_test_support.hpp"

#include "shell/text_format.hpp"

using namespace nb::textfmt;

// Each slot walks a table of input and expected text, so a new case only needs a new row.
class TextFormatTest : public QObject {
    Q_OBJECT
private slots:
    // A field is quoted only when it holds a comma, quote, newline or carriage return, and inner
    // quotes are doubled: a lone `"` becomes `""""`. Tabs and semicolons stay unquoted.
    void csvFields() {
        const struct {
            const char* text;
            const char* field;
        } cases[] = {
            {"", ""},
            {"S0 T2 Read inputs ACK: 0000 0101", "S0 T2 Read inputs ACK: 0000 0101"},
            {"ch0=1, ch1=2", "\"ch0=1, ch1=2\""},
            {"port=1 \"hi\"", "\"port=1 \"\"hi\"\"\""},
            {"\"", "\"\"\"\""},
            {"two\nlines", "\"two\nlines\""},
            {"cr\r", "\"cr\r\""},
            {"tab\tand; semicolon", "tab\tand; semicolon"},
        };
        for (const auto& c : cases) QCOMPARE(CsvField(QString::fromLatin1(c.text)), QString::fromLatin1(c.field));
    }

    // Fields joined by commas, each quoted as it needs; empty fields keep their place.
    void csvLines() {
        const struct {
            QStringList fields;
            const char* line;
        } cases[] = {
            {{}, ""},
            {{""}, ""},
            {{"a", "", "c"}, "a,,c"},
            {{"1,5", "say \"hi\"", "x"}, "\"1,5\",\"say \"\"hi\"\"\",x"},
            {{"two\nlines", ""}, "\"two\nlines\","},
        };
        // Empty fields keep their place, so {"two\nlines", ""} ends in a bare comma. One empty
        // field gives the same empty line as no fields.
        for (const auto& c : cases) QCOMPARE(CsvLine(c.fields), QString::fromLatin1(c.line));
    }

    // Numbers and ranges may be separated by commas or spaces. A reversed range, a number above
    // 65535, a dangling dash or a non-number makes the whole text invalid.
    void nodeFilterTexts() {
        const struct {
            const char* text;
            bool valid;
            NodeRanges ranges;
        } cases[] = {
            {"", true, {}},
            {"  ", true, {}},
            {"3", true, {{3, 3}}},
            {"1-5, 9 12", true, {{1, 5}, {9, 9}, {12, 12}}},
            {"0-65535", true, {{0, 65535}}},
            {"5-1", false, {}},
            {"65536", false, {}},
            {"x", false, {}},
            {"1-", false, {}},
            {"-3", false, {}},
        };
        for (const auto& c : cases) {
            const auto ranges = ParseNodeFilter(QString::fromLatin1(c.text));
            // The case text is the failure message, so a broken row names itself.
            QVERIFY2(ranges.has_value() == c.valid, c.text);
            // Ranges are compared only for valid texts; an invalid one has none.
            if (ranges) QVERIFY2(*ranges == c.ranges, c.text);
        }
        const NodeRanges some{{1, 5}, {9, 9}};
        // An empty range list, from blank text, matches every node, even 0xFFFF.
        QVERIFY(NodeInRanges({}, 0xFFFF));
        QVERIFY(NodeInRanges(some, 5) && NodeInRanges(some, 9));
        QVERIFY(!NodeInRanges(some, 6) && !NodeInRanges(some, 0xFFFF));
    }

    // Three decimals, rounded; nothing for an unknown (negative) time.
    void latencyTexts() {
        // Rounding runs to three decimals: 1'999'600 ns is 1.9996 ms, shown as 2.000, and
        // 12'345'678'901 ns is 12345.678901, shown as 12345.679.
        const struct {
            std::int64_t ns;
            const char* with_unit;
            const char* plain;
        } cases[] = {
            {0, "0.000 ms", "0.000"},
            {213'456, "0.213 ms", "0.213"},
            {1'999'600, "2.000 ms", "2.000"},
            {12'345'678'901, "12345.679 ms", "12345.679"},
            {-1, "", ""},
        };
        for (const auto& c : cases) {
            QCOMPARE(LatencyText(c.ns), QString::fromLatin1(c.with_unit));
            // Passing false drops the " ms" unit.
            QCOMPARE(LatencyText(c.ns, false), QString::fromLatin1(c.plain));
        }
    }
};

NB_TEST_MAIN(TextFormatTest)
#include "text_format_test.moc"
