/*
 * Resolves each setting from four layers: an override, the environment, the settings file, then
 * the declared default. The table in Declared fixes which names exist, and the type of each
 * default decides what a value may be. Environment values are read once in the constructor, file
 * values come with Load or LoadText, and overrides can change at any time. A bad value is dropped
 * by itself, so the next layer down answers for it.
 */
#include "sdk/settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "engine/storage.h"
#include "engine/text.h"

namespace sdk {

namespace {

// Tells a setting whose value is itself an object from an object that merely groups settings;
// Flatten must not descend into the first.
bool IsObjectSetting(const std::string& name) {
    auto it = Settings::Declared().find(name);
    return it != Settings::Declared().end() && it->second.defaultValue.is_object();
}

// Leaves of nested objects under their dotted names; an object setting is one leaf.
void Flatten(const nlohmann::json& j, const std::string& prefix,
             std::map<std::string, nlohmann::json>& out) {
    // {"ads": {"appId": "x"}} and {"ads.appId": "x"} both give ads.appId. If a file has both, the
    // dotted key wins: nlohmann::json walks keys in sorted order, "ads" comes first, and the later
    // one overwrites.
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string name = prefix.empty() ? it.key() : prefix + "." + it.key();
        if (it->is_object() && !IsObjectSetting(name))
            Flatten(*it, name, out);
        else
            out[name] = *it;
    }
}

const char* TypeName(const nlohmann::json& v) {
    if (v.is_boolean()) return "true or false";
    if (v.is_number()) return "a number";
    if (v.is_object()) return "an object of header names and text values";
    return "a string";
}

// Names are HTTP tokens; values stay on one line.
bool IsHeaderObject(const nlohmann::json& v) {
    if (!v.is_object()) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& name = it.key();
        if (name.empty() || !it->is_string()) return false;
        // Unsigned, so that bytes of non-ASCII characters land at 127 or above instead of turning
        // negative. The range test also removes zero before strchr, which would find it as the
        // string's end. "X-Key" passes, "X Key" and "X:Key" do not.
        for (unsigned char c : name)
            if (c <= 32 || c >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
        const std::string value = it->get<std::string>();
        // The length 3 is needed: without it the string would end at the zero byte and that byte
        // would not be searched for.
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
    }
    return true;
}

}  // namespace

const std::map<std::string, Settings::Declaration>& Settings::Declared() {
    // Each entry holds the default and, for numbers, the lowest and highest value allowed. A name
    // that is not here is refused from every source, so a new setting starts with a line in this
    // table.
    static const std::map<std::string, Declaration> table{
        {setting::ADS_ENABLED, {true}},
        {setting::ADS_LATENCY, {1.0, 0, 3600}},
        {setting::ADS_FILL, {100.0, 0, 100}},
        {setting::ADS_APP_ID, {"plenor-house~app-0001"}},
        {setting::ADS_INTERSTITIAL_ID, {"plenor-house/interstitial-0001"}},
        {setting::ADS_BANNER_ID, {"plenor-house/banner-0001"}},
        {setting::ANALYTICS_ENABLED, {true}},
        {setting::ANALYTICS_URL, {""}},
        {setting::ANALYTICS_HEADERS, {nlohmann::json::object()}},
        {setting::ANALYTICS_GZIP, {false}},
        {setting::ANALYTICS_MAX_PENDING_BYTES,
         {5.0 * 1024 * 1024, 64.0 * 1024, 1024.0 * 1024 * 1024}},
        {setting::REMOTE_URL, {""}},
    };
    return table;
}

Settings::Settings(EnvFn env, std::ostream* problems)
    : env_(env ? std::move(env) : EnvFn([](const char* n) { return std::getenv(n); })),
      problems_(problems ? problems : &std::cerr) {
    // Runs after env_ and problems_ are set, as FromEnv uses both. Later changes of the
    // environment are not seen.
    for (auto& [name, decl] : Declared())
        if (auto v = FromEnv(name)) env_values_[name] = *v;
}

// An underscore goes in only between a lower-case letter and a capital, so a run of capitals stays
// one word: appURL becomes APP_URL.
std::string Settings::EnvName(const std::string& name) {
    std::string out = "PLENOR_";
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '.' || c == '-') {
            out += '_';
            continue;
        }
        // camelCase words are split: ads.appId -> PLENOR_ADS_APP_ID.
        if (std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(name[i - 1])))
            out += '_';
        out += static_cast<char>(std::toupper(c));
    }
    return out;
}

void Settings::Report(const std::string& message) const {
    *problems_ << "settings: " << message << "\n";
}

// A missing file is an ordinary case and gives no message.
void Settings::Load(const engine::DataFiles& files) {
    auto r = files.Read(kFileName, kMaxFileBytes);
    if (r.status == engine::DataFiles::ReadStatus::Missing) return;
    if (r.status == engine::DataFiles::ReadStatus::Failed ||
        r.status == engine::DataFiles::ReadStatus::Refused) {
        Report(std::string(kFileName) + " cannot be read (" + r.problem + "); using the defaults");
        return;
    }
    LoadText(r.data);
}

void Settings::LoadText(const std::string& text, const std::string& origin) {
    ++changes_;
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        Report(origin + " is not a JSON object; using the defaults");
        return;
    }
    std::map<std::string, nlohmann::json> flat;
    Flatten(j, "", flat);
    // A new text replaces the earlier file values as a whole: a setting it leaves out does not
    // keep its old value.
    file_.clear();
    for (auto& [name, value] : flat) {
        if (!Declared().count(name)) {
            Report(origin + ": unknown setting " + name + " (ignored)");
            continue;
        }
        // Checked one by one, so a wrong value loses only its own setting.
        if (auto v = Checked(name, value, origin)) file_[name] = *v;
    }
}

// File values, overrides and the strings and numbers of the environment pass through here. The
// result is the value to store, or nothing when the name, type or range is wrong.
std::optional<nlohmann::json> Settings::Checked(const std::string& name, const nlohmann::json& v,
                                                const std::string& origin, bool report) const {
    auto it = Declared().find(name);
    if (it == Declared().end()) return std::nullopt;
    const Declaration& d = it->second;
    const nlohmann::json& def = d.defaultValue;
    bool sameType = (def.is_boolean() && v.is_boolean()) || (def.is_number() && v.is_number()) ||
                    (def.is_string() && v.is_string()) || (def.is_object() && IsHeaderObject(v));
    if (!sameType) {
        if (report) Report(origin + ": " + name + " must be " + TypeName(def) + " (ignored)");
        return std::nullopt;
    }
    if (def.is_number()) {
        double x = v.get<double>();
        // A range counts only when min is below max; both ends belong to it, so with 0 to 100 the
        // value 100 passes and 100.5 does not. The finite test stops "inf" and "nan", which strtod
        // accepts.
        if (!std::isfinite(x) || (d.min < d.max && (x < d.min || x > d.max))) {
            if (report)
                Report(origin + ": " + name + " must be from " + nlohmann::json(d.min).dump() +
                       " to " + nlohmann::json(d.max).dump() + " (ignored)");
            return std::nullopt;
        }
        // Stored as a double whatever the source wrote, so 5 becomes 5.0.
        return nlohmann::json(x);
    }
    return v;
}

// The environment gives only text, so the default's type chooses how it is read. Strings are taken
// as they are; booleans and numbers are trimmed and lower-cased first.
std::optional<nlohmann::json> Settings::FromEnv(const std::string& name) const {
    std::string var = EnvName(name);
    const char* raw = env_(var.c_str());
    if (!raw) return std::nullopt;
    const nlohmann::json& def = Declared().at(name).defaultValue;
    std::string text = raw;
    if (def.is_string()) return Checked(name, text, var);
    if (def.is_object()) {
        // The text may hold a secret: the message names the variable only.
        nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !IsHeaderObject(j)) {
            Report(var + " must be a JSON object of header names and text values (ignored)");
            return std::nullopt;
        }
        return j;
    }
    std::string t = engine::AsciiLower(engine::TrimSpace(text));
    if (def.is_boolean()) {
        if (t == "true" || t == "1" || t == "yes" || t == "on") return nlohmann::json(true);
        if (t == "false" || t == "0" || t == "no" || t == "off") return nlohmann::json(false);
        Report(var + " must be true or false, got \"" + text + "\" (ignored)");
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    double x = t.empty() ? 0 : std::strtod(t.c_str(), &end);
    // The empty test comes first because `end` is still null then. errno catches what a double
    // cannot hold, such as 1e999, and *end catches trailing text, as in "5s".
    if (t.empty() || errno || *end) {
        Report(var + " must be a number, got \"" + text + "\" (ignored)");
        return std::nullopt;
    }
    return Checked(name, x, var);
}

// The first layer that has the name wins: with 2 in the file and 3 in the environment the answer
// is 3, until an override is set. Nothing comes back only for an undeclared name.
std::optional<nlohmann::json> Settings::Lookup(const std::string& name) const {
    if (auto it = overrides_.find(name); it != overrides_.end()) return it->second;
    if (auto it = env_values_.find(name); it != env_values_.end()) return it->second;
    if (auto it = file_.find(name); it != file_.end()) return it->second;
    if (auto it = Declared().find(name); it != Declared().end()) return it->second.defaultValue;
    return std::nullopt;
}

// A declared setting always resolves at least to its default, so the fallback is used only for an
// unknown name or one of another type; Number and String work the same way.
bool Settings::Bool(const std::string& name, bool fallback) const {
    auto v = Lookup(name);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

double Settings::Number(const std::string& name, double fallback) const {
    auto v = Lookup(name);
    return v && v->is_number() ? v->get<double>() : fallback;
}

std::string Settings::String(const std::string& name, const std::string& fallback) const {
    auto v = Lookup(name);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

nlohmann::json Settings::Object(const std::string& name) const {
    auto v = Lookup(name);
    return v && v->is_object() ? *v : nlohmann::json::object();
}

// A refused value gives false without a message and leaves any earlier override in force.
bool Settings::Override(const std::string& name, const nlohmann::json& value) {
    auto v = Checked(name, value, "override", false);
    if (!v) return false;
    overrides_[name] = *v;
    ++changes_;
    return true;
}

// The environment, file or default value shows through again. The change counter grows even when
// there was no override to remove.
void Settings::ClearOverride(const std::string& name) {
    overrides_.erase(name);
    ++changes_;
}

}  // namespace sdk
