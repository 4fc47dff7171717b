#pragma once
// The services' settings: `settings.json` in the data folder, each value overridable by an
// environment variable PLENOR_<NAME> ("ads.latency" -> PLENOR_ADS_LATENCY) and, headless, by a
// driver command. Later layers win: defaults < file < environment < overrides.
//
// Values are looked up by dotted name. The file may nest ({"ads": {"latency": 2}}) or spell the
// name out ({"ads.latency": 2}). A declared setting has a type and, for numbers, a range; a value
// of the wrong type or out of range is reported on stderr and the layer below is used. A setting
// whose default is an object (HTTP headers) takes an object of text values, in the environment
// as JSON text; no message shows its values.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace engine {
class DataFiles;
}

namespace sdk {

// The names the services read, with their defaults in Settings::Declared().
namespace setting {
inline constexpr const char* ADS_ENABLED = "ads.enabled";
inline constexpr const char* ADS_LATENCY = "ads.latency";  // seconds of game time
inline constexpr const char* ADS_FILL = "ads.fill";        // percent of loads that fill
inline constexpr const char* ADS_APP_ID = "ads.appId";
inline constexpr const char* ADS_INTERSTITIAL_ID = "ads.interstitialId";
inline constexpr const char* ADS_BANNER_ID = "ads.bannerId";
// False: no analytics at all (nothing logged or uploaded, no installation id kept).
inline constexpr const char* ANALYTICS_ENABLED = "analytics.enabled";
inline constexpr const char* ANALYTICS_URL = "analytics.url";
// Extra request headers of the upload, {"Authorization": "…"}; their values are never shown.
inline constexpr const char* ANALYTICS_HEADERS = "analytics.headers";
inline constexpr const char* ANALYTICS_GZIP = "analytics.gzip";
// Bytes of lines waiting to be uploaded; past it the oldest go.
inline constexpr const char* ANALYTICS_MAX_PENDING_BYTES = "analytics.maxPendingBytes";
inline constexpr const char* REMOTE_URL = "remote.url";
}  // namespace setting

class Settings {
  public:
    static constexpr const char* kFileName = "settings.json";
    static constexpr std::size_t kMaxFileBytes = 256 * 1024;

    using EnvFn = std::function<const char*(const char*)>;

    // One known setting: its default fixes its type.
    struct Declaration {
        nlohmann::json defaultValue;
        double min = 0, max = 0;  // numbers only; min == max means any value
    };

    // Defaults only; the environment is read through `env` (std::getenv when empty).
    explicit Settings(EnvFn env = {}, std::ostream* problems = nullptr);

    // The built-in table of every service's settings.
    static const std::map<std::string, Declaration>& Declared();

    // Reads `settings.json`: a missing file leaves the defaults, a bad one is reported and
    // ignored as a whole. Then takes the environment.
    void Load(const engine::DataFiles& files);
    // Parses the text of a settings file (what Load does with the file's content).
    void LoadText(const std::string& text, const std::string& origin = kFileName);

    // Typed reads. An undeclared name falls back to `fallback` unless a layer holds a value of
    // the asked type.
    bool Bool(const std::string& name, bool fallback = false) const;
    double Number(const std::string& name, double fallback = 0) const;
    std::string String(const std::string& name, const std::string& fallback = {}) const;
    // An object of text values; empty when unset.
    nlohmann::json Object(const std::string& name) const;

    // The top layer: what a driver command sets for this run. Checked like a file value; returns
    // false (and changes nothing) when it does not fit the declaration.
    bool Override(const std::string& name, const nlohmann::json& value);
    void ClearOverride(const std::string& name);
    // Grows whenever a value may have changed: readers that look every frame keep what they read
    // until it does.
    std::uint64_t changes() const { return changes_; }

    // PLENOR_ADS_LATENCY for "ads.latency".
    static std::string EnvName(const std::string& name);

  private:
    std::optional<nlohmann::json> Lookup(const std::string& name) const;
    std::optional<nlohmann::json> Checked(const std::string& name, const nlohmann::json& v,
                                          const std::string& origin, bool report = true) const;
    std::optional<nlohmann::json> FromEnv(const std::string& name) const;
    void Report(const std::string& message) const;

    EnvFn env_;
    std::ostream* problems_;
    std::map<std::string, nlohmann::json> file_;
    std::map<std::string, nlohmann::json> env_values_;
    std::map<std::string, nlohmann::json> overrides_;
    std::uint64_t changes_ = 0;
};

}  // namespace sdk
