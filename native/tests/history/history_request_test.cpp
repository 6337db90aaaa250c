/*
 * Pins down how request texts become typed requests and how bad ones are refused. Accepted texts
 * go through ok(), which reports a refusal and hands back the variant for std::get to open;
 * refused ones are compared with the whole error message. An operation can be written as an object
 * with an `op` member or as an array led by the op word, and both forms are exercised for
 * defaults, nulls and lengths. Errors in the text itself or in the tag carry a line and column,
 * while errors in a known operation's members do not. The short options text that names the
 * history's path is tested in the same way at the end.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "history/history_request.h"

namespace {

using vorn::read_history_request;
using vorn::Request;
namespace req = vorn::req;

Request ok(const std::string& text) {
    // On a refusal the failure is recorded without stopping the test, and a default Request is
    // returned. A std::get for a different alternative then throws, which ends that test.
    auto r = read_history_request(text);
    EXPECT_TRUE(r.has_value()) << text << " -> " << (r ? "" : r.error());
    return r ? *r : Request{};
}

bool has_position(const std::string& message) {
    // Anchored at the end, so a message counts as positioned only when the position is its last
    // part.
    return std::regex_search(message, std::regex(" at line [0-9]+ column [0-9]+$"));
}

TEST(HistoryRequest, AcceptedFormsAndDefaults) {
    EXPECT_TRUE(std::holds_alternative<req::Status>(ok(R"({"op":"status"})")));
    // Members an operation doesn't know are skipped whatever they hold, even an object that
    // repeats a name. Their syntax must still be valid, as the refusals below show.
    EXPECT_TRUE(std::holds_alternative<req::Status>(ok(R"({"op":"status","anything":[1,{"x":null,"x":2}]})")));
    EXPECT_TRUE(std::holds_alternative<req::Status>(ok(R"(["status"])")));
    EXPECT_TRUE(std::holds_alternative<req::Status>(ok(" \t\r\n{\"op\":\"status\"}\n ")));

    // `op` may come last, so members met before it have to be kept until the operation is known.
    auto f = std::get<req::Findings>(ok(R"({"from":1,"to":2,"op":"findings"})"));
    EXPECT_EQ(f.from, 1u);
    EXPECT_EQ(f.to, 2u);
    // Repeating an unknown member is accepted; repeating `from` or another known one is refused.
    auto f2 = std::get<req::Findings>(ok(R"({"op":"findings","from":1,"to":2,"extra":1,"extra":2})"));
    EXPECT_EQ(f2.to, 2u);
    auto f3 = std::get<req::Findings>(ok(R"(["findings",1,2])"));
    EXPECT_EQ(f3.from, 1u);
    // A reversed window is accepted: reading checks the form of the numbers, not how they relate.
    auto f4 = std::get<req::Findings>(ok(R"({"op":"findings","from":10,"to":5})"));
    EXPECT_EQ(f4.from, 10u);
    // 2^64 - 1, the largest value that fits; one more is among the refusals.
    auto big = std::get<req::Findings>(ok(R"({"op":"findings","from":0,"to":18446744073709551615})"));
    EXPECT_EQ(big.to, UINT64_MAX);

    auto s = std::get<req::Series>(ok(R"({"op":"series","metric":"cpu","from":0,"to":10})"));
    EXPECT_EQ(s.max_buckets, 240u);
    EXPECT_FALSE(s.mount.has_value());
    // For the optional `mount`, null means the same as leaving it out. `max_buckets` has a default
    // but does not take null.
    auto s2 = std::get<req::Series>(ok(R"({"op":"series","metric":"cpu","mount":null,"from":0,"to":10})"));
    EXPECT_FALSE(s2.mount.has_value());
    // Array elements are matched by position, so null must hold the place of `mount` while the
    // trailing `max_buckets` can simply be left off.
    auto s3 = std::get<req::Series>(ok(R"(["series","cpu",null,0,10])"));
    EXPECT_EQ(s3.max_buckets, 240u);
    EXPECT_EQ(s3.to, 10u);
    auto s4 = std::get<req::Series>(ok(R"(["series","disk_free_bytes","C:\\",0,10,7])"));
    EXPECT_EQ(*s4.mount, "C:\\");
    EXPECT_EQ(s4.max_buckets, 7u);

    // The default padding is 600000 ms, ten minutes, on top of the default of 240 buckets.
    auto r = std::get<req::Replay>(ok(R"({"op":"replay","start_ms":100,"end_ms":200})"));
    EXPECT_EQ(r.pad_ms, 600000u);
    EXPECT_EQ(r.max_buckets, 240u);
    auto r2 = std::get<req::Replay>(ok(R"(["replay",100,200,5])"));
    EXPECT_EQ(r2.pad_ms, 5u);
    EXPECT_EQ(r2.max_buckets, 240u);

    auto c = std::get<req::Compare>(ok(R"({"op":"compare","before":[1,2],"after":[3,4]})"));
    EXPECT_EQ(c.before.end, 2u);
    EXPECT_EQ(c.after.start, 3u);

    // The two periods of one request may use different forms, and in the object form the order of
    // the members doesn't matter.
    auto b = std::get<req::BatteryCompare>(ok(R"({"op":"battery.compare","a":[1,2],"b":{"toMs":4,"fromMs":3}})"));
    EXPECT_EQ(b.a.to_ms, 2u);
    EXPECT_EQ(b.b.from_ms, 3u);
    EXPECT_EQ(b.b.to_ms, 4u);

    auto e = std::get<req::BatteryEstimate>(ok(R"({"op":"battery.estimate","profile":"balanced","percent":55})"));
    EXPECT_DOUBLE_EQ(*e.percent, 55.0);
    EXPECT_FALSE(e.lookback_days.has_value());
    // A negative percent passes, and so does exponent notation: -2.5e1 reads as -25. No range is
    // applied at this stage.
    auto e2 = std::get<req::BatteryEstimate>(ok(R"(["battery.estimate","travel",-2.5e1,null])"));
    EXPECT_DOUBLE_EQ(*e2.percent, -25.0);

    for (const char* text : {R"({"op":"recorder_start"})", R"({"op":"recorder_start","config":null})",
                             R"({"op":"recorder_start","config":{}})", R"(["recorder_start"])",
                             R"(["recorder_start",null])"}) {
        auto start = std::get<req::RecorderStart>(ok(text));
        // A left-out or null config may come back either as no config or as one with no setting
        // filled in. The test accepts both, but not a default value slipped in here.
        if (start.config) {
            EXPECT_FALSE(start.config->base_interval_secs || start.config->keep_days || start.config->max_rows ||
                         start.config->process_every || start.config->on_battery_multiplier)
                << text;
        }
    }
    auto cfg = std::get<req::RecorderStart>(ok(R"({"op":"recorder_start","config":{"keep_days":3,"x":"y"}})"));
    EXPECT_EQ(*cfg.config->keep_days, 3u);
    // Settings go by position: 30 is the base interval, null leaves the battery multiplier unset,
    // 2 is `process_every`, and the settings after the array's end stay unset.
    auto cfg2 = std::get<req::RecorderStart>(ok(R"(["recorder_start",[30,null,2]])"));
    EXPECT_EQ(*cfg2.config->base_interval_secs, 30u);
    EXPECT_FALSE(cfg2.config->on_battery_multiplier);
    EXPECT_EQ(*cfg2.config->process_every, 2u);
    EXPECT_FALSE(cfg2.config->max_rows);

    // 4294967295 is 2^32 - 1, the largest value `keep_days` can hold.
    auto p = std::get<req::Prune>(ok(R"({"op":"prune","keep_days":4294967295,"max_rows":100})"));
    EXPECT_EQ(p.keep_days, 4294967295u);

    auto d = std::get<req::Detective>(ok(R"({"op":"detective","question":"why slow","from":1,"to":2})"));
    EXPECT_EQ(d.question, "why slow");  // the dispatcher judges the question
    auto a = std::get<req::AppCostApps>(ok(R"({"op":"appcost.apps","fromMs":1,"toMs":2,"top":null})"));
    EXPECT_FALSE(a.top.has_value());
    auto v = std::get<req::ForecastStorage>(ok(R"({"op":"forecast.storage","fromMs":1,"toMs":2,"volume":"\u00e9/"})"));
    EXPECT_EQ(*v.volume, "\xc3\xa9/");
}

TEST(HistoryRequest, EveryOpWordNamesItsAlternative) {
    // The op words and the variant's alternatives must keep the same order, because a word's index
    // is compared with the index of the alternative it produces. Adding an operation means adding
    // it at the same place in both.
    for (std::size_t k = 0; k < vorn::kRequestOpCount; ++k) {
        std::string word(vorn::request_op_word(k));
        // Member-less forms exist only for some; the array form with the right members is not needed here:
        // an unknown word would fail before the members are read.
        auto r = read_history_request("{\"op\":\"" + word + "\"}");
        if (r) {
            EXPECT_EQ(r->index(), k) << word;
        } else {
            // An unknown word is refused with a position and a missing member without one, so a
            // message free of a position shows that the word itself was recognised.
            EXPECT_FALSE(has_position(r.error())) << word << " -> " << r.error();
        }
    }
}

// Columns count from 1 and point at the last character read: a repeated `op` opening the second
// line is reported at column 4, its closing quote, and an empty text at column 0. The kind of
// number decides the wording: -1 is an integer of the wrong value, while 1.0 and 2^64 count as
// plain numbers and so have the wrong type. When a member has a bad type and a later one is
// repeated, the bad type is reported. Array lengths leave out the op word, so ["findings",1,2,3]
// has 3 elements where 2 are allowed.
TEST(HistoryRequest, Refusals) {
    struct Case {
        const char* text;
        const char* message;  // the whole expected message, position included where there is one
    } cases[] = {
        // The text itself and the tag: with a position.
        {"{}", "missing member `op` at line 1 column 2"},
        {"[]", "missing member `op` at line 1 column 2"},
        {"", "end of text while reading a value at line 1 column 0"},
        {"{\"op\":\"status\"", "end of text while reading an object at line 1 column 14"},
        {"{\"op\":\"status\"} x", "trailing characters after the value at line 1 column 17"},
        {"{\"op\":\"status\",\n\"op\":\"mounts\"}", "repeated member `op` at line 2 column 4"},
        {R"({"op":5})", "invalid type for `op`: integer 5, expected an operation word at line 1 column 7"},
        {R"([null])", "invalid type for `op`: null, expected an operation word at line 1 column 5"},
        {R"("status")", "invalid type: string \"status\", expected a request object or array at line 1 column 8"},
        {"7", "invalid type: integer 7, expected a request object or array at line 1 column 1"},
        {R"({"x":[1,}, "op":"status"})", "expected a value at line 1 column 9"},
        {R"({"op":"status","x":01})", "expected `,` or `}` after an object member at line 1 column 21"},
        {R"({"op":"status","x":"a\qb"})", "invalid escape in a string at line 1 column 23"},
        {R"({"op":"status","x":"\ud800"})", "unpaired surrogate in a \\u escape at line 1 column 27"},
        {R"({"op":"status","x":1e999})", "number out of range at line 1 column 24"},
        // The op word is tested when met, before the rest is read.
        {R"({"op":"Findings","from":})",
         "unknown operation `Findings`, expected one of `status`, `series`, `mounts`, `findings`, `compare`, "
         "`app_usage`, `rollups`, `incidents`, `replay`, `detective`, `forecast.storage`, `appcost.apps`, "
         "`causality.investigate`, `battery.drain`, `battery.compare`, `battery.estimate`, `recorder.export`, "
         "`clear`, `prune`, `recorder_start`, `recorder_stop` at line 1 column 16"},
        // Members of a known operation: no position.
        {R"({"op":"findings","from":1})", "missing member `to`"},
        {R"({"op":"findings","from":1,"to":2,"from":3})", "repeated member `from`"},
        {R"({"op":"findings","from":-1,"to":2})",
         "invalid value for `from`: integer -1, expected an unsigned 64-bit integer"},
        {R"({"op":"findings","from":1.0,"to":2})",
         "invalid type for `from`: number 1.0, expected an unsigned 64-bit integer"},
        {R"({"op":"findings","from":1,"to":18446744073709551616})",
         "invalid type for `to`: number 18446744073709551616, expected an unsigned 64-bit integer"},
        {R"({"op":"findings","from":"1","to":2})",
         "invalid type for `from`: string \"1\", expected an unsigned 64-bit integer"},
        {R"({"op":"findings","to":true,"from":1,"from":2})",
         "invalid type for `to`: boolean true, expected an unsigned 64-bit integer"},
        {R"({"op":"findings","to":null,"from":1})",
         "invalid type for `to`: null, expected an unsigned 64-bit integer"},
        {R"({"op":"series","metric":"cpu","from":0,"to":10,"max_buckets":null})",
         "invalid type for `max_buckets`: null, expected an unsigned 64-bit integer"},
        {R"({"op":"compare","before":{"start":1,"end":2},"after":[3,4]})",
         "invalid type for `before`: an object, expected a window [start, end] of two unsigned 64-bit integers"},
        {R"({"op":"compare","before":[1],"after":[3,4]})", "`before` is too short: no element for `end`"},
        {R"({"op":"compare","before":[1,2,3],"after":[3,4]})",
         "`before` is too long: at most 2 elements expected, got 3"},
        {R"({"op":"compare","before":[1,-2],"after":[3,4]})",
         "invalid value for `end` in `before`: integer -2, expected an unsigned 64-bit integer"},
        {R"({"op":"battery.compare","a":{"from":1,"to":2},"b":[3,4]})", "missing member `fromMs` in `a`"},
        {R"({"op":"battery.compare","a":{"fromMs":1,"toMs":2,"toMs":2},"b":[3,4]})",
         "repeated member `toMs` in `a`"},
        {R"({"op":"battery.compare","a":[1],"b":[3,4]})", "`a` is too short: no element for `toMs`"},
        {R"({"op":"battery.compare","a":"1-2","b":[3,4]})",
         "invalid type for `a`: string \"1-2\", expected a period {\"fromMs\", \"toMs\"} or [fromMs, toMs]"},
        {R"(["findings",1])", "the array form of `findings` is too short: no element for `to`"},
        {R"(["findings",1,2,3])", "the array form of `findings` is too long: at most 2 elements expected, got 3"},
        {R"(["series","cpu",0,10])", "invalid type for `mount`: integer 0, expected a string"},
        {R"(["series","cpu",null,0])", "the array form of `series` is too short: no element for `to`"},
        {R"(["battery.estimate","balanced"])",
         "the array form of `battery.estimate` is too short: no element for `percent`"},
        {R"(["replay",1,2,null])", "invalid type for `pad_ms`: null, expected an unsigned 64-bit integer"},
        {R"(["status",1])", "the array form of `status` is too long: at most 0 elements expected, got 1"},
        {R"({"op":"recorder_start","config":{"keep_days":-1}})",
         "invalid value for `keep_days` in `config`: integer -1, expected an unsigned 32-bit integer"},
        {R"({"op":"recorder_start","config":[1,2,3,4,5,6]})",
         "`config` is too long: at most 5 elements expected, got 6"},
        {R"({"op":"recorder_start","config":5})",
         "invalid type for `config`: integer 5, expected recorder settings as an object or an array"},
        {R"({"op":"prune","keep_days":4294967296,"max_rows":1})",
         "invalid value for `keep_days`: integer 4294967296, expected an unsigned 32-bit integer"},
        {R"({"op":"prune","keep_days":7})", "missing member `max_rows`"},
        {R"({"op":"battery.estimate","profile":"x","percent":"55"})",
         "invalid type for `percent`: string \"55\", expected a number"},
    };
    for (const auto& c : cases) {
        auto r = read_history_request(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        // The whole text is compared, so a change of wording fails here, and so does a new
        // operation, since the message for an unknown one lists them all.
        EXPECT_EQ(r.error(), c.message) << c.text;
    }
}

TEST(HistoryRequest, NestingLimit) {
    // The enclosing object is one level and the brackets supply the other levels - 1, so nest(3)
    // gives {"op":"status","x":[[]]}. `levels` must be at least 2, or `x` has no value.
    auto nest = [](int levels) {
        std::string inner = std::string(static_cast<std::size_t>(levels - 1), '[') +
                            std::string(static_cast<std::size_t>(levels - 1), ']');
        return "{\"op\":\"status\",\"x\":" + inner + "}";
    };
    EXPECT_TRUE(read_history_request(nest(127)).has_value());
    // The limit applies to `x` even though `status` ignores that member, so skipped values count
    // towards the depth too.
    auto r = read_history_request(nest(128));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("nesting deeper than 127 levels at line 1 column"), std::string::npos) << r.error();
}

TEST(HistoryLocation, ObjectAndArrayForms) {
    EXPECT_EQ(*vorn::read_history_location(R"({"path":"/tmp/h.sqlite","other":1})"), "/tmp/h.sqlite");
    EXPECT_EQ(*vorn::read_history_location(R"(["/tmp/h.sqlite"])"), "/tmp/h.sqlite");
    // The same split as for requests: a missing or surplus element is reported without a position,
    // while trailing text or a value that is neither object nor array gets one.
    EXPECT_EQ(vorn::read_history_location("{}").error(), "missing member `path`");
    EXPECT_EQ(vorn::read_history_location("[]").error(), "the options array is too short: no element for `path`");
    EXPECT_EQ(vorn::read_history_location(R"(["a","b"])").error(),
              "the options array is too long: at most 1 element expected, got 2");
    EXPECT_TRUE(has_position(vorn::read_history_location(R"({"path":"a"} x)").error()));
    EXPECT_TRUE(has_position(vorn::read_history_location("null").error()));
}

}  // namespace
