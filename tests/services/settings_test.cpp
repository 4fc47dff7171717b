// The services' settings: file, environment and run overrides, and what bad values get.
#include "sdk/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "engine/storage.h"

using sdk::Settings;
namespace setting = sdk::setting;

namespace {

// An environment kept in a map, so a test sets variables without touching the process's own. The
// function from fn() holds a pointer to this Env, not a copy of the map, so the Env has to outlive
// the Settings that asks it; the tests declare env before s for that order.
struct Env {
    std::map<std::string, std::string> vars;
    Settings::EnvFn fn() {
        return [this](const char* name) -> const char* {
            auto it = vars.find(name);
            // Null means unset, which differs from a variable set to empty text. The pointer leads
            // into the map and holds until that entry changes.
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

}  // namespace

TEST(Settings, MissingFileGivesTheDefaults) {
    Env env;
    std::ostringstream problems;
    Settings s(env.fn(), &problems);
    engine::MemoryDataFiles files;
    s.Load(files);
    EXPECT_TRUE(s.Bool(setting::ADS_ENABLED));
    EXPECT_EQ(s.Number(setting::ADS_LATENCY), 1);
    EXPECT_EQ(s.Number(setting::ADS_FILL), 100);
    EXPECT_EQ(s.String(setting::ANALYTICS_URL), "");
    // The ids are only required to be non-empty, so new defaults need no change here.
    EXPECT_FALSE(s.String(setting::ADS_APP_ID).empty());
    EXPECT_FALSE(s.String(setting::ADS_INTERSTITIAL_ID).empty());
    EXPECT_FALSE(s.String(setting::ADS_BANNER_ID).empty());
    // A file that is not there is normal and goes unreported, unlike the empty file in
    // AnUnreadableFileIsReportedAndTheDefaultsStay.
    EXPECT_EQ(problems.str(), "");
}

// One file mixes both spellings: "latency" inside an "ads" object and "ads.fill" as a single
// dotted key. Both must reach the same declared names.
TEST(Settings, FileValuesNestedOrSpelledOut) {
    Env env;
    std::ostringstream problems;
    Settings s(env.fn(), &problems);
    engine::MemoryDataFiles files;
    files.Write(Settings::kFileName,
                R"({"ads": {"latency": 2.5, "enabled": false}, "ads.fill": 40,
                    "analytics": {"url": "http://127.0.0.1:9/c"}})");
    s.Load(files);
    EXPECT_EQ(s.Number(setting::ADS_LATENCY), 2.5);
    EXPECT_FALSE(s.Bool(setting::ADS_ENABLED));
    EXPECT_EQ(s.Number(setting::ADS_FILL), 40);
    EXPECT_EQ(s.String(setting::ANALYTICS_URL), "http://127.0.0.1:9/c");
    EXPECT_EQ(problems.str(), "");
}

TEST(Settings, AnUnreadableFileIsReportedAndTheDefaultsStay) {
    // A document cut short, two valid JSON documents that are not objects, and an empty file. The
    // first already holds a latency of 3, so reading 1 below shows that nothing is taken from a
    // half-read file.
    for (const char* text : {"{\"ads\": {\"latency\": 3", "[1, 2]", "\"ads\"", ""}) {
        Env env;
        std::ostringstream problems;
        Settings s(env.fn(), &problems);
        engine::MemoryDataFiles files;
        files.Write(Settings::kFileName, text);
        s.Load(files);
        EXPECT_EQ(s.Number(setting::ADS_LATENCY), 1) << text;
        EXPECT_NE(problems.str().find("settings.json"), std::string::npos) << text;
    }
}

TEST(Settings, BadValuesAreReportedOneByOne) {
    // `name` is the text the report must contain. It is the setting with the bad value, or in the
    // last case the misspelled key itself, by its dotted path.
    struct Case {
        const char* file;
        const char* name;
    };
    // Each bad value falls back alone; the good one beside it is kept.
    for (const Case& c : {Case{R"({"ads": {"latency": "soon", "fill": 50}})", setting::ADS_LATENCY},
                          Case{R"({"ads": {"latency": -1, "fill": 50}})", setting::ADS_LATENCY},
                          Case{R"({"ads": {"latency": 1e9, "fill": 50}})", setting::ADS_LATENCY},
                          Case{R"({"ads": {"enabled": "no", "fill": 50}})", setting::ADS_ENABLED},
                          Case{R"({"ads": {"fill": 50, "bannerId": 7}})", setting::ADS_BANNER_ID},
                          Case{R"({"ads": {"fill": 50, "fil": 3}})", "ads.fil"}}) {
        Env env;
        std::ostringstream problems;
        Settings s(env.fn(), &problems);
        s.LoadText(c.file);
        // Every case sets fill to 50, which differs from the default of 100, so this fails if one
        // bad value discards the whole file.
        EXPECT_EQ(s.Number(setting::ADS_FILL), 50) << c.file;
        EXPECT_EQ(s.Number(setting::ADS_LATENCY), 1) << c.file;
        EXPECT_TRUE(s.Bool(setting::ADS_ENABLED)) << c.file;
        EXPECT_EQ(s.String(setting::ADS_BANNER_ID),
                  Settings::Declared().at(setting::ADS_BANNER_ID).defaultValue.get<std::string>());
        EXPECT_NE(problems.str().find(c.name), std::string::npos)
            << c.file << ": " << problems.str();
    }
}

// A dot becomes an underscore and a capital inside a word starts a new one: "ads.appId" gives
// ADS_APP_ID after the prefix.
TEST(Settings, EnvironmentNames) {
    EXPECT_EQ(Settings::EnvName("ads.latency"), "PLENOR_ADS_LATENCY");
    EXPECT_EQ(Settings::EnvName("ads.appId"), "PLENOR_ADS_APP_ID");
    EXPECT_EQ(Settings::EnvName("ads.interstitialId"), "PLENOR_ADS_INTERSTITIAL_ID");
    EXPECT_EQ(Settings::EnvName("analytics.url"), "PLENOR_ANALYTICS_URL");
    EXPECT_EQ(Settings::EnvName("remote.url"), "PLENOR_REMOTE_URL");
}

TEST(Settings, EnvironmentBeatsTheFileAndOverridesBeatBoth) {
    Env env;
    // Spaces around a number and capitals in a switch word are accepted: " 4 " reads as 4 and
    // "Off" as false.
    env.vars = {{"PLENOR_ADS_LATENCY", " 4 "},
                {"PLENOR_ADS_ENABLED", "Off"},
                {"PLENOR_ADS_APP_ID", "env-app"}};
    std::ostringstream problems;
    Settings s(env.fn(), &problems);
    s.LoadText(R"({"ads": {"latency": 2, "enabled": true, "appId": "file-app", "fill": 30}})");
    EXPECT_EQ(s.Number(setting::ADS_LATENCY), 4);
    EXPECT_FALSE(s.Bool(setting::ADS_ENABLED));
    EXPECT_EQ(s.String(setting::ADS_APP_ID), "env-app");
    // No variable names fill, so the file's 30 shows through; precedence is settled for each
    // setting separately.
    EXPECT_EQ(s.Number(setting::ADS_FILL), 30);

    EXPECT_TRUE(s.Override(setting::ADS_LATENCY, 0.25));
    EXPECT_EQ(s.Number(setting::ADS_LATENCY), 0.25);
    // An override that does not fit changes nothing.
    EXPECT_FALSE(s.Override(setting::ADS_LATENCY, "later"));
    // The range is checked here too: 100 is the default fill, and 101 is already refused.
    EXPECT_FALSE(s.Override(setting::ADS_FILL, 101));
    EXPECT_FALSE(s.Override("ads.unknown", 1));
    EXPECT_EQ(s.Number(setting::ADS_LATENCY), 0.25);
    EXPECT_EQ(s.Number(setting::ADS_FILL), 30);
    // Clearing uncovers the environment's 4, not the file's 2 or the default 1, so an override
    // must cover the lower layers without overwriting them.
    s.ClearOverride(setting::ADS_LATENCY);
    EXPECT_EQ(s.Number(setting::ADS_LATENCY), 4);
    // A refused override is told by the return value alone; nothing is written to the problems.
    EXPECT_EQ(problems.str(), "");
}

TEST(Settings, BadEnvironmentValuesAreReportedAndIgnored) {
    Env env;
    // Three ways to fail: a number with a letter after it, a word that is no switch value, and a
    // proper number out of range.
    env.vars = {
        {"PLENOR_ADS_LATENCY", "1s"}, {"PLENOR_ADS_ENABLED", "maybe"}, {"PLENOR_ADS_FILL", "200"}};
    std::ostringstream problems;
    Settings s(env.fn(), &problems);
    s.LoadText(R"({"ads": {"latency": 2}})");
    // A bad variable counts as unset, so the file's 2 applies rather than the default 1. The other
    // two are not in the file and get their defaults.
    EXPECT_EQ(s.Number(setting::ADS_LATENCY), 2);
    EXPECT_TRUE(s.Bool(setting::ADS_ENABLED));
    EXPECT_EQ(s.Number(setting::ADS_FILL), 100);
    // The report names the variable, not the dotted setting, which tells the reader where the bad
    // value came from.
    for (const char* var : {"PLENOR_ADS_LATENCY", "PLENOR_ADS_ENABLED", "PLENOR_ADS_FILL"})
        EXPECT_NE(problems.str().find(var), std::string::npos) << var;
}

TEST(Settings, UndeclaredNamesGiveTheFallback) {
    Env env;
    // The problems stream is optional.
    Settings s(env.fn());
    // Any fallback comes back as given, for a name nobody declared and, below, for a number asked
    // for as text: the latency is not converted to "1".
    EXPECT_EQ(s.Number("nothing.here", 7), 7);
    EXPECT_EQ(s.String(setting::ADS_LATENCY, "x"), "x");  // asked as the wrong type
}

TEST(Settings, HeadersAreOneObjectOfTextValuesWhoseValuesNoMessageShows) {
    // The last check searches for a piece of this text, so the bad cases carry it as well.
    const std::string secret = "Bearer s3cr3t-token";
    const nlohmann::json want{{"Authorization", secret}, {"X-Tenant", "t1"}};
    struct Case {
        const char* what;
        std::string file;    // settings.json
        const char* env;     // PLENOR_ANALYTICS_HEADERS, or null
        nlohmann::json got;  // analytics.headers afterwards
        bool reported;
    };
    const std::string good = want.dump();
    // One bad entry drops the whole object: in the case with a number, the Authorization beside it
    // is fine, yet the result is empty. In the raw string, \r\n stays a JSON escape that the
    // parser turns into a real line break, which in HTTP would end the header.
    const Case cases[] = {
        {"nested", R"({"analytics": {"headers": )" + good + "}}", nullptr, want, false},
        {"spelled out", R"({"analytics.headers": )" + good + "}", nullptr, want, false},
        {"from the environment", "{}", good.c_str(), want, false},
        {"a number among the values",
         R"({"analytics": {"headers": {"Authorization": ")" + secret + R"(", "X-N": 3}}})", nullptr,
         nlohmann::json::object(), true},
        {"a line break in a value",
         R"({"analytics": {"headers": {"Authorization": ")" + secret + R"(\r\nX: y"}}})", nullptr,
         nlohmann::json::object(), true},
        {"a colon in a name",
         R"({"analytics": {"headers": {"Authorization:": ")" + secret + "\"}}}", nullptr,
         nlohmann::json::object(), true},
        {"not JSON in the environment", "{}", "Authorization: Bearer s3cr3t-token",
         nlohmann::json::object(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        // Null leaves the variable unset; a std::string must not be made from a null pointer.
        if (c.env) env.vars["PLENOR_ANALYTICS_HEADERS"] = c.env;
        std::ostringstream problems;
        Settings s(env.fn(), &problems);
        engine::MemoryDataFiles files;
        files.Write(Settings::kFileName, c.file);
        s.Load(files);
        EXPECT_EQ(s.Object(setting::ANALYTICS_HEADERS), c.got);
        // Checked both ways: a good value must stay silent and a bad one must say something.
        EXPECT_EQ(problems.str().empty(), !c.reported) << problems.str();
        // The case that is not JSON matters most here, since a parser's message that quoted its
        // input would show the token.
        EXPECT_EQ(problems.str().find("s3cr3t"), std::string::npos) << problems.str();
    }
}

TEST(Settings, TheUploadsCompressionAndBound) {
    Env env;
    env.vars["PLENOR_ANALYTICS_GZIP"] = "yes";
    std::ostringstream problems;
    Settings s(env.fn(), &problems);
    // Nothing has been loaded yet: the defaults and the environment already answer without a file.
    EXPECT_EQ(s.Number(setting::ANALYTICS_MAX_PENDING_BYTES), 5 * 1024 * 1024);
    EXPECT_TRUE(s.Bool(setting::ANALYTICS_GZIP));
    EXPECT_EQ(Settings::EnvName(setting::ANALYTICS_MAX_PENDING_BYTES),
              "PLENOR_ANALYTICS_MAX_PENDING_BYTES");
    s.LoadText(R"({"analytics": {"maxPendingBytes": 100}})");  // too small to hold a batch
    EXPECT_NE(problems.str().find("analytics.maxPendingBytes must be from 65536"),
              std::string::npos)
        << problems.str();
    // A value below the bound is dropped, not raised to it: 100 gives the default of 5242880, not
    // 65536.
    EXPECT_EQ(s.Number(setting::ANALYTICS_MAX_PENDING_BYTES), 5 * 1024 * 1024);
}
